// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/periodogram_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "language/language.h"
#include "window/periodogram_plot.h"

namespace window {

namespace {

// Decibels get one fixed decimal, so 12.34 reads "12.3"; linear values get four significant
// digits, so 1.23456 reads "1.235", and very small ones turn to exponent form instead of rounding
// to zero. The number is formatted first and then passed through LocaleNumber as text.
QString Magnitude(double value, const std::string& unit, measure::SpectrumScale scale) {
    const QString text = scale == measure::SpectrumScale::Decibels ? QString::number(value, 'f', 1)
                                                                   : QString::number(value, 'g', 4);
    return language::LocaleNumber(text) + QLatin1Char(' ') + QString::fromStdString(unit);
}

}  // namespace

SpectrumPane::SpectrumPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SpectrumPane"));
    // The queued connection below carries this type inside an event, so Qt's meta-type system has
    // to know it.
    qRegisterMetaType<std::shared_ptr<const measure::SpectrumResult>>();
    // Computed is emitted on the job's thread, while Show changes widgets, which only the GUI
    // thread may do. The queued connection makes that crossing.
    connect(this, &SpectrumPane::Computed, this, &SpectrumPane::Show, Qt::QueuedConnection);

    auto* layout = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    for (int k = 0; k < acquisition::kChannels; ++k) {
        const QString letter(QLatin1Char(acquisition::ChannelLetter(k)));
        auto* box = new QCheckBox(letter, this);
        box->setObjectName(QStringLiteral("Spectrum") + letter);
        box->setAccessibleName(tr("Spectrum of KANAL %1").arg(letter));
        box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; font-weight: bold }")
                               .arg(SpectrumColor(k).name()));
        // Set before the connection below, so that building the pane emits no OptionsEdited. Only
        // the first channel starts ticked.
        box->setChecked(k == 0);
        connect(box, &QCheckBox::toggled, this, &SpectrumPane::OptionsEdited);
        channels_[static_cast<std::size_t>(k)] = box;
        controls->addWidget(box);
    }
    controls->addSpacing(12);
    controls->addWidget(new QLabel(QStringLiteral("N"), this));
    points_ = new QComboBox(this);
    points_->setObjectName(QStringLiteral("SpectrumPoints"));
    for (std::size_t n = measure::kMinSpectrumPoints; n <= measure::kMaxSpectrumPoints; n *= 2) {
        // The number is kept as item data in the same type that Options reads and SetOptions
        // searches for; the text is only for show.
        points_->addItem(QString::number(n), static_cast<qulonglong>(n));
    }
    points_->setCurrentText(QStringLiteral("4096"));
    points_->setAccessibleName(tr("Points a segment (N)"));
    points_->setAccessibleDescription(
        tr("The length of each transformed segment: more points, finer bins, fewer segments"));
    controls->addWidget(points_);
    window_ = new QComboBox(this);
    window_->setObjectName(QStringLiteral("SpectrumWindow"));
    // Options and SetOptions go by position: index 1 is flat-top, anything else Hann. A reordered
    // or inserted entry must be changed there too.
    window_->addItem(QStringLiteral("Hann"));
    window_->addItem(tr("Flat-top (amplitudes)"));
    window_->setAccessibleName(tr("Window function"));
    window_->setAccessibleDescription(
        tr("Hann for resolving near peaks, flat-top for reading their amplitudes"));
    controls->addWidget(window_);
    removeMean_ = new QCheckBox(tr("Mean removed"), this);
    removeMean_->setObjectName(QStringLiteral("SpectrumRemoveMean"));
    removeMean_->setChecked(true);
    controls->addWidget(removeMean_);
    scale_ = new QComboBox(this);
    scale_->setObjectName(QStringLiteral("SpectrumScale"));
    // Position counts here as well: index 1 is linear, anything else decibels.
    scale_->addItem(QStringLiteral("dBV"));
    scale_->addItem(tr("Linear"));
    scale_->setToolTip(tr("RMS per bin; in dB re 1 V for volts, re 1 of the unit otherwise"));
    scale_->setAccessibleName(tr("Magnitude scale"));
    scale_->setAccessibleDescription(scale_->toolTip());
    controls->addWidget(scale_);
    controls->addStretch();
    layout->addLayout(controls);
    // Connected only now that the lists are filled and N is preset, since adding the first item to
    // a combo box already changes its current index.
    for (QComboBox* box : {points_, window_, scale_}) {
        connect(box, &QComboBox::currentIndexChanged, this, &SpectrumPane::OptionsEdited);
    }
    connect(removeMean_, &QCheckBox::toggled, this, &SpectrumPane::OptionsEdited);

    rate_ = new QLabel(this);
    rate_->setObjectName(QStringLiteral("SpectrumRate"));
    layout->addWidget(rate_);
    uneven_ = new QLabel(this);
    uneven_->setObjectName(QStringLiteral("SpectrumUneven"));
    uneven_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    uneven_->hide();
    layout->addWidget(uneven_);
    plot_ = new SpectrumPlot(this);
    layout->addWidget(plot_, 1);

    // The columns are fixed, one a rank; the rows start at none and are set by Show for each
    // result.
    peaks_ = new QTableWidget(0, static_cast<int>(measure::kPeaks), this);
    peaks_->setObjectName(QStringLiteral("SpectrumPeaks"));
    peaks_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    peaks_->setTabKeyNavigation(false);  // as the figures: Tab leaves, arrows move
    peaks_->setAccessibleName(tr("Spectrum peaks"));
    peaks_->setAccessibleDescription(
        tr("A row a ticked channel; the highest peaks' frequencies and heights, highest first"));
    QStringList heads;
    for (std::size_t i = 1; i <= measure::kPeaks; ++i) {
        heads << tr("Peak %1").arg(i);
    }
    peaks_->setHorizontalHeaderLabels(heads);
    peaks_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    peaks_->setMaximumHeight(150);
    layout->addWidget(peaks_);
    rate_->setText(tr("No spectrum yet"));
}

