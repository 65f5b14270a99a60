// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/trigger_actions.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "display/MainForm.h"
#include "language/language.h"
#include "process/messages.h"
#include "replay/replay_player.h"
#include "window/lookback.h"
#include "window/replay_window.h"
#include "window/status_indicator.h"
#include "window/trigger_panel.h"
#include "window/window_host.h"

namespace window {

namespace {
// Keeps one set of trigger settings, the sweep's, in step with the panel, the level marker and the
// start-up argument. Whichever of them changes it, the settings are clamped and calibrated, handed
// to the sweep, and only then is the sweep switched on or off; the marker is placed from what the
// sweep holds afterwards. The keys and menu entries for events meet in one method, which searches
// what the held view shows or, in a replay that is not held, the file. Both searches use the
// sweep's settings even while the trigger is off, and begin at the event found last while that is
// still on view.
const QKeySequence kPanelKeys(Qt::CTRL | Qt::Key_T);
const QKeySequence kNextKeys(Qt::Key_N);
const QKeySequence kPreviousKeys(Qt::Key_P);
// A seek to an event lands this much before the part of the sweep before it, so that the
// history has every report the sweep draws.
constexpr std::int64_t kSeekLeadMicros = 200000;
constexpr int kMarkerWidth = 9;
// Odd, so half of it, 4, leaves four rows above the tip and four below. Painting and PlaceMarker
// both use that half, which is what puts the tip on the level's row.
constexpr int kMarkerHeight = 9;
constexpr QColor kMarkerColor{140, 84, 0};  // the notice's trigger word's

// Gives the keys as they are and again with Shift, so N becomes N and Shift+N. Only the first
// chord of `keys` is read, so it must have one.
QList<QKeySequence> WithShift(const QKeySequence& keys) {
    const QKeyCombination key = keys[0];
    return {keys, QKeySequence(key.keyboardModifiers() | Qt::SHIFT | key.key())};
}
}  // namespace

// A small triangle at the source band's right edge, its tip at the level's row, pointing into
// the band; dragging it up or down sets the level.
class TriggerMarker final : public QWidget {
  public:
    // Starts hidden; PlaceMarker shows it once the sweep is on. `dragged` gets rows of the form,
    // not of the marker.
    TriggerMarker(QWidget* form, std::function<void(int y)> dragged)
        : QWidget(form), dragged_(std::move(dragged)) {
        setObjectName(QStringLiteral("TriggerMarker"));
        setCursor(Qt::SizeVerCursor);
        setToolTip(QCoreApplication::translate("window::TriggerActions",
                                               "Trigger level: drag up or down"));
        setAccessibleName(
            QCoreApplication::translate("window::TriggerActions", "Trigger level marker"));
        setAccessibleDescription(QCoreApplication::translate(
            "window::TriggerActions",
            "Where the trigger level stands on the source's band; set it in the Trigger panel"));
        resize(kMarkerWidth, kMarkerHeight);
        hide();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kMarkerColor);
        const int middle = kMarkerHeight / 2;
        const QPoint points[] = {{0, middle}, {kMarkerWidth, 0}, {kMarkerWidth, kMarkerHeight}};
        painter.drawPolygon(points, 3);
    }
    // Accepted whatever the button, as the moves and releases are, since Qt would pass an ignored
    // mouse event on to the form beneath.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) dragging_ = true;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // In the form's coordinates, because each call moves the marker under the pointer: a row
        // counted from the marker's own top would change with the marker.
        if (dragging_) dragged_(mapToParent(event->position().toPoint()).y());
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (dragging_ && event->button() == Qt::LeftButton) {
            dragged_(mapToParent(event->position().toPoint()).y());
            dragging_ = false;
        }
        event->accept();
    }

  private:
    std::function<void(int)> dragged_;
    bool dragging_ = false;
};

