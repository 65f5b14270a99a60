// SPDX-License-Identifier: GPL-3.0-or-later
// "Channels…": each channel's gain, offset and unit in a form, or its gain and offset set from
// two points "level -> value" (a level read on the bar at two known inputs), and a button back
// to the defaults. A value that cannot be used keeps the dialog open and says which and why.
// Shown on the GUI thread (ChannelsActions); a cancelled dialog changes nothing.
#pragma once

#include <QDialog>
#include <array>

#include "calibration/calibration.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace window {

class ChannelsDialog final : public QDialog {
    Q_OBJECT
  public:
    ChannelsDialog(const calibration::Channels& channels, QWidget* parent);

    // What the fields hold; valid after the dialog was accepted.
    const calibration::Channels& Result() const { return result_; }

    // Takes the fields if every one can be used (then accepts), else shows why not and moves
    // the focus to the field at fault. The OK button.
    void accept() override;
    // Fills the fields with the defaults. The "Restore Defaults" button.
    void Reset();
    // Sets the chosen channel's gain and offset fields from the two points, or says why not.
    void SetFromTwoPoints();

    // The text shown below the form: empty, or why the last OK or two-point setting failed.
    QString Problem() const;

  private:
    struct Row {
        QLineEdit* gain = nullptr;
        QLineEdit* offset = nullptr;
        QLineEdit* unit = nullptr;
    };
    void Show(const calibration::Channels& channels);
    void Refuse(const QString& problem, QLineEdit* field);

    std::array<Row, calibration::kChannels> rows_{};
    QComboBox* pointChannel_ = nullptr;
    std::array<QLineEdit*, 4> points_{};  // level 1, value 1, level 2, value 2
    QLabel* problem_ = nullptr;
    calibration::Channels result_{};
};

}  // namespace window
