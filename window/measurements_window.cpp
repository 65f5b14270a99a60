// SPDX-License-Identifier: GPL-3.0-or-later
// The "Measurements" window's span chooser, its figures' table and their CSV; the spectrum's
// pane is in periodogram_pane.cpp. All on the GUI thread.
#include "window/measurements_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "display/MainForm.h"
#include "language/language.h"
#include "measure/statistics_csv.h"
#include "window/lookback.h"
#include "window/periodogram_pane.h"
#include "window/window_host.h"

namespace window {

namespace {

// Measures a chosen span of the kept reports and shows the result as a table, a CSV text and a
// spectrum. A new choice, a changed length, a tab change or the timer leads to Refresh, which
// turns the choice into a span, measures it into shown_ and updates the labels, the table and,
// when its tab is in front, the spectrum. The table, labels and CSV read shown_ and do not measure
// again, so they agree with each other. The timer is started when the window is shown and stopped
// when it is hidden.
const char* const kHeads[MeasurementsWindow::kColumnCount] = {
    QT_TRANSLATE_NOOP("window::MeasurementsWindow", "Last"),
    QT_TRANSLATE_NOOP("window::MeasurementsWindow", "Minimum"),
    QT_TRANSLATE_NOOP("window::MeasurementsWindow", "Maximum"),
    QT_TRANSLATE_NOOP("window::MeasurementsWindow", "Mean"),
    QT_TRANSLATE_NOOP("window::MeasurementsWindow", "RMS"),
    QT_TRANSLATE_NOOP("window::MeasurementsWindow", "AC RMS (σ)"),
    QT_TRANSLATE_NOOP("window::MeasurementsWindow", "Peak-to-peak"),
    QT_TRANSLATE_NOOP("window::MeasurementsWindow", "Frequency"),
    QT_TRANSLATE_NOOP("window::MeasurementsWindow", "Duty"),
    QT_TRANSLATE_NOOP("window::MeasurementsWindow", "Unit"),
    QT_TRANSLATE_NOOP("window::MeasurementsWindow", "1 count")};

QString Fixed(double value, int decimals) {
    // A calibration may reach 1e30 a count: past a billion, six significant digits, not 33
    // digits that stretch the table past its window.
    if (std::abs(value) >= 1e9) return language::LocaleNumber(QString::number(value, 'g', 6));
    // At three decimals -0.0004 becomes "-0.000": six characters, four of them zeros, and the sign
    // and the point make up the other two, so the sign goes. "-0.010" has three zeros, 3 + 2 is
    // not 6, and it keeps its sign.
    QString text = QString::number(value, 'f', decimals);
    // -0.000 reads as 0.000.
    if (text.startsWith(u'-') && text.count(u'0') + 2 == text.size()) text.remove(0, 1);
    return language::LocaleNumber(text);
}

// Six significant digits, as the CSV gives them, with their trailing zeros.
QString Hertz(double hertz) {
    // Digits before the point decide how many follow it: 1234.5 has 4, so 2 decimals give "1234.50
    // Hz". Below 1 the count is zero or negative (0.05 gives -1), and the clamp stops at 6
    // decimals. Zero never reaches log10, whose infinite result could not be cast to int.
    const int digits = hertz > 0 ? static_cast<int>(std::floor(std::log10(hertz))) + 1 : 1;
    return language::LocaleNumber(QString::number(hertz, 'f', std::clamp(6 - digits, 0, 6))) +
           QStringLiteral(" Hz");
}

// Seconds from the moment of holding, as the held view's read-out gives them.
QString FromHold(std::int64_t micros, std::int64_t hold) {
    // Subtracted as integers before the conversion, so large clock values lose no precision. A
    // time 2,500,000 µs before the hold reads "-2.500 s".
    return Fixed(static_cast<double>(micros - hold) / 1e6, 3) + QStringLiteral(" s");
}

// One count's size as a person reads it, to three significant digits ("0.0196 V" for 5 V over
// 255 counts); the CSV keeps the exact gain for scripts.
QString CountSize(double step) {
    // Written as !(step > 0) so that NaN, for which every comparison is false, ends here too and
    // not in the cast of a logarithm below.
    if (!(step > 0) || !std::isfinite(step)) return QStringLiteral("0");
    if (step < 1e-4 || step >= 1e6) return language::LocaleNumber(QString::number(step, 'g', 3));
    // For 5/255 = 0.0196078 the logarithm is about -1.71, its floor -2, so digits is -1 and 3 -
    // (-1) = 4 decimals give "0.0196". From 100 up no decimals are left.
    const int digits = static_cast<int>(std::floor(std::log10(step))) + 1;
    QString text = QString::number(step, 'f', std::max(0, 3 - digits));
    // Zeros are cut only behind a point: "2.50" becomes "2.5" and "2.00" becomes "2", while "100"
    // must not shrink to "1".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    return language::LocaleNumber(text);
}

// A free function has no tr() of its own, so it names the window's translation context, the same
// one kHeads uses. %L1 writes the number in the locale's form.
QString Reports(std::uint64_t n) {
    return n == 1 ? QCoreApplication::translate("window::MeasurementsWindow", "1 report")
                  : QCoreApplication::translate("window::MeasurementsWindow", "%L1 reports").arg(n);
}

// A plain QWidget reads as a "filler" pane; as a window of its own it is announced by its title
// when it comes up (Ctrl+M).
QAccessibleInterface* WindowInterface(const QString& className, QObject* object) {
    // Qt asks an installed factory about objects of other classes too; null leaves those to the
    // other factories and to Qt's own.
    if (className != QLatin1String("window::MeasurementsWindow")) return nullptr;
    auto* window = qobject_cast<MeasurementsWindow*>(object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

}  // namespace

MeasurementsWindow::MeasurementsWindow(WindowHost& host, Lookback& lookback, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host), lookback_(lookback) {
    setObjectName(QStringLiteral("Measurements"));
    setWindowTitle(tr("Measurements"));
    // The factory belongs to the whole process, so a function-local static installs it once,
    // however many of these windows are made.
    static const bool installed = [] {
        QAccessible::installFactory(&WindowInterface);
        return true;
    }();
    (void)installed;
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, &MeasurementsWindow::Refresh);

    auto* layout = new QVBoxLayout(this);
    auto* spans = new QHBoxLayout;
    spans->addWidget(new QLabel(tr("Span:"), this));
    group_ = new QButtonGroup(this);
    const char* const names[] = {QT_TR_NOOP("The last"), QT_TR_NOOP("Between the cursors"),
                                 QT_TR_NOOP("The held view"), QT_TR_NOOP("The whole history")};
    // The index i serves as the button's id, its place in choices_ and, by cast, its Choice. The
    // order of names must therefore follow that of Choice, or a click would measure another span
    // than its label says.
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(tr(names[i]), this);
        choices_[static_cast<std::size_t>(i)] = button;
        group_->addButton(button, i);
        spans->addWidget(button);
        if (i == 0) {
            secondsBox_ = new QSpinBox(this);
            secondsBox_->setObjectName(QStringLiteral("LastSeconds"));
            secondsBox_->setRange(kMinSeconds, kMaxSeconds);
            // Set before valueChanged is connected further down, so that building the window does
            // not start a measurement.
            secondsBox_->setValue(seconds_);
            secondsBox_->setSuffix(QStringLiteral(" s"));
            secondsBox_->setAccelerated(true);
            secondsBox_->setAccessibleName(tr("Length of the last span in seconds"));
            secondsBox_->setAccessibleDescription(
                tr("With \"The last\" chosen: the figures cover this many seconds up to now"));
            spans->addWidget(secondsBox_);
        }
    }
    choices_[1]->setToolTip(
        tr("While held: a click fixes a first line, a Shift+click a second one"));
    choices_[0]->setChecked(true);
    spans->addStretch();
    layout->addLayout(spans);
    // idClicked comes from a user's click, not from setChecked, so the calls to setChecked in
    // Choose and here do not come back. By the time Choose refuses, the group has already checked
    // the clicked button; the mark is put back on the choice still in force.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (!Choose(static_cast<Choice>(id)))
            choices_[static_cast<std::size_t>(choice_)]->setChecked(true);
    });
    connect(secondsBox_, &QSpinBox::valueChanged, this, &MeasurementsWindow::SetLastSeconds);

    spanLabel_ = new QLabel(this);
    spanLabel_->setObjectName(QStringLiteral("SpanLabel"));
    spanLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(spanLabel_);
    flagsLabel_ = new QLabel(this);
    flagsLabel_->setObjectName(QStringLiteral("FlagsLabel"));
    flagsLabel_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    flagsLabel_->hide();
    layout->addWidget(flagsLabel_);

    tabs_ = new QTabWidget(this);
    tabs_->tabBar()->setAccessibleName(tr("Figures or spectrum"));
    auto* figures = new QWidget(tabs_);
    auto* figuresLayout = new QVBoxLayout(figures);
    table_ = new QTableWidget(acquisition::kChannels, kColumnCount, figures);
    table_->setObjectName(QStringLiteral("Figures"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Tab leaves the table (arrows move between its cells), so Tab alone goes round the window.
    table_->setTabKeyNavigation(false);
    table_->setAccessibleName(tr("Figures of the eight channels"));
    table_->setAccessibleDescription(
        tr("A row a channel; the columns are the span's figures in the channel's unit"));
    QStringList heads;
    // Headings are set by position, while CellText picks its figure by Column, so kHeads must keep
    // the order of Column.
    for (const char* head : kHeads) heads << tr(head);
    table_->setHorizontalHeaderLabels(heads);
    QStringList rows;
    for (int k = 0; k < acquisition::kChannels; ++k) {
        rows << QStringLiteral("KANAL ") + QLatin1Char(acquisition::ChannelLetter(k));
        // Every cell gets its item here, owned by the table. FillTable uses item(k, c) without a
        // null check and relies on this.
        for (int c = 0; c < kColumnCount; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(c == kUnit ? Qt::AlignLeft | Qt::AlignVCenter
                                              : Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(k, c, item);
        }
    }
    table_->setVerticalHeaderLabels(rows);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A header item exists only once setHorizontalHeaderLabels has made it, so the tooltips come
    // after the labels.
    table_->horizontalHeaderItem(kFrequency)
        ->setToolTip(
            tr("From the crossings of the mean with a hysteresis of 2.5 counts; none: flat, less "
               "than one whole period, or no steady period"));
    table_->horizontalHeaderItem(kDuty)->setToolTip(tr("The share of each period above the mean"));
    figuresLayout->addWidget(table_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* copy = new QPushButton(tr("Copy as CSV"), figures);
    copy->setObjectName(QStringLiteral("CopyCsv"));
    connect(copy, &QPushButton::clicked, this, &MeasurementsWindow::CopyCsv);
    buttons->addWidget(copy);
    figuresLayout->addLayout(buttons);
    tabs_->addTab(figures, tr("Figures"));
    spectrum_ = new SpectrumPane(tabs_);
    tabs_->addTab(spectrum_, tr("Spectrum"));
    // The spectrum is requested only while its tab is in front, so a tab change refreshes at once
    // and does not wait for the timer. A hidden window skips this; showEvent catches up.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        if (isVisible()) Refresh();
    });
    layout->addWidget(tabs_, 1);

    // Ctrl+W closes it, as it does other windows of a desktop.
    auto* close = new QShortcut(this);
    // The platform's own Close keys may already hold Ctrl+W, so it is added only where it is
    // absent.
    QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    if (!closeKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_W))) {
        closeKeys << QKeySequence(Qt::CTRL | Qt::Key_W);
    }
    close->setKeys(closeKeys);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    resize(940, 430);
    // Gives the cells their first texts without measuring; the first measurement waits for
    // showEvent.
    FillTable();
}