// The panel and the marker are made before the connections whose handlers use them. `replay` may
// be null, so each use of it here is behind a test.
TriggerActions::TriggerActions(WindowHost& host, Lookback& lookback, recording::Recorder* recorder,
                               ReplayWindow* replay)
    : QObject(&host),
      host_(host),
      lookback_(lookback),
      replay_(replay),
      sweep_(host, lookback, recorder) {
    MainForm& form = host_.Form();
    panel_ = new TriggerPanel(&form);
    panel_->SetChannels(host_.Channels());
    connect(panel_, &TriggerPanel::Changed, this, &TriggerActions::PanelChanged);
    // The part of a sweep before its crossing is drawn from the history.
    if (lookback_.History().Capacity() == 0) {
        panel_->SetUnavailable(tr("needs a history; --history is 0"));
    }
    connect(&host_, &WindowHost::ChannelsChanged, this, [this] {
        panel_->SetChannels(host_.Channels());
        // A gain that changed sign turns the edge in counts round.
        if (sweep_.Settings() != Calibrated(sweep_.Settings())) {
            sweep_.Configure(Calibrated(sweep_.Settings()));
        }
    });
    // Starts from the sweep's settings and replaces the level alone, so a drag keeps the source,
    // edge, mode and the on or off state.
    marker_ = new TriggerMarker(&form, [this](int y) {
        trigger::Settings settings = sweep_.Settings();
        settings.level = LevelAtRow(settings.channel, y);
        Apply(settings, sweep_.On());
    });
    connect(&sweep_, &TriggerSweep::WordChanged, this, [this](const QString& word) {
        // The notice is made only for something to say: off, the window is as it was.
        if (host_.Indicator() || !word.isEmpty()) host_.Notice().SetTrigger(word);
    });

    host_.AddKey(kPanelKeys, [this] { OpenPanel(); });
    for (auto [key, keys, next] : {std::tuple{&nextKey_, kNextKeys, true},
                                   std::tuple{&previousKey_, kPreviousKeys, false}}) {
        auto* shortcut = new QShortcut(&form);
        shortcut->setKeys(WithShift(keys));
        shortcut->setContext(Qt::WindowShortcut);
        // A key held down makes one search, not a run of them.
        shortcut->setAutoRepeat(false);
        // Off until UpdateKeys finds a hold or a replay.
        shortcut->setEnabled(false);
        const bool forward = next;
        connect(shortcut, &QShortcut::activated, this, [this, forward] { GoToEvent(forward); });
        *key = shortcut;
    }
    connect(&host_, &WindowHost::HoldChanged, this, &TriggerActions::UpdateKeys);
    connect(&host_, &WindowHost::ReplayedChanged, this, &TriggerActions::UpdateKeys);

    host_.AddMenuPart({30, 10}, [this](QMenu& menu) {
        menu.addAction(tr("&Trigger…"), this, &TriggerActions::OpenPanel)
            ->setShortcut(kPanelKeys);
        QAction* next =
            menu.addAction(tr("Ne&xt event"), this, [this] { GoToEvent(true); });
        next->setShortcut(kNextKeys);
        QAction* previous =
            menu.addAction(tr("&Previous event"), this, [this] { GoToEvent(false); });
        previous->setShortcut(kPreviousKeys);
        eventActions_ = {next, previous};
        // The entries show N and P, but with this context they do not compete with the window's
        // shortcuts on the same letters. Qt treats a key with two live matches as ambiguous, and
        // `activated` would not come.
        for (QAction* action : eventActions_) action->setShortcutContext(Qt::WidgetShortcut);
        // Decided at each opening of the menu, by the same condition UpdateKeys uses for the keys.
        connect(&menu, &QMenu::aboutToShow, this, [this] {
            const bool replaying = replay_ && replay_->Replaying();
            for (QAction* action : eventActions_) action->setVisible(host_.Held() || replaying);
        });
    });
}

// Both are children of the form, which would keep them after this object, and the marker's
// callback holds `this`. The form must still be alive here, or it would have deleted them already.
TriggerActions::~TriggerActions() {
    delete panel_;
    delete marker_;
}

