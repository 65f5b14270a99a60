// SPDX-License-Identifier: GPL-3.0-or-later
// The replay's pace against a made-up clock: the clock's due times, and the player's plugs,
// reports and unplugs at their times through pauses, speed changes, seeks, steps, the end and
// the loop.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "replay/recording_index.h"
#include "replay/replay_clock.h"
#include "replay/replay_player.h"
#include "tests/replay/replay_files.h"

namespace replay {
namespace {

using acquisition::Levels;
using recording::kTimeLimitMicros;
using recording::RecordingFile;

using namespace std::chrono_literals;
using testing::FileWith;
using testing::kHead;
using TimePoint = ReplayClock::TimePoint;

// Moments are microseconds after this.
const TimePoint kT0 = TimePoint{} + 1000s;

TimePoint At(std::int64_t micros) {
    return kT0 + std::chrono::microseconds(micros);
}

std::int64_t MicrosOf(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t - kT0).count();
}

TEST(ReplayClock, DueTimesComeFromOneAnchorAtEverySpeed) {
    struct Case {
        int exponent;
        std::int64_t dueAfterOneSecondOfFile;  // microseconds
    };
    const Case cases[] = {{-2, 4000000}, {-1, 2000000}, {0, 1000000}, {1, 500000},
                          {2, 250000},   {3, 125000},   {4, 62500},   {5, 62500},  // clamped
                          {-3, 4000000}};
    for (const Case& c : cases) {
        ReplayClock clock;
        clock.Start(At(0), 7000000, c.exponent);
        EXPECT_EQ(MicrosOf(clock.DueAt(8000000)), c.dueAfterOneSecondOfFile) << c.exponent;
        // An hour of reports one millisecond apart: the last is due exactly an hour (divided
        // by the speed) after the first, not a sum of rounded steps.
        EXPECT_EQ(MicrosOf(clock.DueAt(7000000 + 3600000000LL)), 3600 * c.dueAfterOneSecondOfFile)
            << c.exponent;
        EXPECT_EQ(clock.FileMicrosAt(At(c.dueAfterOneSecondOfFile)), 8000000) << c.exponent;
    }
}

TEST(ReplayClock, PauseStopsTheFileSpeedAndJumpsKeepTheirPlace) {
    ReplayClock clock;
    clock.Start(At(0), 0, 0);
    clock.Pause(At(300000));
    EXPECT_TRUE(clock.Paused());
    EXPECT_EQ(clock.DueAt(400000), TimePoint::max());
    EXPECT_EQ(clock.FileMicrosAt(At(5000000)), 300000);  // stands still
    clock.Resume(At(2000000));
    EXPECT_EQ(MicrosOf(clock.DueAt(400000)), 2100000);  // the pause is added, nothing else

    clock.SetSpeed(At(2100000), 2);  // x4 from file time 400 ms
    EXPECT_EQ(clock.FileMicrosAt(At(2100000)), 400000);
    EXPECT_EQ(MicrosOf(clock.DueAt(1400000)), 2350000);

    clock.JumpTo(At(3000000), 10000000);
    EXPECT_EQ(MicrosOf(clock.DueAt(11000000)), 3250000);
    clock.Pause(At(3000000));
    clock.JumpTo(At(4000000), 20000000);  // a seek while paused stays paused
    EXPECT_TRUE(clock.Paused());
    EXPECT_EQ(clock.FileMicrosAt(At(9000000)), 20000000);
}

// The replayed board as the player drives it: what happened, when.
struct Event {
    enum class Kind { Plug, Unplug, Report } kind;
    std::int64_t at;  // microseconds after kT0
    int id = 0;       // a report's level A, which names the row in the files below
    std::uint64_t missing = 0;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
    const char* kinds[] = {"plug", "unplug", "report"};
    return out << kinds[static_cast<int>(e.kind)] << "@" << e.at << " id " << e.id << " missing "
               << e.missing;
}

Event Plug(std::int64_t at) {
    return {Event::Kind::Plug, at};
}
Event Unplug(std::int64_t at) {
    return {Event::Kind::Unplug, at};
}
Event Report(std::int64_t at, int id, std::uint64_t missing = 0) {
    return {Event::Kind::Report, at, id, missing};
}

class FakeBoard final : public BoardSink {
  public:
    void Plug(std::int64_t) override { events.push_back({Event::Kind::Plug, now}); }
    void Unplug(std::int64_t) override { events.push_back({Event::Kind::Unplug, now}); }
    bool Send(const Levels& levels, std::uint64_t missing, std::int64_t fileMicros,
              std::optional<hid::SourceJump> jump) override {
        events.push_back({Event::Kind::Report, now, levels[0], missing});
        times.push_back(fileMicros);
        jumps.push_back(jump);
        return takes;
    }
    std::vector<std::int64_t> times;                    // of each report sent
    std::vector<std::optional<hid::SourceJump>> jumps;  // before each report sent
    std::vector<Event> events;
    std::int64_t now = -1;
    bool takes = true;
};

// A board plugged in at 0.1 s, two rows, unplugged for 1.5 s with a gap marked after the
// re-plug, a bad line, a note, then two rows ten seconds on.
const std::string kBody =
    "# 0.100000 board plugged in\n"
    "1.000000,1,0,0,0,0,0,0,0\n"
    "1.010000,2,0,0,0,0,0,0,0\n"
    "# 1.500000 board unplugged\n"
    "# 3.000000 board plugged in\n"
    "# 3.000500 2 reports missing here: the HID library's queue was full\n"
    "3.001000,3,0,0,0,0,0,0,0\n"
    "3.0015,300,0,0,0,0,0,0,0\n"  // line 13
    "3.002000,4,0,0,0,0,0,0,0\n"
    "# 3.500000 possible loss: nothing for 9.5 s\n"
    "13.000000,5,0,0,0,0,0,0,0\n"
    "14.000000,6,0,0,0,0,0,0,0\n";

class ReplayPlayerTest : public ::testing::Test {
  protected:
    void Make(ReplayOptions options, bool indexed = true, const std::string& body = kBody) {
        player_.reset();
        index_ = std::make_unique<RecordingIndex>();
        file_ = std::make_unique<RecordingFile>(FileWith(kHead + body));
        ASSERT_TRUE(file_->Ok());
        if (indexed) {
            std::atomic<bool> stop{false};
            BuildIndex(*file_, *index_, stop);
        }
        player_ = std::make_unique<ReplayPlayer>(
            *file_, *index_, board_, options,
            [this](const std::string& line) { told_.push_back(line); });
    }