MeasurementsWindow::~MeasurementsWindow() = default;

// Asks SpanOf itself, so a button is offered by the same test that later yields its span.
bool MeasurementsWindow::Available(Choice choice) const {
    return SpanOf(choice).has_value();
}

// Turns a choice into the span to measure, or none when it has nothing to stand on: the cursors
// need their lines and the held view needs a hold. The last seconds and the whole history give a
// span at any time, even if no report lies in it.
std::optional<measure::Span> MeasurementsWindow::SpanOf(Choice choice) const {
    lookback::HeldView& view = lookback_.View();
    switch (choice) {
        case Choice::LastSeconds:
            return measure::Span::LastSeconds(seconds_);
        case Choice::Cursors: {
            const auto cursors = view.Cursors();
            if (!cursors) return std::nullopt;
            return measure::Span::BetweenTimes(cursors->fromMicros, cursors->toMicros);
        }
        case Choice::HeldView: {
            if (!view.Held()) return std::nullopt;
            const lookback::ViewSpan& span = view.Span();
            // A view is kept as its right edge and its length: right 10,000,000 and span 8,000,000
            // give 2,000,000 to 10,000,000 µs.
            return measure::Span::BetweenTimes(span.rightMicros - span.spanMicros,
                                               span.rightMicros);
        }
        case Choice::Whole:
            return measure::Span::Whole();
    }
    return std::nullopt;
}

