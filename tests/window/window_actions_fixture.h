// SPDX-License-Identifier: GPL-3.0-or-later
// The window's host with the parts every window has (recording, pictures, channels, export) on
// the offscreen platform, a fake library behind it, and what their tests share.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "calibration/channel_settings.h"
#include "display/MainForm.h"
#include "display/sample_clock.h"
#include "hid_link/HIDDLLInterface.h"
#include "sigrok_export/session_file.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/recording/recording_files.h"
#include "window/channels_actions.h"
#include "window/export_actions.h"
#include "window/picture_actions.h"
#include "window/recording_actions.h"
#include "window/status_indicator.h"
#include "window/window_host.h"

namespace window_actions_test {

using recording::testing::ReadAll;
using recording::testing::Rows;
using recording::testing::ScratchFolder;

using hid::testing::BoundLibrary;

class WindowActionsTest : public testing::Test {
  protected:
    WindowActionsTest() {
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        host.AskSaveFile = [this](const QString&, const QString& suggested, const QString&) {
            suggestions << suggested;
            return answer;
        };
    }

    void Tick(std::uint8_t level, int times = 1) {
        for (int k = 1; k <= 8; ++k) form.ChannelLevel[k] = level;
        for (int i = 0; i < times; ++i) form.Timer1Timer();
    }

    QImage Grab() { return form.grab().toImage(); }
    QSlider* Slider() { return form.findChild<QSlider*>(QStringLiteral("Slider1")); }

    // Reads that the fake library answers with `level` on every channel.
    void Feed(int count, std::uint8_t first) {
        for (int i = 0; i < count; ++i) {
            const std::uint8_t v = static_cast<std::uint8_t>(first + i);
            library.reads.push_back(std::array<std::uint8_t, 9>{0, v, v, v, v, v, v, v, v});
            form.OnRead(1);
        }
    }

    hid::testing::FakeHidLibrary library;
    BoundLibrary bound{library};
    MainForm form{library};
    window::WindowHost host{form};
    window::RecordingActions recording{host};
    window::PictureActions pictures{host};
    window::ChannelsActions channels{host};
    window::ExportActions exporter{host};
    QString answer;  // what the file dialog answers
    QStringList suggestions;
    ScratchFolder folder;
};

inline QAction* MenuAction(window::WindowHost& host, const QString& text) {
    for (QAction* action : host.Menu().actions()) {
        // The text as the menu shows it, without its mnemonic's mark.
        if (QString(action->text()).remove(u'&') == text) return action;
    }
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    return nullptr;
}

// The lines of ours in what was written to stderr; Qt's platform plugin may add its own.
inline std::vector<std::string> OurLines(const std::string& text) {
    std::vector<std::string> ours;
    for (const std::string& line : recording::testing::Lines(text)) {
        if (line.starts_with("pelidron:")) ours.push_back(line);
    }
    return ours;
}

}  // namespace window_actions_test
