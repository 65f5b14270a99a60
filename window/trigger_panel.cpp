// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/trigger_panel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

namespace window {

namespace {
// Turns the trigger's settings into form fields and back. An edit by the user raises Changed, and
// the listener then reads the whole state through Settings and On. Filling the fields from code
// goes through the same widget signals, so `showing_` is set meanwhile to keep them silent. The
// level is the exception among the fields: it is held in counts, and its box is only a view of it
// in the source channel's unit, redrawn whenever the source or the calibration changes.
constexpr double kMaxHysteresis = 64;        // counts: a quarter of the board's range
constexpr double kMaxMinDurationMs = 10000;  // as the holdoff's 10 s
constexpr int kMaxCount = 255;

// A tool window reads as a bare "filler" pane unless told it is a window.
QAccessibleInterface* PanelInterface(const QString& className, QObject* object) {
    // Qt asks an installed factory about other classes too; null leaves those to the remaining
    // factories.
    if (className != QLatin1String("window::TriggerPanel")) return nullptr;
    auto* panel = qobject_cast<TriggerPanel*>(object);
    return panel ? new QAccessibleWidget(panel, QAccessible::Window) : nullptr;
}
}  // namespace

TriggerPanel::TriggerPanel(QWidget* window) : QWidget(window, Qt::Tool) {
    setObjectName(QStringLiteral("TriggerPanel"));
    setWindowTitle(tr("Trigger"));
    // A static, so the factory is installed once for the process, however many panels are made.
    static const bool installed = [] {
        QAccessible::installFactory(&PanelInterface);
        return true;
    }();
    (void)installed;
    auto* form = new QFormLayout(this);
    on_ = new QCheckBox(tr("Trigger the sweep"), this);
    on_->setObjectName(QStringLiteral("TriggerOn"));
    form->addRow(on_);
    source_ = new QComboBox(this);
    source_->setObjectName(QStringLiteral("TriggerSource"));
    // An entry's index is the channel's number, which Settings and ShowLevel rely on.
    for (int k = 0; k < acquisition::kChannels; ++k) {
        source_->addItem(QStringLiteral("KANAL %1").arg(QChar(calibration::Letter(k))));
    }
    form->addRow(tr("Source"), source_);
    edge_ = new QComboBox(this);
    edge_->setObjectName(QStringLiteral("TriggerEdge"));
    // The order must be that of trigger::Edge, as the index is cast to it and back. The mode's
    // entries below depend on trigger::Mode in the same way.
    edge_->addItems({tr("Rising"), tr("Falling"), tr("Either")});
    form->addRow(tr("Edge"), edge_);
    level_ = new QDoubleSpinBox(this);
    level_->setObjectName(QStringLiteral("TriggerLevel"));
    form->addRow(tr("Level"), level_);
    level_->setAccessibleDescription(
        tr("The source's level that an edge crosses, in the channel's unit"));
    hysteresis_ = new QDoubleSpinBox(this);
    hysteresis_->setObjectName(QStringLiteral("TriggerHysteresis"));
    hysteresis_->setRange(0, kMaxHysteresis);
    hysteresis_->setDecimals(1);
    hysteresis_->setSuffix(tr(" counts"));
    form->addRow(tr("Hysteresis"), hysteresis_);
    hysteresis_->setAccessibleDescription(
        tr("How far past the level, in counts, the source must go before the next edge counts"));
    preTrigger_ = new QSpinBox(this);
    preTrigger_->setObjectName(QStringLiteral("TriggerPre"));
    preTrigger_->setRange(0, 100);
    preTrigger_->setSuffix(QStringLiteral(" %"));
    form->addRow(tr("Before the trigger"), preTrigger_);
    holdoff_ = new QDoubleSpinBox(this);
    holdoff_->setObjectName(QStringLiteral("TriggerHoldoff"));
    holdoff_->setRange(0, trigger::Settings::kMaxHoldoffMicros / 1e6);
    holdoff_->setDecimals(3);
    holdoff_->setSingleStep(0.1);
    holdoff_->setSuffix(QStringLiteral(" s"));
    form->addRow(tr("Holdoff"), holdoff_);
    minDuration_ = new QDoubleSpinBox(this);
    minDuration_->setObjectName(QStringLiteral("TriggerMinDuration"));
    minDuration_->setRange(0, kMaxMinDurationMs);
    minDuration_->setDecimals(1);
    minDuration_->setSuffix(QStringLiteral(" ms"));
    // Shown in place of the number at the box's minimum, 0.
    minDuration_->setSpecialValueText(tr("none"));
    form->addRow(tr("Level held for"), minDuration_);
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("TriggerMode"));
    mode_->addItems({tr("Auto"), tr("Normal"), tr("Single")});
    form->addRow(tr("Mode"), mode_);

