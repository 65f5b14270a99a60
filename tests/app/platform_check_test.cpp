// SPDX-License-Identifier: GPL-3.0-or-later
// When the program tells that Qt's Wayland plugin is missing: only where Qt would need it and none
// of the plugin folders holds it.
#include "app/platform_check.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using app::Environment;
using app::MissingWaylandPluginLine;

// Checks when a warning about a missing Wayland plugin is given and which folders are searched for
// it. Each case hands an environment and a folder list to MissingWaylandPluginLine, and an empty
// result means that nothing is told. Platform, X11 display and Wayland display come in that order.
// A separate test sets two environment variables and checks the order of the folders
// PlatformPluginFolders builds from them.
struct Case {
    const char* name;
    Environment environment;
    bool pluginThere;
    const char* expected;  // a part of the line, or nullptr for none
};

// An X11 display keeps the line away when no platform is asked for, even beside a Wayland one. In
// "xcb;wayland" the first entry counts, so the missing plugin does not matter there.
const Case kCases[] = {
    {"x11_session", {"", ":0", ""}, false, nullptr},
    {"wayland_with_xwayland", {"", ":0", "wayland-0"}, false, nullptr},
    {"wayland_only_with_plugin", {"", "", "wayland-0"}, true, nullptr},
    {"wayland_only_without_plugin", {"", "", "wayland-0"}, false, "no X11 display"},
    {"asked_for_wayland_without_plugin", {"wayland", ":0", ""}, false, "QT_QPA_PLATFORM"},
    {"asked_for_wayland_egl_without_plugin", {"wayland-egl", "", "w"}, false, "QT_QPA_PLATFORM"},
    {"asked_for_wayland_with_plugin", {"wayland", "", "wayland-0"}, true, nullptr},
    {"asked_for_xcb_first", {"xcb;wayland", "", "wayland-0"}, false, nullptr},
    {"asked_for_offscreen", {"offscreen", "", "wayland-0"}, false, nullptr},
    {"no_display_at_all", {"", "", ""}, false, nullptr},
};

class MissingWaylandPlugin : public testing::TestWithParam<Case> {};

TEST_P(MissingWaylandPlugin, IsToldOnlyWhereQtNeedsIt) {
    const Case& c = GetParam();
    QTemporaryDir empty, withPlugin;
    ASSERT_TRUE(empty.isValid() && withPlugin.isValid());
    // The file stays empty, so its presence alone has to satisfy the check; nothing could load it.
    QFile plugin(withPlugin.filePath(QStringLiteral("libqwayland-generic.so")));
    ASSERT_TRUE(plugin.open(QIODevice::WriteOnly));
    plugin.close();
    // Qt's own folder may hold the plugin on this machine; the cases name their folders.
    QStringList folders{empty.path(), QStringLiteral("/nonexistent/platforms")};
    if (c.pluginThere) folders << withPlugin.path();

    const QString line = MissingWaylandPluginLine(c.environment, folders);
    if (c.expected == nullptr) {
        EXPECT_TRUE(line.isEmpty()) << qPrintable(line);
    } else {
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.expected))) << qPrintable(line);
        EXPECT_TRUE(line.contains(QStringLiteral("qt6-wayland"))) << qPrintable(line);
        // The message must fit on one line.
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    }
}

// The generator uses the case's name as the test's suffix, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Environments, MissingWaylandPlugin, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// QT_QPA_PLATFORM_PLUGIN_PATH is taken as it stands, while each entry of QT_PLUGIN_PATH gets
// "/platforms" added: "/b:/c" gives two folders. Both variables stay set for the rest of the
// process.
TEST(PlatformPluginFolders, TakeTheEnvironmentsThenQtsOwnThenTheProgramsFolder) {
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", "/a/platforms");
    qputenv("QT_PLUGIN_PATH", "/b:/c");
    const QStringList folders = app::PlatformPluginFolders();
    ASSERT_EQ(folders.size(), 5);
    EXPECT_EQ(folders[0], QStringLiteral("/a/platforms"));
    EXPECT_EQ(folders[1], QStringLiteral("/b/platforms"));
    EXPECT_EQ(folders[2], QStringLiteral("/c/platforms"));
    // Where Qt is installed differs between machines, so only the ending is fixed.
    EXPECT_TRUE(folders[3].endsWith(QStringLiteral("/platforms")));
    EXPECT_EQ(folders[4], QFileInfo(QStringLiteral("/proc/self/exe"))
                                  .canonicalFilePath()
                                  .section(QLatin1Char('/'), 0, -2) +
                              QStringLiteral("/platforms"));
}

}  // namespace