bool MeasurementsWindow::Choose(Choice choice) {
    // A button's enabled state dates from the last refresh and the hold may have ended since, so
    // the choice is tested again. A refusal leaves choice_ as it was and brings the buttons up to
    // date.
    if (!Available(choice)) {
        UpdateChoices();
        return false;
    }
    choice_ = choice;
    choices_[static_cast<std::size_t>(choice)]->setChecked(true);
    Refresh();
    return true;
}

void MeasurementsWindow::SetLastSeconds(int seconds) {
    // seconds_ is stored before the box is set, because setValue emits valueChanged and calls this
    // method again. That inner call finds both values equal and sets nothing, which ends the loop.
    seconds_ = std::clamp(seconds, kMinSeconds, kMaxSeconds);
    if (secondsBox_->value() != seconds_) secondsBox_->setValue(seconds_);
    // The other spans do not depend on seconds_; the new length is just kept until "The last" is
    // chosen.
    if (choice_ == Choice::LastSeconds) Refresh();
}

void MeasurementsWindow::UpdateChoices() {
    for (int i = 0; i < 4; ++i) {
        // The current choice stays enabled even when its span is gone, for example after the hold
        // ends. It is not switched to another; the label says what is missing, and measuring
        // resumes once the span is back.
        choices_[static_cast<std::size_t>(i)]->setEnabled(static_cast<Choice>(i) == choice_ ||
                                                          Available(static_cast<Choice>(i)));
    }
}

