// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's Wayland plugin comes in a package of its own (qt6-wayland). Where it is needed and missing,
// Qt stops with "no Qt platform plugin could be initialized" and status 134, naming no package;
// this tells the user which one before Qt starts. The main thread, before Qt starts; nothing
// here fails.
#pragma once

#include <QString>
#include <QStringList>

namespace app {

struct Environment {
    QString qpaPlatform;     // QT_QPA_PLATFORM
    QString display;         // DISPLAY
    QString waylandDisplay;  // WAYLAND_DISPLAY
};

// The environment of this process.
Environment FromProcess();

// The folders Qt looks for platform plugins in: QT_QPA_PLATFORM_PLUGIN_PATH, "platforms" under
// each of QT_PLUGIN_PATH, Qt's own and the program's folder.
QStringList PlatformPluginFolders();

// Empty when Qt can be left to it; otherwise one line: the Wayland plugin is needed (asked for in
// QT_QPA_PLATFORM, or a Wayland session with no X11 display) and none of `folders` holds it.
// Without the program's name (process::Say adds it).
QString MissingWaylandPluginLine(const Environment& environment, const QStringList& folders);

}  // namespace app
