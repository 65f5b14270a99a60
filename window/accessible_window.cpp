// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/accessible_window.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <array>

#include "acquisition/board.h"
#include "display/MainForm.h"
#include "display/level_bar.h"
#include "display/sweep.h"
#include "window/status_indicator.h"
#include "window/window_host.h"

namespace window {

namespace {

// The table's texts are marked with QT_TRANSLATE_NOOP in the same context.
QString Tr(const char* text) {
    // The context is part of the lookup key: under another one the marked texts would match no
    // translation and come back in English.
    return QCoreApplication::translate("AccessibleWindow", text);
}

// The panels' rows: from the red line above a channel's label to the one below its band, and
// the band between the two lines under the label.
constexpr int kPanelTop[] = {0, 160, 312, 472};
// Indexed by row, like the other two tables. Each band starts 32 pixels below its panel's top: row
// 1 has 160 + 32 = 192.
constexpr int kBandTop[] = {32, 192, 344, 504};
// A band ends where the next row's panel begins (160, 312, 472), so the panels meet without
// overlapping. Row 1 is lower than the others: 312 - 192 = 120 pixels against 128.
constexpr int kBandBottom[] = {160, 312, 472, 632};

// Channels count from 1 here and lie two to a row: 1 and 2 give row 0, 7 and 8 give row 3. The
// result indexes the four-entry tables above, so a channel past 8 would read beyond them.
int RowOf(int channel) {
    return (channel - 1) / 2;
}
// Odd channels stand on the left and even ones on the right: channel 3 gives 0, channel 4 gives
// SweepWidth.
int LeftOf(int channel) {
    return (channel - 1) % 2 == 0 ? 0 : SweepWidth;
}

// `local` is in the widget's own coordinates, while accessible rectangles are in the screen's.
// Mapping one corner is enough, since the size stays the same.
QRect Global(const QWidget& widget, const QRect& local) {
    return QRect(widget.mapToGlobal(local.topLeft()), local.size());
}

// The label over channel k's bar: "KANAL A" and so on, in every language.
QString PanelName(const MainForm& form, int channel) {
    // The label is found by its place, not by its object name: its centre has to lie in a 60 by 17
    // box that starts 8 pixels below the panel's top. For channel 3 (row 1, left) that is x 0 to
    // 59 and y 168 to 184.
    const QRect header(LeftOf(channel), kPanelTop[RowOf(channel)] + 8, 60, 17);
    for (const QLabel* label : form.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (header.contains(label->geometry().center())) return label->text();
    }
    // Reached when no label's centre lies in the box. The letter is counted from the channel: 1
    // gives A, 3 gives C.
    return QCoreApplication::translate("AccessibleWindow", "Channel %1")
        .arg(QChar(u'A' + channel - 1));
}

class FormInterface;

// What the window draws and no widget is: a panel, and the band inside it. Neither has an
// object of its own; the form's interface owns them.
class DrawnInterface : public QAccessibleInterface {
  public:
    // `place` is in the form's coordinates. It is turned into screen coordinates at each call of
    // rect(), so the answer follows the window when it is moved.
    DrawnInterface(MainForm& form, QAccessible::Role role, QRect place)
        : form_(form), role_(role), place_(place) {}
    bool isValid() const override { return true; }
    // Callers have to cope with null here: FormInterface::indexOfChild compares panels by pointer
    // before it turns to object().
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return form_.windowHandle(); }
    // x and y are screen coordinates, as rect() gives them. The first child that contains the
    // point wins; a band has no children and so answers null.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* c = child(i);
            if (c && c->rect().contains(x, y)) return c;
        }
        return nullptr;
    }
    // Comparing pointers works because child() hands out the same interface for an index each time
    // it is asked, not a new one.
    int indexOfChild(const QAccessibleInterface* c) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (child(i) == c) return i;
        }
        return -1;
    }
    // Names and descriptions are worked out at each call, so a text set from outside has nowhere
    // to be kept.
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return Global(form_, place_); }
    QAccessible::Role role() const override { return role_; }
    // There is no widget to ask, so a drawn part counts as visible exactly when the form is.
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !form_.isVisible();
        return state;
    }

  protected:
    MainForm& form_;
    QAccessible::Role role_;
    QRect place_;
};

