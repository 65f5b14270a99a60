// SPDX-License-Identifier: GPL-3.0-or-later
// The "Measurements" window's spectrum: the channels chosen by their check boxes, overlaid, over
// the window's span; N (64 to 65 536 points), the window (Hann, or flat-top for amplitudes), the
// mean removed (by default) and dBV or linear; the sampling rate the reports' times give, an
// uneven span flagged, and each channel's five highest peaks in a table.
//
// The GUI thread copies the span's reports and hands them to the spectrum's job
// (measure/periodogram_job.h), which computes on a thread of its own; the result comes back as a
// queued signal, and a result older than the one shown is passed over. The window never waits
// for one: Request returns at once. The thread runs only between the first request and Stop.
//
// Called on the GUI thread. A spectrum that cannot be computed (fewer reports than N) shows why
// in place of the rate, and the plot stays empty.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "calibration/calibration.h"
#include "history/report_source.h"
#include "measure/periodogram.h"
#include "measure/periodogram_job.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QTableWidget;

namespace window {

class SpectrumPlot;

class SpectrumPane final : public QWidget {
    Q_OBJECT
  public:
    explicit SpectrumPane(QWidget* parent);
    ~SpectrumPane() override;  // the job's thread stopped and joined

    // Asks for the spectrum of reports [from, to) of `source` (the history, or a recording on
    // view) with the options chosen: copies them (about 2 ms for 600 000 reports of the
    // history) and returns. The same reports of the same source and options as the last
    // request ask nothing again.
    void Request(const history::ReportSource& source, std::uint64_t from, std::uint64_t to,
                 const calibration::Channels& calibration);
    // Ends the job's thread (the window hid); the next Request starts it again.
    void Stop();
    bool Running() const { return job_ != nullptr; }

    measure::SpectrumOptions Options() const;
    void SetOptions(const measure::SpectrumOptions& options);

    // The spectrum shown, or null before the first result.
    std::shared_ptr<const measure::Spectrum> Shown() const { return shown_; }
    QString RateText() const;                       // "1000.0 Hz from the reports' times, ..."
    QString UnevenText() const;                     // what makes the span uneven; empty when even
    QString PeakText(int channel, int rank) const;  // a cell of the peaks' table
    const SpectrumPlot& Plot() const { return *plot_; }

  signals:
    // From the job's thread; connected queued to Show.
    void Computed(std::shared_ptr<const measure::SpectrumResult> result);
    // A result was shown (tests wait for it).
    void Displayed(std::uint64_t id);
    // The user changed an option: the window asks again.
    void OptionsEdited();

  private:
    void Show(std::shared_ptr<const measure::SpectrumResult> result);

    struct Asked {
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        measure::SpectrumOptions options;
        calibration::Channels calibration;
        bool operator==(const Asked&) const = default;
    };
    std::unique_ptr<measure::SpectrumJob> job_;
    std::optional<Asked> asked_;
    std::uint64_t nextId_ = 0;
    std::uint64_t shownId_ = 0;
    std::uint64_t stoppedAt_ = 0;  // results up to this one came after a Stop: passed over
    std::shared_ptr<const measure::Spectrum> shown_;
    const history::ReportSource* source_ = nullptr;  // of the last request
    calibration::Channels calibration_ = calibration::kDefaultChannels;

    std::array<QCheckBox*, acquisition::kChannels> channels_{};
    QComboBox* points_ = nullptr;
    QComboBox* window_ = nullptr;
    QCheckBox* removeMean_ = nullptr;
    QComboBox* scale_ = nullptr;
    QLabel* rate_ = nullptr;
    QLabel* uneven_ = nullptr;
    SpectrumPlot* plot_ = nullptr;
    QTableWidget* peaks_ = nullptr;
};

}  // namespace window