    // Runs the player as its thread would, the clock jumping to each due time, up to `until`.
    void RunTo(std::int64_t until) {
        for (;;) {
            board_.now = now_;
            const TimePoint next = player_->Run(At(now_));
            if (next == At(now_)) continue;
            if (next == TimePoint::max() || MicrosOf(next) > until) break;
            // Up to the next microsecond: at x16 a due time can fall between two.
            now_ = std::chrono::ceil<std::chrono::microseconds>(next - kT0).count();
        }
        now_ = until;
        board_.now = now_;
    }

    void Apply(ReplayCommand::Kind kind, std::int64_t micros = 0) {
        board_.now = now_;
        player_->Apply({kind, micros}, At(now_));
    }

    std::vector<Event> Take() {
        std::vector<Event> events;
        events.swap(board_.events);
        return events;
    }

    std::unique_ptr<RecordingFile> file_;
    std::unique_ptr<RecordingIndex> index_;
    FakeBoard board_;
    std::unique_ptr<ReplayPlayer> player_;
    std::vector<std::string> told_;
    std::int64_t now_ = 0;
};

TEST_F(ReplayPlayerTest, AtItsOwnPaceFromTheFirstRowToTheEnd) {
    Make({});
    EXPECT_EQ(Take(), std::vector<Event>{Plug(-1)});  // there before anything plays
    RunTo(100000000);
    EXPECT_TRUE(Take().empty());  // nothing before Begin
    now_ = 0;
    player_->Begin(At(0));
    RunTo(100000000);
    const std::vector<Event> expected = {
        Report(0, 1),        Report(10000, 2),      Unplug(500000),
        Plug(2000000),       Report(2001000, 3, 2), Report(2002000, 4),
        Report(12000000, 5), Report(13000000, 6),   Unplug(13000000),
    };
    EXPECT_EQ(Take(), expected);
    EXPECT_EQ(told_, std::vector<std::string>{"line 13: A is over 255; skipped"});
    const ReplayStatus status = player_->Status();
    EXPECT_TRUE(status.ended);
    EXPECT_TRUE(status.lengthKnown);
    EXPECT_EQ(status.lengthMicros, 13000000);
    EXPECT_EQ(status.PositionAt(At(now_)), 13000000);
    EXPECT_EQ(status.badLines, 1u);
    EXPECT_EQ(status.missingSent, 2u);
}

// A trigger's mark (recording/csv_format.h) is a note to the replay: it plays the same.
TEST_F(ReplayPlayerTest, ATriggersMarkPlaysAsNothing) {
    std::string body = kBody;
    const std::string after = "3.002000,4,0,0,0,0,0,0,0\n";
    body.insert(body.find(after) + after.size(), "# 3.001500 trigger on A rising through 3.500\n");
    body += "# 14.000000 trigger on A falling through 255.000\n";
    Make({}, true, body);
    Take();
    player_->Begin(At(0));
    RunTo(100000000);
    const std::vector<Event> expected = {
        Report(0, 1),        Report(10000, 2),      Unplug(500000),
        Plug(2000000),       Report(2001000, 3, 2), Report(2002000, 4),
        Report(12000000, 5), Report(13000000, 6),   Unplug(13000000),
    };
    EXPECT_EQ(Take(), expected);
    EXPECT_EQ(told_, std::vector<std::string>{"line 13: A is over 255; skipped"});
    EXPECT_EQ(player_->Status().badLines, 1u);
}

TEST_F(ReplayPlayerTest, OnTheFileOwnTimeTheMarksBeforeTheFirstRowPlayToo) {
    Make({.fileTimeZero = true}, true,
         "# 0.050000 board unplugged\n# 0.100000 board plugged in\n" + kBody);
    EXPECT_EQ(Take(), std::vector<Event>{Plug(-1)});  // there before anything plays
    player_->Begin(At(0));
    RunTo(1400000);
    // kBody's own plug mark finds the board there already.
    EXPECT_EQ(Take(), (std::vector<Event>{Unplug(50000), Plug(100000), Report(1000000, 1),
                                          Report(1010000, 2)}));
    EXPECT_EQ(player_->Status().PositionAt(At(1400000)), 400000);  // from the first row
}

TEST_F(ReplayPlayerTest, SpeedPauseAndResume) {
    Make({.speedExponent = 1});
    Take();
    player_->Begin(At(0));
    RunTo(6000);
    EXPECT_EQ(Take(), (std::vector<Event>{Report(0, 1), Report(5000, 2)}));
    Apply(ReplayCommand::Kind::Pause);  // at file time 1.012
    RunTo(60000000);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(player_->Status().PositionAt(At(60000000)), 12000);
    Apply(ReplayCommand::Kind::Pause);   // again: nothing changes
    Apply(ReplayCommand::Kind::Resume);  // at 60 s
    Apply(ReplayCommand::Kind::Slower);  // x1 from file time 1.012
    RunTo(60488000 + 1);
    EXPECT_EQ(Take(), std::vector<Event>{Unplug(60488000)});
    Apply(ReplayCommand::Kind::Slower);  // x1/2 from 1.500001
    RunTo(70000000);
    EXPECT_EQ(Take(),
              (std::vector<Event>{Plug(60488001 + 2999998), Report(60488001 + 3001998, 3, 2),
                                  Report(60488001 + 3003998, 4)}));
}

TEST_F(ReplayPlayerTest, SeeksLandWhereTheFileIsThenWithOrWithoutTheIndex) {
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "with the index" : "before the index");
        board_.events.clear();
        told_.clear();
        now_ = 0;
        Make({}, indexed);
        Take();
        player_->Begin(At(0));
        RunTo(20000);  // file time 1.02
        Take();
        // 10 s on is 11.02 s of the file: the board is plugged in there (a seek is no re-plug),
        // the next row is 13.
        Apply(ReplayCommand::Kind::SeekBy, 10000000);
        RunTo(20000 + 1980000);
        EXPECT_EQ(Take(), std::vector<Event>{Report(20000 + 1980000, 5)});
        // Back 10 s from 13.0 is 3.0: the plug mark; the board is unplugged just before it.
        Apply(ReplayCommand::Kind::SeekBy, -10000000);
        RunTo(2000000 + 2000);
        EXPECT_EQ(Take(),
                  (std::vector<Event>{Unplug(2000000), Plug(2000000), Report(2000000 + 1000, 3, 2),
                                      Report(2000000 + 2000, 4)}));
        // To 2.0 s of the file: unplugged there until the plug at 3.0.
        Apply(ReplayCommand::Kind::SeekToStart);
        Apply(ReplayCommand::Kind::SeekBy, 1000000);
        RunTo(2002000 + 1000000);
        EXPECT_EQ(Take(), (std::vector<Event>{Unplug(2002000), Plug(3002000)}));
        // Past the end stops at the last row.
        Apply(ReplayCommand::Kind::SeekBy, 60000000);
        RunTo(5000000);
        EXPECT_EQ(Take(), (std::vector<Event>{Report(3002000, 6), Unplug(3002000)}));
        EXPECT_TRUE(player_->Status().ended);
        // From the end back to the start plays again.
        Apply(ReplayCommand::Kind::SeekToStart);
        RunTo(5000000);
        EXPECT_EQ(Take(), (std::vector<Event>{Plug(5000000), Report(5000000, 1)}));
        // The bad line was met three times and told once.
        EXPECT_EQ(told_.size(), 1u);
        EXPECT_EQ(player_->Status().badLines, 1u);
    }
}