// The leaf of the tree that runs from form to panel to band. The panel creates, registers and
// deletes it, which keeps the reference to the panel good for the band's whole life.
class BandInterface final : public DrawnInterface {
  public:
    // For channel 4 (row 1, right) the place is x SweepWidth, y 192, SweepWidth wide and 312 - 192
    // = 120 high.
    BandInterface(MainForm& form, QAccessibleInterface& panel, int channel)
        : DrawnInterface(form, QAccessible::Chart,
                         QRect(LeftOf(channel), kBandTop[RowOf(channel)], SweepWidth,
                               kBandBottom[RowOf(channel)] - kBandTop[RowOf(channel)])),
          panel_(panel),
          channel_(channel) {}
    QAccessibleInterface* parent() const override { return &panel_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return QCoreApplication::translate("AccessibleWindow", "%1 trace")
                .arg(PanelName(form_, channel_));
        if (t == QAccessible::Description) {
            return QCoreApplication::translate(
                "AccessibleWindow",
                "The last 500 samples drawn left to right, level 0 at the bottom and 255 "
                "at the top");
        }
        return {};
    }

  private:
    QAccessibleInterface& panel_;
    int channel_;
};

// One channel's part of the window, from its label down to the end of its band. It owns the band's
// interface but not the level bar's, which Qt makes from the bar widget through the factory below.
// A panel without a bar still works, with the band as its one child.
class PanelInterface final : public DrawnInterface {
  public:
    PanelInterface(MainForm& form, QAccessibleInterface& parent, int channel, LevelBar* bar)
        : DrawnInterface(form, QAccessible::Pane,
                         QRect(LeftOf(channel), kPanelTop[RowOf(channel)], SweepWidth,
                               kBandBottom[RowOf(channel)] - kPanelTop[RowOf(channel)])),
          parent_(parent),
          channel_(channel),
          bar_(bar) {
        // The band only stores the reference to this panel and calls nothing on it, so it can be
        // made before the panel's constructor has finished.
        band_ = new BandInterface(form, *this, channel);
        // An interface without an object cannot be looked up by one, so it is registered by hand.
        // From then on Qt's cache holds it under this id.
        bandId_ = QAccessible::registerAccessibleInterface(band_);
    }
    // Deleted by its id and not with `delete`, so that the band also leaves Qt's cache and no id
    // there points at freed memory.
    ~PanelInterface() override { QAccessible::deleteAccessibleInterface(bandId_); }
    QAccessibleInterface* parent() const override { return &parent_; }
    QAccessibleInterface* child(int index) const override {
        // The bar comes first and the band second; without a bar the band moves up to index 0.
        // This has to agree with childCount(), which gives 2 or 1.
        if (index == 0) return bar_ ? QAccessible::queryAccessibleInterface(bar_) : band_;
        if (index == 1 && bar_) return band_;
        return nullptr;
    }
    int childCount() const override { return bar_ ? 2 : 1; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return PanelName(form_, channel_);
        if (t == QAccessible::Description) {
            return QCoreApplication::translate("AccessibleWindow",
                                               "Channel %1: its level bar and its trace")
                .arg(QChar(u'A' + channel_ - 1));
        }
        return {};
    }

  private:
    QAccessibleInterface& parent_;
    int channel_;
    LevelBar* bar_;
    BandInterface* band_ = nullptr;
    QAccessible::Id bandId_ = 0;
};

