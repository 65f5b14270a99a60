// SPDX-License-Identifier: GPL-3.0-or-later
// The "Measurements" window: a window of its own beside the main one (which it leaves as it
// is), with each channel's figures (measure/statistics.h) and spectrum (window/periodogram_pane.h)
// over a span the user chooses: the last N seconds live (1 s to 10 min), the stretch between the
// held view's two fixed lines, the held view, or the whole history. Always labelled with the
// span it measured, its reports and what happened in it (an unplug, reports missing, a possible
// loss, a jump).
//
// While shown it measures four times a second from the look back's history; hidden, nothing of
// it runs: no timer, no observer, no spectrum thread. It reads the history, the held view's
// span and lines and the host's calibration, and changes none of them.
//
// Called on the GUI thread, as are its timer and the spectrum's results (queued from the
// spectrum's thread). Nothing here fails: a span it cannot have now (no lines, not held) is
// refused and said so, and an empty span shows "-" in every cell.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <optional>

#include "measure/statistics.h"

class QButtonGroup;
class QLabel;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace window {

class Lookback;
class SpectrumPane;
class WindowHost;

class MeasurementsWindow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRefreshMs = 250;
    static constexpr int kMinSeconds = 1;
    static constexpr int kMaxSeconds = 600;
    static constexpr int kDefaultSeconds = 10;

    enum class Choice { LastSeconds, Cursors, HeldView, Whole };
    // The table's columns, in order.
    enum Column {
        kLast,
        kMinimum,
        kMaximum,
        kMean,
        kRms,
        kAcRms,
        kPeakToPeak,
        kFrequency,
        kDuty,
        kUnit,
        kCount,
        kColumnCount
    };

    MeasurementsWindow(WindowHost& host, Lookback& lookback, QWidget* parent);
    ~MeasurementsWindow() override;

    // False, and the span stays as it was, for one that cannot be had now: the cursors without
    // both lines, the held view while not held.
    bool Choose(Choice choice);
    Choice Chosen() const { return choice_; }
    bool Available(Choice choice) const;
    void SetLastSeconds(int seconds);  // clamped to 1 s .. 10 min

    // Measures the chosen span now and shows it (the timer's tick).
    void Refresh();
    const measure::Measurement& Shown() const { return shown_; }
    QString SpanLabel() const;
    QString FlagsText() const;  // empty when nothing happened in the span
    QString CellText(int channel, Column column) const;
    // The figures shown, as `pelidron --measure` prints them; also to the clipboard.
    QString CsvText() const;
    void CopyCsv();

    bool Refreshing() const { return timer_.isActive(); }
    SpectrumPane& Spectrum() { return *spectrum_; }
    void ShowSpectrumTab();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // The chosen span on the history, or none (it cannot be had now).
    std::optional<measure::Span> SpanOf(Choice choice) const;
    QString SpanName() const;  // what the span is, before what was measured in it
    void FillTable();
    void UpdateChoices();

    WindowHost& host_;
    Lookback& lookback_;
    QTimer timer_{this};  // a child, so that it is found among the window's objects
    Choice choice_ = Choice::LastSeconds;
    int seconds_ = kDefaultSeconds;
    measure::Measurement shown_;
    bool measured_ = false;  // the chosen span could be had at the last refresh
    QTabWidget* tabs_ = nullptr;
    std::array<QRadioButton*, 4> choices_{};
    QButtonGroup* group_ = nullptr;
    QSpinBox* secondsBox_ = nullptr;
    QLabel* spanLabel_ = nullptr;
    QLabel* flagsLabel_ = nullptr;
    QTableWidget* table_ = nullptr;
    SpectrumPane* spectrum_ = nullptr;
};

}  // namespace window
