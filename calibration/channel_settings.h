// SPDX-License-Identifier: GPL-3.0-or-later
// The channels' calibration kept between runs: an INI file written with QSettings, by default
// $XDG_CONFIG_HOME/pelidron/channels.ini (~/.config/pelidron/channels.ini).
//
// The file is the user's, and a damaged one must not take the program down or hand it half a
// setting: it is read whole or not at all, and anything wrong in it gives the defaults and one
// line saying what was wrong.
#pragma once

#include <QString>

#include "calibration/calibration.h"

namespace calibration {

// Where the settings are kept for this user.
QString DefaultSettingsPath();

struct LoadedSettings {
    Channels channels;  // the defaults where the file is missing or damaged
    // Empty when the file was read or does not exist; else one line for stderr, without its
    // line end: "pelidron: the channel settings in PATH are damaged (...); using the defaults".
    QString warning;
};

LoadedSettings LoadSettings(const QString& path);

// Writes all channels to `path` (its folder is made if need be; QSettings replaces the file
// whole). Empty when written, else why not.
QString SaveSettings(const QString& path, const Channels& channels);

}  // namespace calibration