// The form: its eight panels first, then its other controls as Qt lists them, without the
// labels the panels are named by and the bars they hold.
class FormInterface final : public QAccessibleWidget {
  public:
    // Builds the upper part of the tree once, for as long as this interface lives. Channel k is
    // kept at index k - 1 in all three arrays, so one index finds its bar, its panel and its id.
    explicit FormInterface(MainForm* form) : QAccessibleWidget(form, QAccessible::Window) {
        for (int k = 1; k <= acquisition::kChannels; ++k) {
            // Null when the form has no direct child of that name; the panel is made all the same
            // and leaves the bar out.
            auto* bar = form->findChild<LevelBar*>(QStringLiteral("ProgressBar%1").arg(k),
                                                   Qt::FindDirectChildrenOnly);
            bars_[static_cast<std::size_t>(k - 1)] = bar;
            auto* panel = new PanelInterface(*form, *this, k, bar);
            panels_[static_cast<std::size_t>(k - 1)] = panel;
            ids_[static_cast<std::size_t>(k - 1)] = QAccessible::registerAccessibleInterface(panel);
        }
    }
    ~FormInterface() override {
        // Deleting a panel runs its destructor, which takes the band along, so the bands need no
        // entry here.
        for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    }
    // The way back from a bar to its panel, which LevelBarInterface::parent() needs because the
    // widget itself knows the form as its parent.
    QAccessibleInterface* Panel(const LevelBar* bar) const {
        for (std::size_t i = 0; i < bars_.size(); ++i) {
            if (bars_[i] == bar) return panels_[i];
        }
        return nullptr;
    }
    // The controls are listed afresh at each call, so one added to or removed from the form is
    // counted without a notice to this interface.
    int childCount() const override { return acquisition::kChannels + int(Others().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0) return nullptr;
        // With 8 channels, indexes 0 to 7 are panels and 8 is the first other control, so 10 asks
        // for others[2].
        if (index < acquisition::kChannels) return panels_[static_cast<std::size_t>(index)];
        const QList<QWidget*> others = Others();
        const qsizetype at = index - acquisition::kChannels;
        // Also covers an index from before a control went away: past the end the answer is null.
        return at < others.size() ? QAccessible::queryAccessibleInterface(others[at]) : nullptr;
    }
    // The inverse of child(). Panels are tried first, by pointer, because they have no object to
    // search the widgets for.
    int indexOfChild(const QAccessibleInterface* c) const override {
        if (!c) return -1;
        for (int i = 0; i < acquisition::kChannels; ++i) {
            if (panels_[static_cast<std::size_t>(i)] == c) return i;
        }
        // An interface whose object is null or no widget becomes a null pointer here, which the
        // list does not contain, so the result is -1.
        const qsizetype at = Others().indexOf(qobject_cast<QWidget*>(c->object()));
        return at < 0 ? -1 : acquisition::kChannels + int(at);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Goes from last to first because Qt stacks later siblings above earlier ones. The panels
        // have the lowest indexes, so a control lying over a panel is found before the panel.
        // Hidden children are passed over, since they still have a rectangle.
        for (int i = childCount() - 1; i >= 0; --i) {
            QAccessibleInterface* c = child(i);
            if (c && !c->state().invisible && c->rect().contains(x, y)) return c;
        }
        return nullptr;
    }

  private:
    // As Qt's own list: child widgets that are not windows or menus.
    QList<QWidget*> Others() const {
        QList<QWidget*> others;
        for (QObject* o : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || qobject_cast<QMenu*>(w)) continue;
            // The bars are reached through their panels; listed here as well, each would have two
            // places in the tree.
            if (qobject_cast<LevelBar*>(w)) continue;
            // A panel already speaks its label's text as its name, so the label would be read
            // twice.
            if (qobject_cast<QLabel*>(w) && IsPanelLabel(*static_cast<QLabel*>(w))) continue;
            others << w;
        }
        return others;
    }
    // Text and place must both match: a label with the same words elsewhere stays in the list, and
    // so does a different label inside a panel. The geometry is relative to the form, which holds
    // for its direct children, the ones Others() passes.
    bool IsPanelLabel(const QLabel& label) const {
        for (const auto* panel : panels_) {
            if (panel->text(QAccessible::Name) == label.text() &&
                panel->rect().contains(Global(*widget(), label.geometry()).center())) {
                return true;
            }
        }
        return false;
    }

    std::array<LevelBar*, acquisition::kChannels> bars_{};
    // Plain pointers for quick lookup; Qt's cache holds the interfaces, and they are deleted
    // through ids_.
    std::array<PanelInterface*, acquisition::kChannels> panels_{};
    std::array<QAccessible::Id, acquisition::kChannels> ids_{};
};