TEST_F(ReplayPlayerTest, StepsWhilePausedHandOverOneReportEachWay) {
    Make({});
    Take();
    player_->Begin(At(0));
    Apply(ReplayCommand::Kind::Pause);
    RunTo(1000000);
    EXPECT_TRUE(Take().empty());
    const std::pair<ReplayCommand::Kind, std::vector<Event>> steps[] = {
        {ReplayCommand::Kind::StepForward, {Report(1000000, 1)}},
        {ReplayCommand::Kind::StepForward, {Report(1000000, 2)}},
        // The marks on the way are played with the step.
        {ReplayCommand::Kind::StepForward, {Unplug(1000000), Plug(1000000), Report(1000000, 3, 2)}},
        {ReplayCommand::Kind::StepBack, {Report(1000000, 2)}},
        {ReplayCommand::Kind::StepBack, {Report(1000000, 1)}},
        {ReplayCommand::Kind::StepBack, {}},  // the first row has none before it
        {ReplayCommand::Kind::StepForward, {Report(1000000, 2)}},
    };
    for (const auto& [kind, events] : steps) {
        Apply(kind);
        EXPECT_EQ(Take(), events);
    }
    EXPECT_EQ(player_->Status().PositionAt(At(1000000)), 10000);
    // Running, steps do nothing; the replay goes on from the row after the last step.
    Apply(ReplayCommand::Kind::Resume);
    Apply(ReplayCommand::Kind::StepForward);
    RunTo(1000000 + 490000);
    EXPECT_EQ(Take(), std::vector<Event>{Unplug(1000000 + 490000)});
}

