// SPDX-License-Identifier: GPL-3.0-or-later
// The notice while a recording is replayed: every state (playing, paused, at the end, looping,
// recording, a failure, a held view, counts) placed whole in its corner of three lines, each
// number whole, and a picture of them all; the corner covers nothing of the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "display/MainForm.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "window/board_notice.h"
#include "window/status_indicator.h"

namespace window {
namespace {

TEST(ReplayNotice, EveryStateFitsTheCornerWithEveryNumberWhole) {
    using Replay = StatusIndicator::Replay;
    enum class Name { Whole, Shortened, Left };  // out: no room for it
    const BoardNotice noBoard = NoticeOf(acquisition::BoardStatus{});
    struct Case {
        const char* name;  // also the picture's
        Replay replay;
        Name shown;
        bool recording = false;
        QString failure;
        QString holdPlace;  // a held view's, as the look back gives it; held when not empty
        // Only the fullest corners may give words way to signs ("●" for "● REC", "↻" for "LOOP",
        // no spaces around the slash), as many as a number needs so as not to be cut.
        bool signs = false;
    };
    const Case cases[] = {
        {"playing", {"demo.csv", "REPLAY", {"0:04.0 / 0:29.9", "x2"}}, Name::Whole},
        {"two-hour-file",
         {"run-2026-12-22.csv", "REPLAY", {"119:20.4 / 119:59.9", "x16"}},
         Name::Shortened},
        {"slowest-with-bad-rows-and-lost",
         {"waves.csv", "REPLAY", {"119:20.4 / 119:59.9", "x1/4", "3 bad", "12 lost"}},
         Name::Whole},
        {"many-bad-rows-and-lost",
         {"waves.csv", "REPLAY", {"119:20.4 / 119:59.9", "x1/4", "123456 bad", "7654321 lost"}},
         Name::Left},
        {"paused-looping",
         {"demo.csv", "PAUSED", {"1:02.5 / 5:00.0", "x1/2", "LOOP"}},
         Name::Whole},
        {"end-looping-bad-rows",
         {"run.csv", "END", {"119:59.9 / 119:59.9", "LOOP", "12345 bad"}},
         Name::Whole},
        {"unplugged", {"replug.csv", "UNPLUGGED", {"0:03.2 / 0:06.0", "x1"}}, Name::Whole},
        {"recording",
         {"a-long-recording-name.csv", "REPLAY", {"12:34.5 / 59:59.9", "x8"}},
         Name::Shortened,
         true},
        {"looking-back",
         {"demo.csv", "PAUSED", {"12:34.5 / 59:59.9", "x8", "LOOP"}},
         Name::Shortened,
         false,
         "",
         "-12.50 s, 5.00 s across"},
        {"recording-looking-back-bad-rows",
         {"demo.csv", "PAUSED", {"119:20.4 / 119:59.9", "x1/4", "3 bad"}},
         Name::Left,
         true,
         "",
         "-12.50 s, 5.00 s across"},
        // The two fullest corners: every word and number at once.
        {"recording-paused-looking-back-looping-bad-rows",
         {"demo.csv", "PAUSED", {"119:20.4 / 119:59.9", "x1/4", "LOOP", "137 bad"}},
         Name::Shortened,
         true,
         "",
         "-12.50 s, 5.00 s across",
         true},
        {"recording-looping-many-bad-rows-and-lost",
         {"waves.csv",
          "REPLAY",
          {"119:20.4 / 119:59.9", "x1/4", "LOOP", "654321 bad", "7654321 lost"}},
         Name::Left,
         true,
         "",
         "",
         true},
        {"no-history-kept",
         {"demo.csv", "PAUSED", {"0:04.0 / 0:29.9", "x2"}},
         Name::Whole,
         false,
         "",
         ", no history kept"},
        {"recording-stopped",
         {"demo.csv", "REPLAY", {"0:04.0 / 0:29.9", "x2"}},
         Name::Left,
         false,
         "No space left on device"},
    };
    QWidget window;
    window.resize(MainForm::ClientSize);
    constexpr int kScale = 4;
    const QSize corner = StatusIndicator::ReplayPlace.size();
    QImage sheet(corner.width() * kScale, (corner.height() + 2) * kScale * int(std::size(cases)),
                 QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter pictures(&sheet);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusIndicator notice(&window);
        notice.SetBoardNotice(noBoard);  // the replayed board away: never shown
        notice.SetRecordingFailure(c.failure);
        notice.SetRecording(c.recording);
        notice.SetHeld(!c.holdPlace.isEmpty());
        notice.SetHoldPlace(c.holdPlace);
        Replay replay = c.replay;
        replay.details = "details";
        notice.SetReplay(replay);
        EXPECT_EQ(notice.geometry(), StatusIndicator::ReplayPlace);
        const QStringList lines{notice.FirstLine(), notice.SecondLine(), notice.ThirdLine()};
        const std::string all = lines.join(" | ").toStdString();
        EXPECT_TRUE(notice.Fits()) << all;
        // The word first, each part whole on one line, no board and no HOLD.
        QString first = c.replay.word;
        if (!c.failure.isEmpty()) first.prepend("REC STOPPED ");
        const QString afterRec = c.recording ? notice.FirstLine().mid(2) : QString();
        if (c.recording) first.prepend(c.signs && !afterRec.startsWith("REC ") ? "● " : "● REC ");
        EXPECT_TRUE(notice.FirstLine().startsWith(first)) << all;
        QStringList parts = c.replay.parts;
        if (c.signs) {
            for (QString& part : parts) {
                const QString sign = part == "LOOP" ? "↻" : QString(part).replace(" / ", "/");
                if (!(" " + lines.join(" ") + " ").contains(" " + part + " ")) part = sign;
            }
        }
        if (!c.holdPlace.isEmpty()) parts << c.holdPlace.split(", ", Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            const bool whole = std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                return (" " + line + " ").contains(" " + part + " ");
            });
            EXPECT_TRUE(whole) << part.toStdString() << ": " << all;
        }
        EXPECT_FALSE(lines.join(" ").contains("NO BOARD") || lines.join(" ").contains("HOLD"))
            << all;
        const QString shortName = c.replay.name.left(2);
        switch (c.shown) {
            case Name::Whole:
                EXPECT_TRUE(notice.FirstLine().endsWith(" " + c.replay.name)) << all;
                break;
            case Name::Shortened:
                EXPECT_TRUE(notice.FirstLine().contains(" " + shortName) &&
                            notice.FirstLine().endsWith("…"))
                    << all;
                break;
            case Name::Left:
                EXPECT_FALSE(notice.FirstLine().contains(" " + shortName)) << all;
                break;
        }
        const QImage picture = notice.grab().toImage();
        picture.save(QStringLiteral(PELIDRON_PICTURES "/replay-notice-%1.png").arg(c.name));
        pictures.drawImage(QPoint(0, row * (corner.height() + 2) * kScale),
                           picture.scaled(corner * kScale));
        ++row;
    }
    pictures.end();
    sheet.save(QStringLiteral(PELIDRON_PICTURES "/replay-notice-states.png"));
}

TEST(ReplayNotice, TheCornerCoversNothingOfTheWindow) {
    hid::testing::FakeHidLibrary library;
    hid::testing::BoundLibrary bound(library);
    MainForm form(library);
    for (const QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_FALSE(child->geometry().intersects(StatusIndicator::ReplayPlace))
            << child->objectName().toStdString();
    }
    // Below the bands' last red line (y 632, three pixels wide), above the slider.
    EXPECT_GT(StatusIndicator::ReplayPlace.top(), 633);
    EXPECT_EQ(StatusIndicator::ReplayPlace.right(), MainForm::ClientSize.width() - 1);
}

}  // namespace
}  // namespace window