// A level bar is a hidden widget the form paints (level_bar.h): shown as the progress bar it
// looks like, its level the value.
class LevelBarInterface final : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit LevelBarInterface(LevelBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
    // Qt finds the value part of an interface through this call, so without it the level would not
    // be offered as a value. The cast has to come before the conversion to void*: the second base
    // class lies at another address than `this`.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessibleInterface* parent() const override {
        // The panel lists the bar as its child, so the bar must name the panel as its parent, or
        // moving up and down the tree would not agree. If the form's interface is of another type
        // or does not know the bar, Qt's own parent is used.
        auto* form = dynamic_cast<FormInterface*>(
            QAccessible::queryAccessibleInterface(widget()->parentWidget()));
        QAccessibleInterface* panel = form ? form->Panel(Bar()) : nullptr;
        return panel ? panel : QAccessibleWidget::parent();
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Hidden as a widget, drawn by the window whenever it is shown.
        state.invisible = !widget()->parentWidget()->isVisible();
        state.offscreen = false;
        return state;
    }
    QString text(QAccessible::Text t) const override {
        // What Qt already has for the widget, such as a name set on it, goes first; the texts
        // below fill in an empty answer.
        const QString set = QAccessibleWidget::text(t);
        if (!set.isEmpty()) return set;
        if (t == QAccessible::Name) {
            // Built from the parent's name, so a panel called "KANAL A" gives "KANAL A level" when
            // untranslated.
            QAccessibleInterface* panel = parent();
            return QCoreApplication::translate("AccessibleWindow", "%1 level")
                .arg(panel ? panel->text(QAccessible::Name) : QString());
        }
        if (t == QAccessible::Description)
            return QCoreApplication::translate("AccessibleWindow", "The last reading, 0 to 255");
        if (t == QAccessible::Value) return QString::number(Bar()->value());
        return {};
    }
    QVariant currentValue() const override { return Bar()->value(); }
    void setCurrentValue(const QVariant&) override {}  // the board's, not the user's
    QVariant maximumValue() const override { return LevelBar::Maximum; }
    QVariant minimumValue() const override { return LevelBar::Minimum; }
    QVariant minimumStepSize() const override { return 1; }

  private:
    // The cast holds because the constructor accepts nothing but a LevelBar.
    const LevelBar* Bar() const { return static_cast<const LevelBar*>(widget()); }
};

// Qt calls this with the object's class name and, while it gets null, with the names of its base
// classes in turn. Null therefore means "not ours" and lets Qt go on to its own interfaces. Qt
// takes over what is returned.
QAccessibleInterface* Interfaces(const QString& className, QObject* object) {
    if (className == QLatin1String("MainForm")) {
        if (auto* form = qobject_cast<MainForm*>(object)) return new FormInterface(form);
    }
    if (className == QLatin1String("LevelBar")) {
        if (auto* bar = qobject_cast<LevelBar*>(object)) return new LevelBarInterface(bar);
    }
    // The notice has no meta-object of its own; its name is what it says (status_indicator.h).
    if (className == QLatin1String("QWidget")) {
        // "QWidget" comes up for widgets of many kinds, so the cast decides, and the others go on
        // to Qt's own handling.
        if (auto* notice = dynamic_cast<StatusIndicator*>(object)) {
            return new QAccessibleWidget(notice, QAccessible::StatusBar);
        }
    }
    return nullptr;
}

}  // namespace

AccessibleWindow::AccessibleWindow(WindowHost& host) : QObject(&host) {
    // The list of factories belongs to the whole process, so the static installs this one once,
    // however many windows are made.
    static const bool installed = [] {
        QAccessible::installFactory(&Interfaces);
        return true;
    }();
    (void)installed;
    MainForm& form = host.Form();
    struct Control {
        const char* objectName;
        const char* name;
        const char* description;
    };
    // Holds the source texts, merely marked for translation; Tr() looks them up when they are set
    // below.
    static const Control kControls[] = {
        {"Slider1", QT_TRANSLATE_NOOP("AccessibleWindow", "Sampling interval in milliseconds"),
         QT_TRANSLATE_NOOP("AccessibleWindow",
                           "The time between two samples, 1 to 1000 ms: arrows by 1 ms, Page Up "
                           "and Page Down by 5, Home and End to 1 and 1000")},
        {"Text2", QT_TRANSLATE_NOOP("AccessibleWindow", "Sampling interval (ms)"),
         QT_TRANSLATE_NOOP("AccessibleWindow",
                           "ÖLÇÜM ÖRNEKLEME ZAMANI: the slider's interval in milliseconds")},
        {"Text3", QT_TRANSLATE_NOOP("AccessibleWindow", "Total time (ms)"),
         QT_TRANSLATE_NOOP("AccessibleWindow",
                           "TOPLAM ZAMAN: how long a sweep across the band takes, in "
                           "milliseconds: 500 samples at the slider's interval")},
    };
    for (const Control& control : kControls) {
        auto* widget = form.findChild<QWidget*>(QLatin1String(control.objectName));
        if (!widget) continue;
        // Set on the widget and not in an interface of our own: Qt's interfaces for these controls
        // report both texts and keep their value and text support.
        widget->setAccessibleName(Tr(control.name));
        widget->setAccessibleDescription(Tr(control.description));
    }
}

}  // namespace window