TEST_F(ReplayPlayerTest, TheLoopUnplugsThenStartsAgainAndReportsNobodyTakesAreCounted) {
    Make({.loop = true});
    Take();
    board_.takes = false;
    player_->Begin(At(0));
    RunTo(13000000 + 500000);
    std::vector<Event> events = Take();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<Event>(events.end() - 3, events.end()),
              (std::vector<Event>{Unplug(13000000), Plug(13500000), Report(13500000, 1)}));
    EXPECT_FALSE(player_->Status().ended);
    RunTo(13500000 + 2100000);  // past the bad line again
    const ReplayStatus status = player_->Status();
    EXPECT_EQ(status.notTaken, 6u + 4u);
    EXPECT_EQ(status.missingSent, 0u);  // the gap went with a report nobody took
    EXPECT_EQ(told_.size(), 1u);        // not again on the second pass
}

TEST_F(ReplayPlayerTest, EachReportCarriesItsFileTimeAndAJumpSaysFromWhereToWhere) {
    using Jump = std::optional<hid::SourceJump>;
    Make({.speedExponent = 4, .loop = true});
    player_->Begin(At(0));
    RunTo(1000);  // x16: rows 1 and 2, file time 1.016
    Apply(ReplayCommand::Kind::Pause);
    RunTo(5000000);
    Apply(ReplayCommand::Kind::Resume);  // a pause is no jump
    RunTo(5093812);                      // 1.500992 s of the file later: 2.516992
    Apply(ReplayCommand::Kind::SeekBy, 10000000);
    RunTo(5124062);  // row 5 (13.0) came; the file's clock is at 13.000992
    Apply(ReplayCommand::Kind::Pause);
    Apply(ReplayCommand::Kind::StepBack);  // to the row before it, 4 (3.002)
    Apply(ReplayCommand::Kind::Resume);
    RunTo(6000000);  // rows 5 and 6, the end, and the loop's next pass from row 1
    const std::vector<std::int64_t> times = {1000000,  1010000,  13000000, 3002000,
                                             13000000, 14000000, 1000000};
    const std::vector<Jump> jumps = {
        {},
        {},
        hid::SourceJump{2516992, 12516992},
        hid::SourceJump{13000992, 3002000},
        {},
        {},
        hid::SourceJump{14000000 + ReplayPlayer::kLoopGapMicros, 1000000}};
    ASSERT_GE(board_.times.size(), times.size());
    EXPECT_EQ(std::vector<std::int64_t>(board_.times.begin(), board_.times.begin() + 7), times);
    EXPECT_EQ(std::vector<Jump>(board_.jumps.begin(), board_.jumps.begin() + 7), jumps);
}