SpectrumPane::~SpectrumPane() {
    // The job's callback holds a pointer to this pane, so its thread has to end while the pane's
    // members still exist.
    Stop();
}

// Reads the controls afresh at each call; no other copy of the choices is kept. Channels become a
// bit mask, bit k for channel k: the first and third ticked give 1 | 4 = 5, and none ticked gives
// 0.
measure::SpectrumOptions SpectrumPane::Options() const {
    measure::SpectrumOptions options;
    options.points = static_cast<std::size_t>(points_->currentData().toULongLong());
    options.window = window_->currentIndex() == 1 ? measure::SpectrumWindow::FlatTop
                                                  : measure::SpectrumWindow::Hann;
    options.scale = scale_->currentIndex() == 1 ? measure::SpectrumScale::Linear
                                                : measure::SpectrumScale::Decibels;
    options.removeMean = removeMean_->isChecked();
    options.channels = 0;
    for (int k = 0; k < acquisition::kChannels; ++k) {
        if (channels_[static_cast<std::size_t>(k)]->isChecked()) {
            options.channels = static_cast<std::uint8_t>(options.channels | (1u << k));
        }
    }
    return options;
}

void SpectrumPane::SetOptions(const measure::SpectrumOptions& options) {
    const int at = points_->findData(static_cast<qulonglong>(options.points));
    // An N that isn't in the list is passed over, and the one chosen before stays.
    if (at >= 0) points_->setCurrentIndex(at);
    // Each control whose value really changes emits OptionsEdited at once. A slot that calls
    // Options there sees the controls further down still at their old values.
    window_->setCurrentIndex(options.window == measure::SpectrumWindow::FlatTop ? 1 : 0);
    scale_->setCurrentIndex(options.scale == measure::SpectrumScale::Linear ? 1 : 0);
    removeMean_->setChecked(options.removeMean);
    for (int k = 0; k < acquisition::kChannels; ++k) {
        channels_[static_cast<std::size_t>(k)]->setChecked((options.channels >> k) & 1u);
    }
}

void SpectrumPane::Request(const history::ReportSource& source, std::uint64_t from,
                           std::uint64_t to, const calibration::Channels& calibration) {
    const Asked asked{from, to, Options(), calibration};
    // The source is compared by address and the rest by value, so a changed calibration asks again
    // even over the same reports. After Stop asked_ is empty, and the next request always goes
    // through.
    if (asked_ == asked && source_ == &source) return;
    asked_ = asked;
    source_ = &source;
    if (!job_) {
        // The callback runs on the job's thread: the signal is queued to this one.
        job_ = std::make_unique<measure::SpectrumJob>([this](measure::SpectrumResult result) {
            // Held by shared pointer, so the queued event carries a pointer and not a copy of the
            // whole spectrum.
            emit Computed(std::make_shared<const measure::SpectrumResult>(std::move(result)));
        });
    }
    measure::SpectrumRequest request;
    // Ids start at 1, above the zeros of shownId_ and stoppedAt_, and keep rising across Stop.
    // Show relies on that order.
    request.id = ++nextId_;
    // Copied here on the calling thread, so the job works on its own reports and doesn't read the
    // source while that may be growing.
    measure::CopyReports(source, from, to, request.reports);
    request.options = asked.options;
    request.calibration = calibration;
    job_->Request(std::move(request));
}

