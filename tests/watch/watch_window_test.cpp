// SPDX-License-Identifier: GPL-3.0-or-later
// Watching a board in the window on the offscreen platform, against a Mosquitto of the test's
// own: the batches a logger would publish (fleet's codec) reach the window's handlers with
// exactly their levels and their source's times, offline is an unplug and online again a
// re-plug, a message that is not a batch is counted and skipped, a batch sent twice is taken
// once, a gap of sequence numbers is a gap; a recording made while watching holds the published
// rows; --watch's choice of the board from the retained statuses.
#include "window/watch_window.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "display/MainForm.h"
#include "fleet/fleet_format.h"
#include "recording/record_file.h"
#include "tests/hid/bound_library.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/watch/test_broker.h"
#include "watch/watch_target.h"
#include "window/recording_actions.h"
#include "window/status_indicator.h"
#include "window/window_host.h"

namespace window {
namespace {

constexpr int kWait = 5000;  // ms
// qWaitFor runs the Qt event loop between checks, so handlers queued to this thread get their
// turn; a plain sleep would hold them back. The condition sits in a lambda and is evaluated afresh
// each time. A timeout fails the test but does not end it.
#define EXPECT_SOON(condition) \
    EXPECT_TRUE(QTest::qWaitFor([&] { return (condition); }, kWait)) << #condition

// A whole number of seconds, so an item's offset from it can be read straight from its last
// digits.
constexpr std::int64_t kOrigin = 1767225600000000000;  // the logger's start, ns
const watch::BoardTopics kBoard{"lab", "bench1", "A1B2C3"};

// What the window's handlers hand on, in order.
struct Seen final : acquisition::ReportObserver {
    // Plug and unplug events set only the kind and leave the rest at the defaults, so two of the
    // same kind compare equal.
    struct Event {
        char kind;  // 'r' report, 'p' plugged, 'u' unplugged
        acquisition::Levels levels{};
        std::optional<std::int64_t> micros;
        std::uint64_t dropped = 0;
        // Compares dropped as well, so a gap reported where none is expected fails a test even if
        // levels and time are right.
        bool operator==(const Event&) const = default;
    };
    void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo& info) override {
        Event event{'r'};
        // The levels start at byte 1 of the report; byte 0 is not one of them.
        std::copy(report.begin() + 1, report.begin() + 1 + acquisition::kChannels,
                  event.levels.begin());
        event.micros = info.sourceMicros;
        event.dropped = info.droppedBefore;
        events.push_back(event);
    }
    void OnBoardPlugged(std::chrono::steady_clock::time_point,
                        std::optional<std::int64_t>) override {
        events.push_back({'p'});
    }
    void OnBoardUnplugged(std::chrono::steady_clock::time_point,
                          std::optional<std::int64_t>) override {
        events.push_back({'u'});
    }
    // Plugs and unplugs are in the same list, so its size would count too many.
    std::size_t Reports() const {
        return static_cast<std::size_t>(std::count_if(
            events.begin(), events.end(), [](const Event& e) { return e.kind == 'r'; }));
    }
    std::vector<Event> events;
};

// `count` reports from `first`, one a millisecond; channel A counts them, the others follow.
fleet::Batch Reports(std::uint64_t first, std::uint64_t count) {
    fleet::Batch batch{"bench1", "A1B2C3", {}};
    for (std::uint64_t n = first; n < first + count; ++n) {
        fleet::Item item;
        item.sequence = n;
        // Item 5 lies 5017000 ns after the origin, which Expected turns into 5017 microseconds.
        // The odd 17 show up a time rounded to milliseconds.
        item.nanos = kOrigin + static_cast<std::int64_t>(n) * 1000000 + 17000;
        for (int k = 0; k < acquisition::kChannels; ++k) {
            // The cast keeps the low byte: for n = 100 the third channel (k = 2) gets 302 - 256 =
            // 46. Channel A is n itself and starts over at 256.
            item.levels[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(n * (k + 1) + k);
        }
        batch.items.push_back(item);
    }
    return batch;
}

// The event Seen should hold for this item: its levels unchanged, its time in microseconds from
// kOrigin, and the number of reports missing just before it.
Seen::Event Expected(const fleet::Item& item, std::uint64_t dropped = 0) {
    return {'r', item.levels, (item.nanos - kOrigin) / 1000, dropped};
}

// The order of the members matters: the publisher needs the broker's port, the form the library
// switch, and the window the host and the switch. They are destroyed in reverse, so the window
// goes before what it refers to.
class WatchWindowTest : public ::testing::Test {
  protected:
    WatchWindowTest() {
        form.show();
        // Error texts are collected for the tests to compare.
        window.ShowError = [this](const QString&, const QString& text) { errors << text; };
        address.host = "127.0.0.1";
        address.port = broker.Port();
        // Retained, so a window that subscribes later still receives it. It carries the origin
        // that Expected subtracts, without which the times could not be compared.
        publisher.Publish(kBoard.Description(), "# origin_ns: " + std::to_string(kOrigin) + "\n",
                          true);
        host.Reports().Add(&seen);
    }
    // seen is declared after host and so destroyed before it; it has to leave the list of
    // observers while both still exist.
    ~WatchWindowTest() override { host.Reports().Remove(&seen); }

    // Returns once the broker has the batch, which says nothing about the window yet; what the
    // window makes of it needs EXPECT_SOON.
    void Publish(const fleet::Batch& batch) {
        publisher.Publish(kBoard.Reports(), fleet::Encode(batch));
    }
    const StatusIndicator& Notice() { return *host.Indicator(); }

    watch::testing::Broker broker{"watch-window"};
    watch::testing::Publisher publisher{broker.Port()};
    watch::BrokerAddress address;
    hid::testing::FakeHidLibrary boards;
    // The switch starts on the fake boards. Watching puts the session's library in their place,
    // and stopping is expected to bring &boards back.
    hid::LibrarySwitch library{&boards};
    hid::testing::BoundLibrary bound{library};
    MainForm form{library};
    WindowHost host{form};
    RecordingActions recording{host};
    WatchWindow window{host, library, boards, {}, false};
    Seen seen;
    QStringList errors;
};

TEST_F(WatchWindowTest, TheReportsArriveWithTheirLevelsAndTimesAndOfflineIsAnUnplug) {
    publisher.Publish(kBoard.Status(), "online", true);
    // An empty string is success. This is an ASSERT because the lines below go through Session().
    ASSERT_EQ(window.Watch(address, kBoard), QString());
    EXPECT_EQ(library.Chosen(), &window.Session()->Library());
    // Batches are not retained: one published before the window has subscribed would never reach
    // it.
    EXPECT_SOON(window.Session()->Board().Status().connected);
    EXPECT_SOON(!seen.events.empty() && seen.events.back().kind == 'p');

    std::vector<Seen::Event> expected;
    // The three batches number their reports 0 to 299 without a break, so each one is expected
    // with nothing dropped before it.
    for (std::uint64_t first : {0, 100, 200}) {
        const fleet::Batch batch = Reports(first, 100);
        Publish(batch);
        for (const fleet::Item& item : batch.items) expected.push_back(Expected(item));
    }
    EXPECT_SOON(seen.Reports() == expected.size());
    std::vector<Seen::Event> reports;
    // Only the reports are compared here, in the order they came; the plug before them was checked
    // above.
    for (const Seen::Event& event : seen.events) {
        if (event.kind == 'r') reports.push_back(event);
    }
    EXPECT_EQ(reports, expected);
    // Index 1 of the form's levels belongs to channel A, which is levels[0]. The last report is
    // number 299, so both should be 299 - 256 = 43.
    EXPECT_EQ(int(form.ChannelLevel[1]), expected.back().levels[0]);
    window.Refresh();
    EXPECT_EQ(Notice().FirstLine(), QStringLiteral("WATCH bench1/A1B2C3"));

    // The logger's will: an unplug; online again: a re-plug, and its reports count from 0.
    publisher.Publish(kBoard.Status(), "offline", true);
    EXPECT_SOON(seen.events.back().kind == 'u');
    window.Refresh();
    EXPECT_TRUE(Notice().FirstLine().startsWith(QStringLiteral("OFFLINE bench1/")));
    EXPECT_TRUE(Notice().toolTip().contains(QStringLiteral("offline")));
    publisher.Publish(kBoard.Status(), "online", true);
    EXPECT_SOON(seen.events.back().kind == 'p');
    // Numbers 0 to 4 were already used before the unplug, yet they must arrive as new reports with
    // no gap. Without an unplug in between, numbers seen before count as repeats, as the next test
    // shows.
    const fleet::Batch again = Reports(0, 5);
    Publish(again);
    EXPECT_SOON(seen.events.back() == Expected(again.items.back()));
    window.Refresh();
    EXPECT_EQ(Notice().FirstLine(), QStringLiteral("WATCH bench1/A1B2C3"));
}

// Ten good reports, then messages that must add none, then three more after a gap: 13 reports in
// the end.
TEST_F(WatchWindowTest, GarbageIsSkippedARepeatIsTakenOnceAndAGapIsAGap) {
    publisher.Publish(kBoard.Status(), "online", true);
    ASSERT_EQ(window.Watch(address, kBoard), QString());
    EXPECT_SOON(window.Session()->Board().Status().connected);
    const fleet::Batch first = Reports(0, 10);
    Publish(first);
    EXPECT_SOON(seen.Reports() == 10);
    // The first payload needs its length of 10 because it contains zero bytes. The second looks
    // like a line of the batch format, but its level of 256 is one more than a std::uint8_t holds.
    // The third is merely long.
    const std::string garbage[] = {
        std::string("\x89PNG\r\n\x1a\n\0\0", 10),
        "pelidron,host=bench1,board=A1B2C3 seq=10i,a=256i 1767225600010017000\n",
        std::string(100000, 'x'),
    };
    for (const std::string& payload : garbage) publisher.Publish(kBoard.Reports(), payload);
    publisher.Publish(kBoard.Reports(), "");  // a batch of nothing
    publisher.Publish(kBoard.Status(), "maybe", true);
    Publish(first);  // QoS 1's repeat after a lost acknowledgement
    // Reports 10 to 14 never came: the next one says 5 are missing before it.
    const fleet::Batch later = Reports(15, 3);
    Publish(later);
    // The last batch follows the garbage and the repeat on the same topic, so once its three
    // reports are in, those have been dealt with. The total stays at 10 + 3 because the repeat
    // adds nothing.
    EXPECT_SOON(seen.Reports() == 13);
    EXPECT_EQ(seen.events.back(), Expected(later.items.back()));
    // Third from the end is report 15, the first after the gap. The last one seen before it was 9,
    // so 15 - 9 - 1 = 5 are missing. The gap is charged to this report alone; the last report,
    // checked above, carries 0.
    EXPECT_EQ(seen.events[seen.events.size() - 3], Expected(later.items.front(), 5));
    const watch::RemoteBoard::Counts counts = window.Session()->Board().Status();
    // Five odd messages went out and four count as bad: the three of garbage and one of the two
    // after them. The notice's second line must show the same 4.
    EXPECT_EQ(counts.badPayloads, std::size(garbage) + 1);
    // Counted by report, not by message: the one repeated batch held ten.
    EXPECT_EQ(counts.repeated, 10u);
    EXPECT_EQ(counts.reports, 13u);
    window.Refresh();
    EXPECT_TRUE(Notice().SecondLine().contains(QStringLiteral("4 bad")))
        << Notice().SecondLine().toStdString();
}

TEST_F(WatchWindowTest, ARecordingWhileWatchingHoldsThePublishedRows) {
    publisher.Publish(kBoard.Status(), "online", true);
    ASSERT_EQ(window.Watch(address, kBoard), QString());
    EXPECT_SOON(window.Session()->Board().Status().connected);
    // Waits until the board's plug has come through, so that the recording starts on a board
    // already there.
    EXPECT_SOON(!seen.events.empty());
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("watch-recording-" + std::to_string(getpid()) + ".csv");
    // A negative descriptor means the file could not be opened, with the reason in error.
    const recording::OpenedFile file = recording::OpenRecordFile(path.string(), true);
    ASSERT_GE(file.fd, 0) << file.error;
    ASSERT_TRUE(recording.StartRecording(file.fd, QString::fromStdString(path.string())));
    std::string expected;
    // Two batches of 1000 at once, as a logger's backlog goes out once its broker is back: more
    // than the replayed board's socket holds.
    for (std::uint64_t first : {0, 1000}) {
        fleet::Batch batch = Reports(first, 1000);
        Publish(batch);
        for (const fleet::Item& item : batch.items) {
            const recording::Entry entry = fleet::ToEntry(item, kOrigin);
            char row[128];
            // Seconds, then the remainder padded to six digits: 1005017 microseconds become
            // 1.005017. Unpadded, the remainder 5017 would read as 1.5017.
            int n = std::snprintf(row, sizeof row, "%lld.%06lld",
                                  static_cast<long long>(entry.micros / 1000000),
                                  static_cast<long long>(entry.micros % 1000000));
            for (std::uint8_t level : entry.levels)
                n += std::snprintf(row + n, sizeof row - n, ",%d", level);
            expected += std::string(row) + "\n";
        }
    }
    EXPECT_SOON(seen.Reports() == 2000) << seen.Reports();
    recording.StopRecording();
    recording.Recorder().Finish();  // written and closed
    std::ifstream in(path);
    std::string line;
    std::string rows;
    bool body = false;
    // Rows count only after the column header, and lines starting with # are left out there too,
    // so the comparison covers data alone.
    while (std::getline(in, line)) {
        if (line.starts_with("time_s,")) {
            body = true;
        } else if (body && !line.starts_with("#")) {
            rows += line + "\n";
        }
    }
    EXPECT_EQ(rows, expected);
    std::filesystem::remove(path);
}

TEST_F(WatchWindowTest, TheMenuListsTheBoardsAndStopGoesBackToTheBoards) {
    // Both statuses are retained, so they can still be listed by a window that asks later.
    publisher.Publish("lab/bench1/A1B2C3/status", "online", true);
    publisher.Publish("lab/bench2/_dev_hidraw3/status", "offline", true);
    QStringList listed;
    window.AskUrl = [&](const QString&) -> std::optional<QString> {
        return QStringLiteral("mqtt://127.0.0.1:%1/lab").arg(broker.Port());
    };
    // Keeps the names offered and picks the first, which is the board kBoard describes.
    window.AskBoard = [&](const QStringList& names) -> std::optional<int> {
        listed = names;
        return 0;
    };
    QMenu& menu = host.Menu();
    // The menu is not opened here, so the signal Qt sends just before showing one is emitted by
    // hand, and the visible entries are read after it.
    emit menu.aboutToShow();
    QStringList shown;
    for (QAction* action : menu.actions()) {
        if (action->isVisible()) shown << action->text();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("&Watch a board…")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Stop watchin&g")));
    window.WatchBoard();
    EXPECT_EQ(errors, QStringList());
    // The offline board is offered as well, each name with its state.
    EXPECT_EQ(listed, QStringList({QStringLiteral("bench1/A1B2C3 (online)"),
                                   QStringLiteral("bench2/_dev_hidraw3 (offline)")}));
    ASSERT_TRUE(window.Watching());
    EXPECT_EQ(window.Session()->Topics(), kBoard);
    window.StopWatching();
    EXPECT_FALSE(window.Watching());
    // Stopping must hand the form back to the library it had before the watch, not just end the
    // session.
    EXPECT_EQ(library.Chosen(), &boards);
    EXPECT_EQ(host.Indicator()->FirstLine().contains(QStringLiteral("WATCH")), false);

    // A broker that is not there: told, and the window reads what it read.
    window.AskUrl = [&](const QString&) -> std::optional<QString> {
        // FreeLoopbackPort has closed its socket by the time it returns, so nobody answers at that
        // port.
        return QStringLiteral("mqtt://127.0.0.1:%1/lab").arg(watch::testing::FreeLoopbackPort());
    };
    window.WatchBoard();
    ASSERT_EQ(errors.size(), 1);
    // Only the beginning is compared, since the port at the end differs from run to run.
    EXPECT_TRUE(
        errors[0].startsWith(QStringLiteral("cannot list the boards: no answer from the "
                                            "broker at 127.0.0.1:")))
        << errors[0].toStdString();
    EXPECT_EQ(library.Chosen(), &boards);
}

// --watch's choice of a board from what the broker's retained statuses say.
TEST(ChooseBoardTest, OneOnlineBoardUnderAPrefixOrTheBoardNamed) {
    watch::testing::Broker broker{"watch-choose"};
    watch::testing::Publisher publisher{broker.Port()};
    publisher.Publish("lab/bench1/A1/status", "online", true);
    publisher.Publish("lab/bench2/B2/status", "offline", true);
    publisher.Publish("two/m1/X/status", "online", true);
    publisher.Publish("two/m2/Y/status", "online", true);
    // A retained payload that is neither online nor offline does not make a board: junk must give
    // the same kind of error as empty, where nothing was published at all.
    publisher.Publish("junk/m1/X/status", "not a status", true);
    const std::string base = "mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/";
    struct Case {
        std::string path;
        std::string board;  // chosen, or empty
        std::string error;  // else
    };
    // An offline board does not compete when only a prefix is given: lab has two boards but one
    // online, so that one is chosen. Under two both are online and the choice is refused, unless
    // the path names the board.
    const Case cases[] = {
        {"lab", "bench1/A1", ""},
        {"lab/bench2/B2", "bench2/B2", ""},  // offline: watched, it may come back
        {"two", "",
         "--watch: 2 boards online under two; name one as two/MACHINE/BOARD: "
         "m1/X (online), m2/Y (online)"},
        {"two/m2/Y", "m2/Y", ""},
        {"lab/bench3/C3", "",
         "--watch: no board bench3/C3 under lab; the boards there: "
         "bench1/A1 (online), bench2/B2 (offline)"},
        {"junk", "", "--watch: no board has published a status under junk"},
        {"empty", "", "--watch: no board has published a status under empty"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto target = watch::ParseWatchUrl(base + c.path, false, error);
        // Each path must parse, including those that end in an error; the refusals expected here
        // come from ChooseBoard.
        ASSERT_TRUE(target) << error;
        const auto board = watch::ChooseBoard(*target, target->address, error);
        EXPECT_EQ(board ? board->Name() : "", c.board) << c.path;
        // The error text is compared only when no board was chosen.
        EXPECT_EQ(board ? "" : error, c.error) << c.path;
    }
}

// The data rows of a recording, without its head and comment lines. A file that cannot be read
// gives an empty string, so comparing two results proves something only if one is known to hold
// rows.
std::string Rows(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::string rows;
    bool body = false;
    while (std::getline(in, line)) {
        if (line.starts_with("time_s,")) {
            body = true;
        } else if (body && !line.starts_with("#")) {
            rows += line + "\n";
        }
    }
    return rows;
}

// The logger replaying a recording and publishing it, the window watching it and recording: the
// window's file holds the rows of the logger's file, which are the recording's.
TEST_F(WatchWindowTest, ARecordingWhileWatchingTheLoggerHoldsTheLoggerFileRows) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("watch-logger-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string text = "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n";
    for (int n = 0; n < 1500; ++n) {  // 1.5 s at 1000 a second
        char row[96];
        // Row 1499 starts with 2.499250 and row 0 with 1.000250. The first two levels are n % 256
        // and n / 256, so together they identify the row, and a lost or swapped one shows.
        std::snprintf(row, sizeof row, "%d.%06d,%d,%d,%d,%d,%d,%d,%d,%d\n", 1 + n / 1000,
                      (n % 1000) * 1000 + 250, n % 256, n / 256, (n * 7) % 256, 255 - n % 256, 0,
                      128, n % 2 * 255, (n * 31) % 256);
        text += row;
    }
    std::ofstream(folder / "bench.csv") << text;
    char host[256] = {};
    // One byte less than the array, which is zeroed, so the name is terminated even if it is cut.
    gethostname(host, sizeof host - 1);
    // Must match the topics the logger publishes under: lab from its URL, the machine from the
    // host name, and the replayed file's name as the board.
    const watch::BoardTopics board{"lab", fleet::TopicLevel(host), "bench.csv"};
    // The watch begins before the logger is started, so none of its batches can go out before the
    // window listens.
    ASSERT_EQ(window.Watch(address, board), QString());
    EXPECT_SOON(window.Session()->Board().Status().connected);
    const pid_t logger = fork();
    if (logger == 0) {
        const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/lab";
        const std::string in = (folder / "bench.csv").string();
        const std::string out = (folder / "logged.csv").string();
        execl(PELIDRON_LOGGER, PELIDRON_LOGGER, "--replay", in.c_str(), "--publish", url.c_str(),
              "-o", out.c_str(), static_cast<char*>(nullptr));
        // If the logger cannot be run, 127 fails the check of the exit status below.
        _exit(127);
    }
    ASSERT_GT(logger, 0);
    // The recording starts once the logger's description has said when its times count from
    // (its rows are due a second after its start).
    EXPECT_SOON(!window.Session()->Board().Status().started.empty());
    window.Refresh();
    const std::filesystem::path watched = folder / "watched.csv";
    const recording::OpenedFile file = recording::OpenRecordFile(watched.string(), true);
    ASSERT_GE(file.fd, 0) << file.error;
    ASSERT_TRUE(recording.StartRecording(file.fd, QString::fromStdString(watched.string())));

    // The replay's end is the board's unplug.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return seen.Reports() == 1500 && seen.events.back().kind == 'u'; }, 10000))
        << seen.Reports();
    // The logger is expected to catch the signal and leave with 0; dying of it would make
    // WIFEXITED false. Waiting for its end also means that logged.csv is no longer being written
    // when it is read below.
    kill(logger, SIGTERM);
    int status = 0;
    waitpid(logger, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    recording.StopRecording();
    recording.Recorder().Finish();
    const std::string logged = Rows(folder / "logged.csv");
    // Rules out that the comparisons below hold merely because the files are empty.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1500);
    EXPECT_EQ(Rows(watched), logged);
    EXPECT_EQ(logged, Rows(folder / "bench.csv"));
    // Its head says whose reports and from when its times count: the logger's start.
    const auto head = [](const std::filesystem::path& path, const std::string& start) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(start)) return line;
        }
        return std::string();
    };
    EXPECT_EQ(head(watched, "# replay of: "), "# replay of: " + board.Name() + " (watched)");
    EXPECT_EQ(head(watched, "# time_s: "),
              "# time_s: seconds since the start, the replayed file's own times");
    const std::string started = window.Session()->Board().Status().started;
    // Without this, an empty start time would match a head line that has nothing after its label.
    EXPECT_FALSE(started.empty());
    EXPECT_EQ(head(watched, "# started: "), "# started: " + started);
    std::filesystem::remove_all(folder);
}

// pelidron --watch with a prefix under which two boards are online: one line naming them, 2.
TEST(WatchProgramTest, APrefixOfTwoOnlineBoardsIsOneLineListingThemAndStatusTwo) {
    watch::testing::Broker broker{"watch-program"};
    watch::testing::Publisher publisher{broker.Port()};
    publisher.Publish("lab/m1/X/status", "online", true);
    publisher.Publish("lab/m2/Y/status", "online", true);
    // popen's pipe carries only standard output, so 2>&1 is needed to catch a message written to
    // standard error.
    const std::string command = std::string(PELIDRON_PROGRAM) + " -platform offscreen --watch " +
                                "mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/lab 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // pclose waits for the program and returns its wait status, from which WEXITSTATUS takes the
    // exit code.
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // The whole output is compared, so one extra line of any kind fails. The text is what
    // ChooseBoard reports, with the program's name in front and a newline after it.
    EXPECT_EQ(out,
              "pelidron: --watch: 2 boards online under lab; name one as lab/MACHINE/BOARD: m1/X "
              "(online), m2/Y (online)\n");
}

}  // namespace
}  // namespace window