// A recording of a replay that was seeked plays at its pace: the jump is due where it was
// made, the rows after it go on from where it went, and it is handed on as a jump.
TEST_F(ReplayPlayerTest, AJumpInTheFileIsPlayedAsOne) {
    Make({}, true,
         "1.000000,1,0,0,0,0,0,0,0\n1.010000,2,0,0,0,0,0,0,0\n"
         "# 1.020000 replay jumped from here to 0.500000\n"
         "0.500000,3,0,0,0,0,0,0,0\n0.510000,4,0,0,0,0,0,0,0\n");
    Take();
    player_->Begin(At(0));
    RunTo(1000000);
    EXPECT_EQ(Take(), (std::vector<Event>{Report(0, 1), Report(10000, 2), Report(20000, 3),
                                          Report(30000, 4), Unplug(30000)}));
    EXPECT_EQ(board_.times, (std::vector<std::int64_t>{1000000, 1010000, 500000, 510000}));
    EXPECT_EQ(board_.jumps[2], (std::optional<hid::SourceJump>(hid::SourceJump{1020000, 500000})));
    EXPECT_TRUE(told_.empty());
}

TEST_F(ReplayPlayerTest, AFileWithoutRowsEndsAndDoesNotSpinEvenWithLoop) {
    Make({.loop = true}, true, "# 1.0 board unplugged\nnonsense\n");
    EXPECT_EQ(Take(), std::vector<Event>{Plug(-1)});
    player_->Begin(At(0));
    EXPECT_EQ(player_->Run(At(0)), TimePoint::max());
    EXPECT_EQ(Take(), std::vector<Event>{Unplug(-1)});
    EXPECT_TRUE(player_->Status().ended);
    EXPECT_FALSE(player_->Status().hasRows);
    EXPECT_EQ(told_, std::vector<std::string>{
                         "line 7: 1 field, where a row has 9 (time_s and A to H); skipped"});
}