void SpectrumPane::Stop() {
    // After this no result is emitted, and one already queued is passed over when it comes.
    job_.reset();
    // Forgotten so that the same span and options, asked for again after a Stop, are not taken for
    // a repeat.
    asked_.reset();
    // With 7 as the last id given out, queued results up to 7 are dropped, and the next request,
    // 8, is shown.
    stoppedAt_ = nextId_;
}

void SpectrumPane::Show(std::shared_ptr<const measure::SpectrumResult> result) {
    // With 5 shown, a late 4 or a second 5 is dropped, so the display never goes back to an older
    // span.
    if (!result || result->id <= shownId_ || result->id <= stoppedAt_) return;
    shownId_ = result->id;
    // Points at the spectrum inside the result but shares ownership of the whole result, so
    // nothing is copied and the spectrum lives as long as the pane or another holder keeps it.
    shown_ = std::shared_ptr<const measure::Spectrum>(result, &result->spectrum);
    // shown_ is already replaced at this point: RateText, UnevenText and PeakText below all read
    // it, not the argument.
    plot_->SetSpectrum(shown_);
    rate_->setText(RateText());
    const QString uneven = UnevenText();
    uneven_->setText(uneven);
    uneven_->setVisible(!uneven.isEmpty());

    const measure::Spectrum& s = *shown_;
    int rows = 0;
    for (const measure::ChannelSpectrum& c : s.channels) rows += c.computed ? 1 : 0;
    // A spectrum that failed empties the table, so no peaks of an earlier result stay beside the
    // message.
    peaks_->setRowCount(s.Ok() ? rows : 0);
    QStringList names;
    // Counted apart from k, because channels not computed take no row: with only the second and
    // fourth computed, they fill rows 0 and 1.
    int row = 0;
    for (int k = 0; s.Ok() && k < acquisition::kChannels; ++k) {
        if (!s.channels[static_cast<std::size_t>(k)].computed) continue;
        names << QStringLiteral("KANAL ") + QLatin1Char(acquisition::ChannelLetter(k));
        for (int rank = 0; rank < static_cast<int>(measure::kPeaks); ++rank) {
            auto* item = new QTableWidgetItem(PeakText(k, rank));
            item->setForeground(SpectrumColor(k));
            // The table takes ownership of the item and deletes the one it replaces.
            peaks_->setItem(row, rank, item);
        }
        ++row;
    }
    peaks_->setVerticalHeaderLabels(names);
    // Emitted last, so a listener finds the plot, the labels and the table all up to date.
    emit Displayed(result->id);
}

QString SpectrumPane::RateText() const {
    if (!shown_) return tr("No spectrum yet");
    const measure::Spectrum& s = *shown_;
    if (!s.Ok()) return tr("No spectrum: %1").arg(QString::fromStdString(s.problem));
    // The decimals follow the bin width, as the peaks' frequencies do in PeakText. The width
    // itself gets one more: if peaks show 2 decimals, the bins show 3.
    const int decimals = measure::FrequencyDecimals(s.binHertz);
    return tr("Sampling rate %1 Hz from the reports' times; %2 points a segment, %3 segments "
              "overlapping by half; bins of %4 Hz")
        .arg(language::LocaleNumber(QString::number(s.grid.rateHz, 'f', 1)),
             QString::number(s.options.points), QString::number(s.segments),
             language::LocaleNumber(QString::number(s.binHertz, 'f', decimals + 1)));
}

QString SpectrumPane::UnevenText() const {
    // Empty also without a usable spectrum, where RateText gives the reason instead; Show hides
    // the label on empty text.
    if (!shown_ || !shown_->Ok() || shown_->grid.Even()) return {};
    return tr("The span's reports are not evenly spaced (%1): the spectrum is that of its pieces "
              "joined")
        .arg(QString::fromStdString(measure::Describe(shown_->grid)));
}

// The channel indexes the array unchecked and must be from 0 to kChannels - 1. The rank may be
// anything: below zero or past the peaks found gives an empty cell, as when a channel has fewer
// peaks than the table has columns.
QString SpectrumPane::PeakText(int channel, int rank) const {
    if (!shown_ || !shown_->Ok()) return {};
    const measure::ChannelSpectrum& c = shown_->channels[static_cast<std::size_t>(channel)];
    if (!c.computed || rank < 0 || static_cast<std::size_t>(rank) >= c.peaks.size()) return {};
    const measure::Peak& peak = c.peaks[static_cast<std::size_t>(rank)];
    return language::LocaleNumber(
               QString::number(peak.hertz, 'f', measure::FrequencyDecimals(shown_->binHertz))) +
           QStringLiteral(" Hz  ") + Magnitude(peak.magnitude, c.unit, shown_->options.scale);
}

}  // namespace window