void TriggerActions::OpenPanel() {
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

// Clamps first, because the channel then indexes the calibration. The gain's sign matters since
// the crossing is looked for in counts: with a gain of -0.5, a value rising by 1 is a count
// falling by 2.
trigger::Settings TriggerActions::Calibrated(const trigger::Settings& settings) const {
    const trigger::Settings clamped = trigger::Clamped(settings);
    return trigger::ForGain(clamped,
                            host_.Channels()[static_cast<std::size_t>(clamped.channel)].gain);
}

// Unlike Apply, does not write the settings back to the panel, so a box being edited is not
// changed under the user. The settings go in before the switch, so a sweep that goes on starts
// with them.
void TriggerActions::PanelChanged() {
    sweep_.Configure(Calibrated(panel_->Settings()));
    sweep_.SetOn(panel_->On());
    PlaceMarker();
}

void TriggerActions::Apply(const trigger::Settings& settings, bool on) {
    sweep_.Configure(Calibrated(settings));
    sweep_.SetOn(on);
    // Shows what the sweep took, not what was asked: the settings may have been clamped and the
    // sweep may have stayed off. The panel emits nothing while it is being filled, so this does
    // not come back through PanelChanged.
    panel_->Show(sweep_.Settings(), sweep_.On());
    PlaceMarker();
}

// Fails at two points. If the level has no place in the channel's counts, nothing is applied; if
// the sweep refuses to go on, the settings stay in it and in the panel, switched off.
// `argument.channel` must be a valid index, as it is used before any clamping.
bool TriggerActions::Start(const trigger::TriggerArgument& argument, trigger::Mode mode,
                           std::string* why) {
    const calibration::Channel& channel =
        host_.Channels()[static_cast<std::size_t>(argument.channel)];
    std::optional<trigger::Settings> settings =
        trigger::InCounts(argument, channel.gain, channel.offset, channel.unit, why);
    if (!settings) return false;
    settings->mode = mode;
    Apply(*settings, true);
    if (!sweep_.On() && why) *why = tr("the trigger needs a history; --history is 0").toStdString();
    return sweep_.On();
}

// The inverse of PlaceMarker, two counts to a row: 50 rows above the baseline give 100, while 130
// rows would give 260 and are held at 255. Below the baseline the level stays 0.
double TriggerActions::LevelAtRow(int channel, int y) {
    // The trace's row is the band's baseline less half the level.
    return std::clamp(2.0 * (TraceBaseline[static_cast<std::size_t>(channel)] - y), 0.0, 255.0);
}

void TriggerActions::PlaceMarker() {
    if (!sweep_.On()) {
        marker_->hide();
        return;
    }
    const trigger::Settings& settings = sweep_.Settings();
    // Left of the red line between the bands (x 495 to 497) for the left column, at the
    // window's edge for the right.
    const int right = settings.channel % 2 == 0 ? 495 : MainForm::ClientSize.width();
    // An odd level falls between two rows and is rounded: with a baseline at 200, level 101 gives
    // 149.5 and so row 150. Only the drawing is rounded; the level itself is kept.
    const int row = static_cast<int>(std::lround(
        TraceBaseline[static_cast<std::size_t>(settings.channel)] - settings.level / 2));
    marker_->move(right - kMarkerWidth, row - kMarkerHeight / 2);
    marker_->show();
    marker_->raise();
}

// Qt counts a widget as visible only when its parents are too, so this is also empty before the
// form is shown.
QRect TriggerActions::MarkerPlace() const {
    return marker_->isVisible() ? marker_->geometry() : QRect();
}

// Describes the search by the sweep's settings, the ones the searches use, with the level turned
// from counts into the channel's unit.
void TriggerActions::SayNone(const QString& what) {
    // A key that moves nothing would look broken: said where the notice stands, for a while.
    const trigger::Settings& settings = sweep_.Settings();
    const calibration::Channel& channel =
        host_.Channels()[static_cast<std::size_t>(settings.channel)];
    const QString edge = settings.edge == trigger::Edge::Rising    ? tr("rising")
                         : settings.edge == trigger::Edge::Falling ? tr("falling")
                                                                   : tr("either");
    const QString text =
        tr("%1 (KANAL %2 %3 through %4 %5)")
            .arg(what, QChar(calibration::Letter(settings.channel)), edge,
                 language::LocaleNumber(calibration::FormatNumber(channel.Value(settings.level))),
                 QString::fromStdString(channel.unit))
            .trimmed();
    MainForm& form = host_.Form();
    QToolTip::showText(form.mapToGlobal(StatusIndicator::Place.topLeft()), text, &form);
}

void TriggerActions::UpdateKeys() {
    const bool on = host_.Held() || (replay_ && replay_->Replaying());
    nextKey_->setEnabled(on);
    previousKey_->setEnabled(on);
    // The next hold then starts from its own view. The file's event needs no such reset, as
    // FileEvent tests it against the replay's position.
    if (!host_.Held()) heldEvent_.reset();
}

// A hold goes first: during a replay that is also held, the held view moves and the replay is not
// sought.
void TriggerActions::GoToEvent(bool next) {
    if (host_.Held()) {
        HistoryEvent(next);
    } else if (replay_ && replay_->Replaying()) {
        FileEvent(next);
    }
}

void TriggerActions::HistoryEvent(bool next) {
    lookback::HeldView& view = lookback_.View();
    const trigger::Settings& settings = sweep_.Settings();
    const lookback::ViewSpan span = view.Span();
    // The part of the span left of the crossing: with 25 % before the trigger and 2 s across,
    // 500,000 µs.
    const std::int64_t before = std::llround(settings.preTrigger * span.spanMicros);
    // From the event shown last, else where a crossing stands on what is on view.
    std::int64_t from = span.LeftMicros() + before;
    // The remembered event counts only while the view is still where that search left it. After a
    // scroll or zoom the search begins from what is on view.
    if (heldEvent_ && span == heldSpan_) {
        from = *heldEvent_;
    } else if (!view.Moved() && sweep_.ShownCrossing()) {
        from = *sweep_.ShownCrossing();
    }
    // The history, or the recording the held view shows (window/recording_view.h).
    const history::ReportHistory& history = lookback_.History();
    const history::ReportSource& source = view.Source();
    // Compared by address. The history is then passed to the search as its own type, anything else
    // as a general source.
    const bool ofHistory = &source == &history;
    const std::optional<trigger::Event> event =
        ofHistory ? (next ? trigger::NextInHistory(history, settings, from)
                          : trigger::PreviousInHistory(history, settings, from))
                  : (next ? trigger::NextInHistory(source, settings, from)
                          : trigger::PreviousInHistory(source, settings, from));
    if (!event) {
        SayNone(next ? tr("No next event in the history") : tr("No previous event in the history"));
        return;
    }
    // The span is given by its right end and its width. For an event at 10 s with 0.5 s before it
    // and 2 s across, the end is 11.5 s, so the view starts at 9.5 s.
    view.ShowSpan({event->micros - before + span.spanMicros, span.spanMicros});
    heldEvent_ = event->micros;
    // Read back, since the view may have stopped at its edge short of the span asked for;
    // comparing with the request would then forget the event at the next press.
    heldSpan_ = view.Span();
}

void TriggerActions::FileEvent(bool next) {
    ReplaySession* session = replay_->Session();
    if (!session) return;
    // The file is kept open between presses and opened again only when the replay has another
    // path.
    if (!file_ || filePath_ != session->Path()) {
        file_ = std::make_unique<recording::RecordingFile>(
            recording::RecordingFile::Open(session->Path()));
        filePath_ = session->Path();
    }
    if (!file_->Ok()) {
        process::Say(qPrintable(
            tr("cannot search %1 for events: %2")
                .arg(QString::fromStdString(filePath_), QString::fromStdString(file_->Error()))));
        return;
    }
    const trigger::Settings& settings = sweep_.Settings();
    const std::int64_t span = SweepWidth * sweep_.SampleMicros();
    const std::int64_t before = std::llround(settings.preTrigger * span) + kSeekLeadMicros;
    // The replay's position and seeks count from the file's first row; the search's times are
    // the file's own.
    const replay::ReplayStatus status = session->Engine().Status();
    const std::int64_t position =
        status.firstMicros + status.PositionAt(std::chrono::steady_clock::now());
    // From the event sought last while the replay is still about it, else from the triggered
    // sweep's crossing, else from where the replay is.
    std::int64_t from = position;
    // A seek lands before its event, so searching on from the position would find the same event
    // again. With 0.7 s before and 2 s across, an event at 10 s stays the start while the replay
    // is between 9.3 s and 12 s.
    if (fileEvent_ && position >= *fileEvent_ - before && position <= *fileEvent_ + span) {
        from = *fileEvent_;
    } else if (sweep_.ShownCrossing()) {
        // The crossing's time is the history's and must be turned into the file's. Where it has
        // none there, the replay's position stands.
        if (const auto file = lookback_.Feed().FileMicrosAt(*sweep_.ShownCrossing())) from = *file;
    }
    trigger::FileSearch search(*file_, &session->Engine().Index(), settings);
    const std::optional<trigger::Event> event = next ? search.Next(from) : search.Previous(from);
    // Tested before the event, so a search that failed is not reported as one that found nothing.
    if (!search.Error().empty()) {
        process::Say(qPrintable(
            tr("cannot search %1 for events: %2")
                .arg(QString::fromStdString(filePath_), QString::fromStdString(search.Error()))));
        return;
    }
    if (!event) {
        SayNone(next ? tr("No next event in the file") : tr("No previous event in the file"));
        return;
    }
    fileEvent_ = event->micros;
    if (sweep_.On()) sweep_.ShowFileCrossingAt(event->micros);
    // Back to time from the first row: with the first row at 5 s, an event at 12 s and 0.7 s
    // before it, the seek goes to 6.3 s. An event too near the start would give a negative time,
    // so it seeks to 0.
    replay_->Control(replay::ReplayCommand::Kind::SeekTo,
                     std::max<std::int64_t>(0, event->micros - before - status.firstMicros));
}

}  // namespace window
