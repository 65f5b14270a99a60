// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger's panel, a small tool window beside the main one ("Trigger…", Ctrl+T): on or
// off, the source channel, the edge, the level in the source's unit (the window's
// calibration), the hysteresis in counts, the share of the sweep before the crossing, the
// holdoff, the minimum time the level must hold, and the mode. Every change applies at once.
//
// On the GUI thread; nothing here fails: each field keeps to its bounds.
#pragma once

#include <QWidget>

#include "calibration/calibration.h"
#include "trigger/trigger.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace window {

class TriggerPanel final : public QWidget {
    Q_OBJECT
  public:
    explicit TriggerPanel(QWidget* window);

    // Shows `settings` (and whether the trigger is on) without telling Changed.
    void Show(const trigger::Settings& settings, bool on);
    // The level's unit and bounds follow the channels' calibration.
    void SetChannels(const calibration::Channels& channels);

    // The trigger cannot be switched on: the box unticked and greyed, `why` beside it.
    void SetUnavailable(const QString& why);

    trigger::Settings Settings() const;
    bool On() const;

  signals:
    void Changed();

  private:
    void ShowLevel();  // the level field for the source's unit
    void Edited();

    calibration::Channels channels_ = calibration::kDefaultChannels;
    double levelCounts_ = trigger::Settings{}.level;  // the level, as counts
    bool showing_ = false;                            // filling the fields: no Changed
    QCheckBox* on_ = nullptr;
    QComboBox* source_ = nullptr;
    QComboBox* edge_ = nullptr;
    QDoubleSpinBox* level_ = nullptr;
    QDoubleSpinBox* hysteresis_ = nullptr;
    QSpinBox* preTrigger_ = nullptr;
    QDoubleSpinBox* holdoff_ = nullptr;
    QDoubleSpinBox* minDuration_ = nullptr;
    QComboBox* mode_ = nullptr;
};

}  // namespace window
