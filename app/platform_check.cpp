// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform_check.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

#include "language/language.h"

namespace app {

// Decides, from three environment variables and a list of plugin folders, whether to say that Qt's
// Wayland plugin is missing. The environment and the folders are gathered first and passed in, so
// MissingWaylandPluginLine itself looks only at its arguments and the disk. A variable that is
// unset and one that is empty count the same, as both arrive as an empty string.
Environment FromProcess() {
    return {qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("DISPLAY"),
            qEnvironmentVariable("WAYLAND_DISPLAY")};
}

QStringList PlatformPluginFolders() {
    QStringList folders;
    const QString direct = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!direct.isEmpty()) folders << direct;
    // Unset, the variable would split into one empty part and add "/platforms" at the root;
    // SkipEmptyParts prevents that.
    for (const QString& path :
         qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        folders << path + QStringLiteral("/platforms");
    }
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    // Qt also looks beside the program.
    const QFileInfo program(QStringLiteral("/proc/self/exe"));
    // The canonical path follows the /proc link to the real binary; without it the folder would be
    // /proc/self.
    folders << QFileInfo(program.canonicalFilePath()).absolutePath() + QStringLiteral("/platforms");
    return folders;
}

QString MissingWaylandPluginLine(const Environment& environment, const QStringList& folders) {
    // QT_QPA_PLATFORM may list several, "wayland;xcb": only a list that starts with Wayland
    // depends on it alone.
    const bool asked = environment.qpaPlatform.startsWith(QStringLiteral("wayland"));
    const bool waylandOnly = environment.qpaPlatform.isEmpty() && environment.display.isEmpty() &&
                             !environment.waylandDisplay.isEmpty();
    if (!asked && !waylandOnly) return {};
    for (const QString& folder : folders) {
        // A folder that does not exist lists nothing, so it counts as one without the plugin.
        if (!QDir(folder).entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files).isEmpty()) {
            return {};
        }
    }
    return asked ? language::Translate("pelidron",
                                       "QT_QPA_PLATFORM asks for Wayland, and Qt's Wayland plugin "
                                       "is missing: install the Debian package qt6-wayland")
                 : language::Translate("pelidron",
                                       "this Wayland session has no X11 display (DISPLAY is not "
                                       "set), and Qt's Wayland plugin is missing: install the "
                                       "Debian package qt6-wayland");
}

}  // namespace app
