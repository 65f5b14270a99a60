// SPDX-License-Identifier: GPL-3.0-or-later
// "Channels…" and "Export recording…" on the window: the channels kept in their settings file
// and noted by each recording, a settings file that cannot be read or written, and the export's
// session files, its cancel and what it replaces.
#include "tests/window/window_actions_fixture.h"

namespace window_actions_test {
namespace {

TEST_F(WindowActionsTest, ChannelsAreKeptAndEachRecordingNotesThem) {
    const QString settings = QString::fromStdString(folder.File("config/pelidron/channels.ini"));
    channels.UseChannelSettings(settings);  // no file yet
    EXPECT_EQ(channels.Channels(), calibration::Channels{});
    calibration::Channels chosen;
    chosen[2] = {1.0, -50.0, "°C"};
    calibration::Channels shown;
    channels.AskChannels = [&](const calibration::Channels& current) {
        shown = current;
        return std::optional(chosen);
    };
    QAction* edit = MenuAction(host, QStringLiteral("Channels…"));
    ASSERT_NE(edit, nullptr);
    edit->trigger();
    EXPECT_EQ(channels.Channels(), chosen);
    EXPECT_EQ(calibration::LoadSettings(settings).channels, chosen);

    answer = QString::fromStdString(folder.File("noted.csv"));
    recording.Record();
    Feed(3, 200);
    form.close();
    const std::string text = ReadAll(answer.toStdString());
    const std::string header = text.substr(0, text.find("time_s,"));
    EXPECT_NE(header.find("\n# channel A: 0.0196078431372549 V per count, offset 0 V\n"),
              std::string::npos)
        << header;
    EXPECT_NE(header.find("\n# channel C: 1 °C per count, offset -50 °C\n"), std::string::npos);
    EXPECT_NE(header.find("\n# channel H: "), std::string::npos);
    // The rows stay levels.
    ASSERT_EQ(Rows(text).size(), 3u);
    EXPECT_TRUE(Rows(text)[2].ends_with(",202,202,202,202,202,202,202,202"));

    // A cancelled dialog changes nothing; the next one is shown what holds now.
    channels.AskChannels = [&](const calibration::Channels& current) {
        shown = current;
        return std::optional<calibration::Channels>();
    };
    edit->trigger();
    EXPECT_EQ(shown, chosen);
    EXPECT_EQ(channels.Channels(), chosen);
}

TEST_F(WindowActionsTest, ChannelSettingsThatCannotBeReadOrWrittenAreTold) {
    const std::string settings = folder.File("channels.ini");
    std::ofstream(settings) << "[channel_A]\ngain=0\n";
    testing::internal::CaptureStderr();
    channels.UseChannelSettings(QString::fromStdString(settings));
    EXPECT_EQ(OurLines(testing::internal::GetCapturedStderr()),
              std::vector<std::string>{"pelidron: the channel settings in " + settings +
                                       " are damaged (channel A: the offset is missing); using "
                                       "the defaults, 5 V / 255 per count"});
    EXPECT_EQ(channels.Channels(), calibration::Channels{});
    // Saved over from the dialog, the damaged file is kept beside: one slip in a hand-edited
    // file leaves the other channels' lines in it.
    std::ofstream(settings + ".damaged") << "an earlier one";
    calibration::Channels picked;
    picked[1].unit = "mV";
    testing::internal::CaptureStderr();
    channels.SetChannels(picked);
    EXPECT_EQ(OurLines(testing::internal::GetCapturedStderr()),
              std::vector<std::string>{"pelidron: the damaged channel settings in " + settings +
                                       " are kept as " + settings + ".damaged-2"});
    EXPECT_EQ(ReadAll(settings + ".damaged-2"), "[channel_A]\ngain=0\n");
    EXPECT_EQ(ReadAll(settings + ".damaged"), "an earlier one");
    EXPECT_EQ(calibration::LoadSettings(QString::fromStdString(settings)).channels, picked);
    // Once only: the file is the program's own now.
    testing::internal::CaptureStderr();
    channels.SetChannels(calibration::Channels{});
    EXPECT_EQ(OurLines(testing::internal::GetCapturedStderr()), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(settings + ".damaged-3"));

    std::ofstream(folder.File("blocker")) << "a file where a folder should be";
    channels.UseChannelSettings(QString::fromStdString(folder.File("blocker/channels.ini")));
    calibration::Channels chosen;
    chosen[0].unit = "mV";
    testing::internal::CaptureStderr();
    channels.SetChannels(chosen);
    const std::vector<std::string> unsaved = OurLines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(unsaved.size(), 1u);
    EXPECT_TRUE(unsaved[0].starts_with("pelidron: cannot save the channel settings to " +
                                       folder.File("blocker/channels.ini") + ": "))
        << unsaved[0];
    auto* box = form.findChild<QMessageBox*>(QStringLiteral("ChannelSettingsNotSaved"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    box->close();
    EXPECT_EQ(channels.Channels(), chosen);
}

// With every descriptor but one in use the file opens, its writer gets no wake-up descriptor:
// the recording cannot start, says why, and leaves no empty file to stand in the next try's way.
// Run alone in the ASan/UBSan build it stops on an "invalid vptr" in the notice's constructor,
// which is sound: the notice is first made here while descriptors are short, and UBSan's first
// vptr check of a class probes the vtable's memory through a pipe(), which fails with EMFILE
// (GCC 12's runtime; after a test that made a notice its cache has the class, and it passes).

TEST_F(WindowActionsTest, ExportRecordingWritesSessionFilesAndSaysWhatItWrote) {
    answer = QString::fromStdString(folder.File("run.csv"));
    recording.Record();
    Feed(50, 10);
    QSignalSpy stopped(&recording.Recorder(), &recording::Recorder::Stopped);
    recording.StopRecording();
    ASSERT_TRUE(stopped.wait(5000));

    QString asked;
    host.AskOpenFile = [&](const QString&, const QString&, const QString&) { return asked; };
    QSignalSpy finished(&exporter.Exporter(), &sigrok_export::ExportJob::Finished);
    QSignalSpy planned(&exporter.Exporter(), &sigrok_export::ExportJob::Planned);
    asked = answer;
    answer = QString::fromStdString(folder.File("run.sr"));
    MenuAction(host, QStringLiteral("Export recording…"))->trigger();
    EXPECT_EQ(suggestions.last(), answer) << "the recording's name with .sr";
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished[0][1].toString(), QString());
    const QStringList summary = finished[0][0].toStringList();
    ASSERT_FALSE(summary.isEmpty());
    EXPECT_TRUE(summary[0].contains(" 1 file at ")) << summary.join('\n').toStdString();
    ASSERT_EQ(planned.size(), 1) << "the samples it writes, said before it writes";
    const QString plan = planned[0][0].toString();
    EXPECT_TRUE(plan.startsWith(asked + ": 1 file, ") &&
                plan.endsWith(" of float32 before compression"))
        << plan.toStdString();
    EXPECT_TRUE(std::filesystem::file_size(answer.toStdString()) > 0);
    auto* box = form.findChild<QMessageBox*>(QStringLiteral("ExportSummary"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_TRUE(box->text().contains(answer + ": ")) << box->text().toStdString();
    box->close();

    // A file that is not a recording: the box says why, nothing is written.
    std::ofstream(folder.File("other.csv")) << "a,b\n1,2\n";
    asked = QString::fromStdString(folder.File("other.csv"));
    answer = QString::fromStdString(folder.File("other.sr"));
    exporter.ExportRecording();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished[1][1].toString().startsWith("cannot export "))
        << finished[1][1].toString().toStdString();
    EXPECT_FALSE(std::filesystem::exists(answer.toStdString()));
    const auto boxes = form.findChildren<QMessageBox*>(QStringLiteral("ExportSummary"));
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.last()->icon(), QMessageBox::Warning);
    EXPECT_TRUE(boxes.last()->text().contains("it is not a recording"))
        << boxes.last()->text().toStdString();
}

TEST_F(WindowActionsTest, ACancelledExportIsNoFailureAndItsDialogShowsItsWholeTitle) {
    // Long enough that the export is still reading when Cancel comes: a million rows.
    const std::string big = folder.File("big.csv");
    {
        std::ofstream out(big);
        out << "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n";
        for (int i = 0; i < 1000000; ++i) out << i / 1000.0 << ",1,2,3,4,5,6,7,8\n";
    }
    host.AskOpenFile = [&](const QString&, const QString&, const QString&) {
        return QString::fromStdString(big);
    };
    answer = QString::fromStdString(folder.File("big.sr"));
    QSignalSpy finished(&exporter.Exporter(), &sigrok_export::ExportJob::Finished);
    testing::internal::CaptureStderr();
    exporter.ExportRecording();
    auto* progress = form.findChild<QProgressDialog*>(QStringLiteral("ExportProgress"));
    ASSERT_NE(progress, nullptr);
    // The window manager's title, the program's name after it, in a bold title font.
    QFont bold = progress->font();
    bold.setBold(true);
    const QString title = progress->windowTitle() + " \u2014 " + MainForm::Caption;
    EXPECT_GE(progress->minimumWidth(), QFontMetrics(bold).horizontalAdvance(title) + 150);
    QPushButton* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(finished.wait(10000));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("cannot export"), std::string::npos) << printed;
    EXPECT_NE(printed.find("export cancelled"), std::string::npos) << printed;
    for (const QMessageBox* box : form.findChildren<QMessageBox*>()) {
        EXPECT_FALSE(box->isVisible() && box->icon() == QMessageBox::Warning)
            << box->text().toStdString();
    }
    EXPECT_FALSE(std::filesystem::exists(answer.toStdString())) << "no half of a file";
}

TEST_F(WindowActionsTest, ExportRecordingReplacesOnlyWhatTheSaveDialogAskedAbout) {
    // A name free when chosen: a file another program makes there while the export runs is
    // left as it is. Refusals speak of what the window offers, not of the command's options.
    const std::string big = folder.File("big.csv");
    {
        std::ofstream out(big);
        out << "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n";
        for (int i = 0; i < 1000000; ++i) out << i / 1000.0 << ",1,2,3,4,5,6,7,8\n";
    }
    QString asked = QString::fromStdString(big);
    host.AskOpenFile = [&](const QString&, const QString&, const QString&) { return asked; };
    answer = QString::fromStdString(folder.File("big.sr"));
    QSignalSpy finished(&exporter.Exporter(), &sigrok_export::ExportJob::Finished);
    testing::internal::CaptureStderr();
    exporter.ExportRecording();
    ASSERT_TRUE(exporter.Exporter().Running());
    std::ofstream(answer.toStdString()) << "made meanwhile";
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_NE(finished[0][1].toString(), QString()) << "the name was taken meanwhile";
    EXPECT_EQ(ReadAll(answer.toStdString()), "made meanwhile");

    // Two stretches (an unplug between): big-2.sr is there, the dialog asked about neither.
    const std::string two = folder.File("two.csv");
    std::ofstream(two) << "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n"
                          "0.000000,1,2,3,4,5,6,7,8\n0.001000,1,2,3,4,5,6,7,8\n"
                          "# 0.002000 board unplugged\n# 1.000000 board plugged in\n"
                          "1.000000,1,2,3,4,5,6,7,8\n1.001000,1,2,3,4,5,6,7,8\n";
    std::ofstream(folder.File("two-2.sr")) << "a user's file";
    asked = QString::fromStdString(two);
    answer = QString::fromStdString(folder.File("two.sr"));
    exporter.ExportRecording();
    ASSERT_TRUE(finished.wait(10000));
    const QString taken = finished[1][1].toString();
    EXPECT_TRUE(
        taken.endsWith("two-2.sr exists and was not asked about in the save dialog (move "
                       "it away or choose another name)"))
        << taken.toStdString();
    EXPECT_EQ(ReadAll(folder.File("two-2.sr")), "a user's file");
    EXPECT_FALSE(std::filesystem::exists(answer.toStdString()));

    // Past the bound: the window has no --rate nor --allow-large, and says what does.
    std::filesystem::remove(folder.File("two-2.sr"));
    exporter.ExportMaxSamples = 3;
    exporter.ExportRecording();
    ASSERT_TRUE(finished.wait(10000));
    const QString bound = finished[2][1].toString();
    EXPECT_TRUE(
        bound.endsWith("more than the 3 the window exports (pelidron --export-sr writes "
                       "them with --allow-large, or fewer with a lower --rate)"))
        << bound.toStdString();
    EXPECT_FALSE(std::filesystem::exists(answer.toStdString()));

    // The second of two files fails (its name taken once the first is whole): the box says
    // the first is whole, as the command does.
    const std::string halves = folder.File("halves.csv");
    {
        std::ofstream out(halves);
        out << "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n";
        for (int i = 0; i < 500000; ++i) out << i / 1000.0 << ",1,2,3,4,5,6,7,8\n";
        out << "# 500.000000 board unplugged\n# 600.000000 board plugged in\n";
        for (int i = 0; i < 500000; ++i) out << 600 + i / 1000.0 << ",1,2,3,4,5,6,7,8\n";
    }
    asked = QString::fromStdString(halves);
    answer = QString::fromStdString(folder.File("halves.sr"));
    exporter.ExportMaxSamples = 0;
    exporter.ExportRecording();
    while (exporter.Exporter().Running() && !std::filesystem::exists(answer.toStdString()))
        QTest::qWait(1);
    std::ofstream(folder.File("halves-2.sr")) << "made meanwhile";
    ASSERT_TRUE(finished.size() > 3 || finished.wait(20000));
    const QString second = finished[3][1].toString();
    EXPECT_TRUE(second.endsWith(QString::fromUtf8(sigrok_export::kTakenMeanwhile) +
                                " (1 file before it is whole)"))
        << second.toStdString();
    EXPECT_TRUE(form.findChildren<QMessageBox*>(QStringLiteral("ExportSummary"))
                    .last()
                    ->text()
                    .endsWith("(1 file before it is whole)"));
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace window_actions_test