void MeasurementsWindow::Refresh() {
    UpdateChoices();
    const std::optional<measure::Span> span = SpanOf(choice_);
    measured_ = span.has_value();
    const history::ReportHistory& history = lookback_.History();
    // The lines and the held view over a recording the view shows (window/recording_view.h)
    // measure that recording; the last seconds are always the board's.
    const history::ReportSource& viewed = lookback_.View().Source();
    // The two sources are told apart by address. span may be read here only because measured_ is
    // tested first; without a span the test stops there.
    const bool overFile =
        measured_ && &viewed != &history && span->kind != measure::Span::Kind::LastSeconds;
    if (overFile) {
        shown_ = measure::Measure(viewed, *span, host_.Channels());
    } else if (measured_) {
        // The live history goes on growing, so the present moment, on the feed's own clock, is
        // passed along as the time up to which the last seconds reach.
        const std::int64_t now = lookback_.Feed().Now(std::chrono::steady_clock::now());
        shown_ = measure::Measure(history, *span, host_.Channels(), now);
    } else {
        // Emptied so that the table and the CSV do not go on showing the figures of a span that no
        // longer exists.
        shown_ = measure::Measurement{};
    }
    FillTable();
    spanLabel_->setText(SpanLabel());
    const QString flags = FlagsText();
    flagsLabel_->setText(flags);
    flagsLabel_->setVisible(!flags.isEmpty());
    if (tabs_->currentWidget() == spectrum_) {
        if (measured_ && !shown_.Empty()) {
            // shown_'s report numbers are those of the source it measured.
            const history::ReportSource& measured = overFile ? viewed : history;
            spectrum_->Request(measured, shown_.from, shown_.to, host_.Channels());
        } else {
            // Still a request, but for an empty range, from 0 to 0, so that the pane is told there
            // is nothing to analyse.
            spectrum_->Request(history, 0, 0, host_.Channels());
        }
    }
}

QString MeasurementsWindow::SpanName() const {
    const lookback::HeldView& view = lookback_.View();
    switch (choice_) {
        case Choice::LastSeconds: {
            // Whole minutes are tested before the mixed form: 45 reads "45 s", 120 reads "2 min"
            // and 90 reads "1 min 30 s".
            if (seconds_ < 60) return tr("The last %1 s, live").arg(seconds_);
            if (seconds_ % 60 == 0) return tr("The last %1 min, live").arg(seconds_ / 60);
            return tr("The last %1 min %2 s, live").arg(seconds_ / 60).arg(seconds_ % 60);
        }
        case Choice::Cursors: {
            const auto cursors = view.Cursors();
            if (!cursors) {
                return tr(
                    "Between the cursors: not both set (while held, a click fixes a first "
                    "line and a Shift+click a second)");
            }
            // Times count from the moment of holding, so a line placed on an earlier report has a
            // negative time.
            return tr("Between the cursors, %1 to %2 from the hold")
                .arg(FromHold(cursors->fromMicros, view.HoldMicros()),
                     FromHold(cursors->toMicros, view.HoldMicros()));
        }
        case Choice::HeldView: {
            if (!view.Held()) return tr("The held view: not held (Space holds)");
            const lookback::ViewSpan& span = view.Span();
            return tr("The held view, %1 to %2 from the hold")
                .arg(FromHold(span.rightMicros - span.spanMicros, view.HoldMicros()),
                     FromHold(span.rightMicros, view.HoldMicros()));
        }
        case Choice::Whole:
            return tr("The whole history");
    }
    return {};
}