// Far-future times and one wild time among the rows: the rows around them play at their
// times, the others are told and passed over, and the seek index counts the same.
TEST_F(ReplayPlayerTest, TimesOutOfRangeAndAnOutlierAreBadRowsNotWaitsOrBursts) {
    auto rows = [](std::int64_t fromMicros, int count, int firstId) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            const std::int64_t micros = fromMicros + i * 2000;
            text += std::to_string(micros / 1000000) + "." +
                    std::to_string(1000000 + micros % 1000000).substr(1) + "," +
                    std::to_string((firstId + i) % 256) + ",0,0,0,0,0,0,0\n";
        }
        return text;
    };
    struct Case {
        const char* name;
        int speedExponent;
        std::string body;
        int played;  // rows from 0 s, 2 ms apart
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"rows at 10^10 s",
         0,
         rows(0, 500, 0) + "10000000000.0,7,0,0,0,0,0,0,0\n" + "10000000000.002,7,0,0,0,0,0,0,0\n",
         500,
         {"line 506: its time is beyond 1000000000 s either way (31 years); skipped",
          "line 507: its time is beyond 1000000000 s either way (31 years); skipped"}},
        {"73 years on at x1/4",
         -2,
         rows(0, 500, 0) + "2302128000.0,7,0,0,0,0,0,0,0\n",
         500,
         {"line 506: its time is beyond 1000000000 s either way (31 years); skipped"}},
        {"one row a year ahead",
         0,
         rows(0, 500, 0) + "31536000.0,7,0,0,0,0,0,0,0\n" + rows(1000000, 1000, 500),
         1500,
         {"line 506: its time is ahead of the rows after it; skipped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told_.clear();
        now_ = 0;
        Make({.speedExponent = c.speedExponent}, true, c.body);
        Take();
        player_->Begin(At(0));
        RunTo(std::int64_t{10000} * 1000000);
        std::vector<Event> expected;
        for (int i = 0; i < c.played; ++i) {
            expected.push_back(
                Report(std::int64_t{2000} * i * 4 / (c.speedExponent ? 1 : 4), i % 256));
        }
        expected.push_back(Unplug(expected.back().at));
        EXPECT_EQ(Take(), expected);
        EXPECT_EQ(told_, c.told);
        const IndexSummary summary = index_->Summary();
        EXPECT_EQ(summary.rows, static_cast<std::uint64_t>(c.played));
        EXPECT_EQ(summary.badLines, told_.size());
        EXPECT_EQ(summary.lastMicros, 2000 * (c.played - 1));
        EXPECT_EQ(player_->Status().lengthMicros, 2000 * (c.played - 1));
    }
}

// Times past what the recording's range holds (a caller's own) saturate: due far ahead, not
// wrapped into the past.
TEST(ReplayClock, TimesPastTheRecordingsRangeAreDueFarAheadNotInThePast) {
    for (int exponent = ReplayClock::kSlowest; exponent <= ReplayClock::kFastest; ++exponent) {
        ReplayClock clock;
        clock.Start(At(0), -kTimeLimitMicros, exponent);
        // The widest span of a recording, exact at every speed.
        const std::int64_t span = 2 * kTimeLimitMicros;
        EXPECT_EQ(clock.DueAt(kTimeLimitMicros) - At(0),
                  exponent >= 0 ? std::chrono::microseconds(span) / (1 << exponent)
                                : std::chrono::microseconds(span) * (1 << -exponent))
            << exponent;
        for (const std::int64_t far :
             {std::int64_t{10000000000} * 1000000, std::numeric_limits<std::int64_t>::max()}) {
            EXPECT_GT(clock.DueAt(far), clock.DueAt(kTimeLimitMicros)) << exponent;
            EXPECT_LT(clock.DueAt(-far), At(0)) << exponent;
        }
        EXPECT_GE(clock.FileMicrosAt(TimePoint::max()), kTimeLimitMicros) << exponent;
    }
}

}  // namespace
}  // namespace replay