    // Fills the fields with the defaults before anything is connected.
    Show(trigger::Settings{}, false);
    connect(on_, &QCheckBox::toggled, this, &TriggerPanel::Edited);
    for (QComboBox* box : {edge_, mode_}) {
        connect(box, &QComboBox::currentIndexChanged, this, &TriggerPanel::Edited);
    }
    connect(source_, &QComboBox::currentIndexChanged, this, [this] {
        if (showing_) return;
        // Before Edited, so the box has the new channel's range and unit by the time a listener
        // hears of the change. At 100 counts, going from a gain of 0.1 to one of 2 with no offset
        // turns 10 into 200.
        ShowLevel();  // the new source's unit, the same level in counts
        Edited();
    });
    connect(level_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (showing_) return;
        const calibration::Channel& channel =
            channels_[static_cast<std::size_t>(source_->currentIndex())];
        // Undoes the calibration: with a gain of 0.5 and an offset of -10, a value of 40 is 100
        // counts. The gain must not be 0. The clamp takes up what the box's rounding may add at
        // either end of the range.
        levelCounts_ = std::clamp((value - channel.offset) / channel.gain, 0.0, double{kMaxCount});
        Edited();
    });
    for (QDoubleSpinBox* box : {hysteresis_, holdoff_, minDuration_}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, &TriggerPanel::Edited);
    }
    connect(preTrigger_, &QSpinBox::valueChanged, this, &TriggerPanel::Edited);
}

// The one gate for the plain fields; the source and level handlers test `showing_` themselves,
// because they do more than emit.
void TriggerPanel::Edited() {
    if (!showing_) emit Changed();
}

// Emits nothing, so a caller can write back settings it has just been given. The level's box is
// filled last, by ShowLevel, since its unit and range depend on the source set here.
void TriggerPanel::Show(const trigger::Settings& settings, bool on) {
    showing_ = true;
    on_->setChecked(on);
    source_->setCurrentIndex(settings.channel);
    edge_->setCurrentIndex(static_cast<int>(settings.edge));
    levelCounts_ = settings.level;
    hysteresis_->setValue(settings.hysteresis);
    // Rounded, not cut: 0.29 * 100 is a little under 29 in floating point and would show as 28.
    preTrigger_->setValue(static_cast<int>(std::lround(settings.preTrigger * 100)));
    holdoff_->setValue(settings.holdoffMicros / 1e6);
    minDuration_->setValue(settings.minDurationMicros / 1e3);
    mode_->setCurrentIndex(static_cast<int>(settings.mode));
    showing_ = false;
    ShowLevel();
}

void TriggerPanel::SetChannels(const calibration::Channels& channels) {
    channels_ = channels;
    ShowLevel();
}

void TriggerPanel::ShowLevel() {
    // Put back at the end rather than cleared, so a call made while the panel is already being
    // filled does not let signals through early.
    const bool was = showing_;
    showing_ = true;
    // A combo box with no selection has index -1; channel 0 then serves.
    const calibration::Channel& channel =
        channels_[static_cast<std::size_t>(std::max(0, source_->currentIndex()))];
    const double a = channel.Value(0);
    const double b = channel.Value(kMaxCount);
    // A tenth of a count's step, as the read-outs show a value.
    level_->setDecimals(std::min(9, calibration::Decimals(channel) + 1));
    // A negative gain puts the larger value at count 0: with a gain of -0.1 and an offset of 10
    // the ends are 10 and -15.5, and the box needs them in rising order. The decimals are set
    // before this because the box rounds its range and value to them.
    level_->setRange(std::min(a, b), std::max(a, b));
    // One step is one count, upwards in value whatever the gain's sign.
    level_->setSingleStep(std::abs(channel.gain));
    level_->setSuffix(channel.unit.empty()
                          ? QString()
                          : QStringLiteral(" ") + QString::fromStdString(channel.unit));
    // The box may round this, but its handler is silent now, so `levelCounts_` keeps its exact
    // value and repeated changes of source or calibration do not make the level drift.
    level_->setValue(channel.Value(levelCounts_));
    showing_ = was;
}

// The level comes from `levelCounts_`, not from the rounded box. The gain's sign is not filled in
// here; TriggerActions adds it from the calibration.
trigger::Settings TriggerPanel::Settings() const {
    trigger::Settings settings;
    settings.channel = source_->currentIndex();
    settings.edge = static_cast<trigger::Edge>(edge_->currentIndex());
    settings.level = levelCounts_;
    settings.hysteresis = hysteresis_->value();
    settings.preTrigger = preTrigger_->value() / 100.0;
    settings.holdoffMicros = std::llround(holdoff_->value() * 1e6);
    settings.minDurationMicros = std::llround(minDuration_->value() * 1e3);
    settings.mode = static_cast<trigger::Mode>(mode_->currentIndex());
    return settings;
}

// Unticks the box without raising Changed, then disables it. The reason is added to the label as
// it stands, so a second call would append another.
void TriggerPanel::SetUnavailable(const QString& why) {
    showing_ = true;
    on_->setChecked(false);
    showing_ = false;
    on_->setEnabled(false);
    on_->setText(tr("%1 (%2)").arg(on_->text(), why));
    on_->setToolTip(why);
}

bool TriggerPanel::On() const {
    return on_->isChecked();
}

}  // namespace window
