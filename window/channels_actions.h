// SPDX-License-Identifier: GPL-3.0-or-later
// The channels' calibration, joined to the window: "Channels…" on the menu (ChannelsDialog),
// and the settings file it is kept in. What is chosen becomes the window's (WindowHost's
// Channels), which the read-outs show and recordings note.
//
// Called on the GUI thread. A settings file that cannot be read gives the defaults and a line on
// stderr, and is moved aside before it is first saved over; one that cannot be written says so
// on stderr and in a message box, and the channels chosen hold until the program ends.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "calibration/calibration.h"

namespace window {

class WindowHost;

class ChannelsActions final : public QObject {
    Q_OBJECT
  public:
    explicit ChannelsActions(WindowHost& host);

    void EditChannels();  // "Channels…"

    // Reads the channels' calibration from the settings file at `path`, and keeps it there
    // when it is changed. Until then the defaults hold and nothing is saved.
    void UseChannelSettings(const QString& path);
    // Takes a new calibration for the window, and saves it.
    void SetChannels(const calibration::Channels& channels);
    const calibration::Channels& Channels() const;

    // Where the channels are asked (ChannelsDialog); replaceable, since a modal dialog cannot be
    // answered in a test. Returns the accepted calibration, or nothing when it was cancelled.
    std::function<std::optional<calibration::Channels>(const calibration::Channels&)> AskChannels;

  private:
    WindowHost& host_;
    QString settingsPath_;  // empty: not saved
    // The file there could not be read: it is moved aside before it is first saved over.
    bool settingsDamaged_ = false;
};

}  // namespace window