QString MeasurementsWindow::SpanLabel() const {
    QString label = SpanName();
    // Without a span the name alone is enough, as it already says what is missing and how to set
    // it.
    if (!measured_) return label;
    if (lookback_.History().Capacity() == 0) {
        return tr("%1: no history kept (--history 0)").arg(label);
    }
    if (shown_.Empty()) return tr("%1: no reports").arg(label);
    // The length runs from the first report measured to the last, not over the span asked for: ten
    // seconds with reports from 2.0 to 9.5 s read "7.500 s". The three texts go into one arg call,
    // so that a percent sign in one is not taken for a place marker.
    return tr("%1: %2 over %3 s")
        .arg(label, Reports(shown_.reports),
             Fixed(static_cast<double>(shown_.lastMicros - shown_.firstMicros) / 1e6, 3));
}

QString MeasurementsWindow::FlagsText() const {
    const std::string flags = measure::Describe(shown_.flags);
    // Refresh hides the flags' line when this text is empty.
    if (flags.empty()) return {};
    return tr("In this span: %1").arg(QString::fromStdString(flags));
}

QString MeasurementsWindow::CellText(int channel, Column column) const {
    const measure::ChannelFigures& f = shown_.channels[static_cast<std::size_t>(channel)];
    // The unit and the size of a count come from the channel's settings, not from the reports, so
    // both are answered before the test for an empty measurement and stay visible without reports.
    if (column == kUnit) {
        return QString::fromStdString(host_.Channels()[static_cast<std::size_t>(channel)].unit);
    }
    if (column == kCount) {
        const calibration::Channel& c = host_.Channels()[static_cast<std::size_t>(channel)];
        // A channel that falls as its level rises has a negative gain; a step's size is shown
        // without the sign.
        return CountSize(std::abs(c.gain)) + QLatin1Char(' ') + QString::fromStdString(c.unit);
    }
    if (shown_.Empty()) return QStringLiteral("-");
    const int d = f.decimals;
    switch (column) {
        case kLast:
            return Fixed(f.last, d);
        case kMinimum:
            return Fixed(f.minimum, d);
        case kMaximum:
            return Fixed(f.maximum, d);
        case kMean:
            // Averages can fall between two counts, so they get one decimal more than the values
            // read directly: with d = 3 the last value shows three and the mean four.
            return Fixed(f.mean, d + 1);
        case kRms:
            return Fixed(f.rms, d + 1);
        case kAcRms:
            return Fixed(f.acRms, d + 1);
        case kPeakToPeak:
            return Fixed(f.peakToPeak, d);
        case kFrequency:
            // "none" means there were reports but no frequency could be given; the dash above
            // means there were no reports at all.
            return f.hertz ? Hertz(*f.hertz) : tr("none");
        case kDuty:
            return f.dutyPercent ? Fixed(*f.dutyPercent, 1) + QStringLiteral(" %") : tr("none");
        default:
            return {};
    }
}

void MeasurementsWindow::FillTable() {
    for (int k = 0; k < acquisition::kChannels; ++k) {
        for (int c = 0; c < kColumnCount; ++c) {
            QTableWidgetItem* item = table_->item(k, c);
            const QString text = CellText(k, static_cast<Column>(c));
            // The timer brings most texts back unchanged. Setting just those that differ spares
            // the table a change signal, and the columns sized to their contents another
            // measuring, for each cell.
            if (item->text() != text) item->setText(text);
        }
        // The exact step, as the CSV's count_size gives it.
        const calibration::Channel& channel = host_.Channels()[static_cast<std::size_t>(k)];
        const QString exact =
            tr("%1 %2 per count")
                .arg(language::LocaleNumber(calibration::FormatNumber(std::abs(channel.gain))),
                     QString::fromStdString(channel.unit));
        QTableWidgetItem* count = table_->item(k, kCount);
        if (count->toolTip() != exact) count->setToolTip(exact);
    }
}

// Made from the last measurement, so the copy matches the figures on the screen even if reports
// have arrived since.
QString MeasurementsWindow::CsvText() const {
    return QString::fromStdString(measure::CsvText(shown_));
}

void MeasurementsWindow::CopyCsv() {
    QApplication::clipboard()->setText(CsvText());
}

void MeasurementsWindow::ShowSpectrumTab() {
    // If this changes the tab, currentChanged follows and a visible window refreshes, which
    // requests the spectrum.
    tabs_->setCurrentWidget(spectrum_);
}

void MeasurementsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Measured at once, before the timer starts, so that the window does not open on old figures
    // for one interval.
    Refresh();
    timer_.start();
}

void MeasurementsWindow::hideEvent(QHideEvent* event) {
    // With the timer stopped first, no later tick can request a spectrum again after the pane was
    // told to stop.
    timer_.stop();
    spectrum_->Stop();
    QWidget::hideEvent(event);
}

}  // namespace window
