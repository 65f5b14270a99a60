// SPDX-License-Identifier: GPL-3.0-or-later
// The next and previous crossing in the history and in a recording: the same crossings a
// Detector fed with every report counts, whatever the searches pass over, from either end.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "history/report_history.h"
#include "recording/csv_format.h"
#include "recording/recording_reader.h"
#include "replay/recording_index.h"
#include "tests/history/fake_file_source.h"
#include "trigger/trigger.h"

namespace trigger {
namespace {

constexpr int kChannel = 5;  // F

// A signal that is mostly quiet (so that the searches pass over whole summary steps), with
// pulses, a burst of a sine, a slow ramp and noise around the level, at 1000 reports a second.
int Signal(std::uint64_t i) {
    const std::uint64_t phase = i % 40000;
    if (phase >= 1000 && phase < 1003) return 200;  // a pulse of 3 reports
    if (phase >= 9000 && phase < 9100) return 140;  // a pulse of 100 reports
    if (phase >= 20000 && phase < 22000) {          // 20 periods of a sine
        return static_cast<int>(std::lround(128 + 100 * std::sin(phase * 0.0628318)));
    }
    if (phase >= 30000 && phase < 30255) return static_cast<int>(phase - 30000);  // a ramp up
    if (phase >= 30255 && phase < 35000) return 255 - static_cast<int>((phase - 30255) / 20);
    if (phase >= 36000 && phase < 37000) return 126 + static_cast<int>((i * 7919) % 5);  // noise
    if (phase >= 35500 && phase < 35600) return 126;  // within the hysteresis, then up
    if (phase >= 35600 && phase < 35700) return 140;
    return 50;
}

acquisition::Levels Levels(std::uint64_t i) {
    acquisition::Levels levels{};
    levels[kChannel] = static_cast<std::uint8_t>(Signal(i));
    levels[0] = static_cast<std::uint8_t>(255 - Signal(i));  // another channel, crossing elsewhere
    return levels;
}

// Where the test's streams have a mark before report i: an unplug in the middle of the sine, a
// gap in a pulse, one between a level that armed and the rise (which it must not join).
bool MarkAt(std::uint64_t i) {
    return i % 120000 == 21010 || i % 120000 == 49050 || i % 120000 == 35550;
}

Settings With(Edge edge, double level, std::int64_t holdoff = 0, std::int64_t minDuration = 0) {
    Settings settings;
    settings.channel = kChannel;
    settings.edge = edge;
    settings.level = level;
    settings.holdoffMicros = holdoff;
    settings.minDurationMicros = minDuration;
    return settings;
}

const Settings kSettings[] = {
    With(Edge::Rising, 127.5),        With(Edge::Falling, 100),
    With(Edge::Either, 128, 0, 0),    With(Edge::Either, 139.5, 30000),
    With(Edge::Rising, 60, 0, 50000), With(Edge::Falling, 200),
    With(Edge::Rising, 255),  // reached by the ramp, exactly
};

// The crossings a Detector fed with every report of the history counts.
std::vector<Event> EveryCrossing(const history::ReportHistory& history, const Settings& settings) {
    Detector detector(settings);
    std::vector<Event> events;
    for (std::uint64_t seq = history.Begin(); seq < history.End(); ++seq) {
        if (history.MarkBefore(seq)) detector.Break();
        const history::Report& r = history.At(seq);
        if (const auto e = detector.Feed(r.micros, r.levels)) events.push_back(*e);
    }
    return events;
}

std::optional<Event> FirstAfter(const std::vector<Event>& events, std::int64_t micros) {
    for (const Event& e : events) {
        if (e.micros > micros) return e;
    }
    return std::nullopt;
}
std::optional<Event> LastBefore(const std::vector<Event>& events, std::int64_t micros) {
    std::optional<Event> last;
    for (const Event& e : events) {
        if (e.micros < micros) last = e;
    }
    return last;
}

// The times a test asks from: both ends and beyond, every crossing's own time and next to it,
// and a spread between.
std::vector<std::int64_t> Queries(const std::vector<Event>& events, std::int64_t first,
                                  std::int64_t last) {
    std::vector<std::int64_t> at{first - 1000000, first - 1, first, last, last + 1, last + 1000000};
    for (std::size_t i = 0; i < events.size(); i += 1 + events.size() / 24) {
        at.push_back(events[i].micros - 1);
        at.push_back(events[i].micros);
        at.push_back(events[i].micros + 1);
    }
    for (std::int64_t t = first; t < last; t += (last - first) / 37) at.push_back(t);
    return at;
}

std::string Said(const std::optional<Event>& e) {
    return e ? std::to_string(e->micros) + (e->rising ? " rising" : " falling") : "none";
}

TEST(TriggerHistorySearch, FindsWhatEveryReportFedWouldFromBothEnds) {
    // 350,000 reports into a ring of 250,000: the oldest held is not on a summary step.
    history::ReportHistory history(250000);
    for (std::uint64_t i = 0; i < 350000; ++i) {
        if (MarkAt(i))
            history.AddMark(history::MarkKind::Unplugged, static_cast<std::int64_t>(i) * 1000);
        history.AddReport(static_cast<std::int64_t>(i) * 1000 + 7, Levels(i));
    }
    const std::int64_t first = history.At(history.Begin()).micros;
    const std::int64_t last = history.At(history.End() - 1).micros;
    for (const Settings& settings : kSettings) {
        const std::vector<Event> events = EveryCrossing(history, settings);
        ASSERT_FALSE(events.empty()) << "level " << settings.level;
        for (const std::int64_t t : Queries(events, first, last)) {
            EXPECT_EQ(NextInHistory(history, settings, t), FirstAfter(events, t))
                << "level " << settings.level << ", next after " << t << ": "
                << Said(NextInHistory(history, settings, t));
            EXPECT_EQ(PreviousInHistory(history, settings, t), LastBefore(events, t))
                << "level " << settings.level << ", previous before " << t << ": "
                << Said(PreviousInHistory(history, settings, t));
        }
        // From the far ends: the first and the last crossing held.
        EXPECT_EQ(NextInHistory(history, settings, INT64_MIN), events.front());
        EXPECT_EQ(PreviousInHistory(history, settings, INT64_MAX), events.back());
    }
    // The same reports as a recording on disk answers them, coarse (quiet stretches harder to
    // pass over) and sharp, at every tenth of the times asked.
    history_testing::FakeFileSource file(history);
    for (const bool sharp : {false, true}) {
        if (sharp) file.Sharpen();
        const history::ReportSource& source = file;
        for (const Settings& settings : kSettings) {
            const std::vector<Event> events = EveryCrossing(history, settings);
            const std::vector<std::int64_t> at = Queries(events, first, last);
            for (std::size_t i = 0; i < at.size(); i += 10) {
                EXPECT_EQ(NextInHistory(source, settings, at[i]), FirstAfter(events, at[i]))
                    << "sharp " << sharp << " level " << settings.level << " after " << at[i];
                EXPECT_EQ(PreviousInHistory(source, settings, at[i]), LastBefore(events, at[i]))
                    << "sharp " << sharp << " level " << settings.level << " before " << at[i];
            }
        }
    }
}

TEST(TriggerHistorySearch, APulseInAQuietHourAndNothingAcrossAMark) {
    history::ReportHistory history(4000000);
    acquisition::Levels quiet{};
    quiet[kChannel] = 10;
    acquisition::Levels high = quiet;
    high[kChannel] = 110;
    for (std::int64_t i = 0; i < 3600000; ++i) {
        history.AddReport(i * 1000, i == 2000000 ? high : quiet);
    }
    // A rise across a mark, last: not joined.
    history.AddMark(history::MarkKind::Silence, 3600000000, 400000, 1000);
    history.AddReport(3600400000, high);
    const Settings settings = With(Edge::Rising, 60);
    // 10 -> 110 over 1 ms through 60: halfway.
    const Event pulse{1999999500, true};
    EXPECT_EQ(NextInHistory(history, settings, 0), pulse);
    EXPECT_EQ(NextInHistory(history, settings, pulse.micros), std::nullopt);
    EXPECT_EQ(PreviousInHistory(history, settings, INT64_MAX), pulse);
    EXPECT_EQ(PreviousInHistory(history, settings, pulse.micros), std::nullopt);
    const Event fall{2000000500, false};
    EXPECT_EQ(PreviousInHistory(history, With(Edge::Falling, 60), INT64_MAX), fall);
    EXPECT_EQ(NextInHistory(history::ReportHistory(16), settings, 0), std::nullopt);
}

// A recording of the same signal, with the marks a recorder writes: an unplug and plug, reports
// missing, a silence, a trigger's own mark (not a break), a bad line.
std::string Recording(std::uint64_t reports) {
    std::string text =
        "# pelidron 1.0.0\n# board: USB 1784:07d8\n# started: 2027-01-03T01:00:00+00:00\n"
        "time_s,A,B,C,D,E,F,G,H\n";
    for (std::uint64_t i = 0; i < reports; ++i) {
        const std::int64_t micros = static_cast<std::int64_t>(i) * 1000;
        if (MarkAt(i)) {
            recording::Entry mark;
            mark.kind = i % 120000 == 21010 ? recording::Entry::Kind::Unplugged
                                            : recording::Entry::Kind::Silence;
            mark.micros = micros - 1;
            mark.count = 400000;
            mark.interval = 1000;
            recording::AppendEntry(text, mark);
        }
        if (i % 40000 == 9050) {
            recording::AppendEntry(text, recording::TriggerEntry(micros, {kChannel, true, 127500}));
        }
        if (i % 40000 == 9060) text += "12.5,not,a,row\n";
        recording::AppendRow(text, micros, Levels(i));
    }
    return text;
}

// The crossings in a recording as the rule has them: every row fed, a break at every mark but
// the trigger's own.
std::vector<Event> EveryCrossing(std::uint64_t reports, const Settings& settings) {
    Detector detector(settings);
    std::vector<Event> events;
    for (std::uint64_t i = 0; i < reports; ++i) {
        if (MarkAt(i)) detector.Break();
        if (const auto e = detector.Feed(static_cast<std::int64_t>(i) * 1000, Levels(i))) {
            events.push_back(*e);
        }
    }
    return events;
}

recording::RecordingFile FileWith(const std::string& text) {
    const int fd = memfd_create("recording", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return recording::RecordingFile::FromDescriptor(fd);
}

TEST(TriggerFileSearch, FindsWhatEveryRowFedWouldWithAndWithoutTheIndex) {
    constexpr std::uint64_t kReports = 130000;
    const recording::RecordingFile file = FileWith(Recording(kReports));
    ASSERT_TRUE(file.Ok()) << file.Error();
    replay::RecordingIndex index;
    std::atomic<bool> stop{false};
    replay::BuildIndex(file, index, stop);
    ASSERT_TRUE(index.Complete());
    for (const Settings& settings : kSettings) {
        const std::vector<Event> events = EveryCrossing(kReports, settings);
        ASSERT_FALSE(events.empty()) << "level " << settings.level;
        FileSearch whole(file, nullptr, settings);
        std::vector<Event> listed;
        EXPECT_TRUE(whole.ForEach([&](const Event& e) {
            listed.push_back(e);
            return true;
        }));
        EXPECT_EQ(listed, events) << "level " << settings.level;
        FileSearch seeking(file, &index, settings);
        const std::vector<std::int64_t> queries = Queries(events, 0, (kReports - 1) * 1000);
        for (std::size_t q = 0; q < queries.size(); ++q) {
            const std::int64_t t = queries[q];
            // Without the index every search reads from the start: one time in eight will do.
            for (FileSearch* search : {&whole, &seeking}) {
                if (search == &whole && q % 8 != 0) continue;
                const char* how = search == &whole ? "from the start" : "with the index";
                EXPECT_EQ(search->Next(t), FirstAfter(events, t))
                    << "level " << settings.level << ", " << how << ", next after " << t;
                EXPECT_EQ(search->Previous(t), LastBefore(events, t))
                    << "level " << settings.level << ", " << how << ", previous before " << t;
                EXPECT_EQ(search->Error(), "");
            }
        }
    }
}

// Signals where what lies just before the time asked does not tell what counts after it: a
// level armed long before and then held within the hysteresis, a holdoff longer than the
// signal's period (which crossings count depends on the first one), a minimum duration longer
// than the gaps between crossings. Ten rows a second for two minutes; each search with the
// index must say what the whole file read from its start says.
TEST(TriggerFileSearch, WithTheIndexAsFromTheStartWhereTheLastSecondsDoNotTell) {
    struct Case {
        const char* what;
        int (*signal)(int row);
        Settings settings;
    };
    const Case cases[] = {
        {"armed 50 s before",
         [](int row) {
             return row == 0 ? 10 : row < 500 ? 126 : row < 900 ? 140 : 10;
         },
         With(Edge::Rising, 127.5)},
        // A read from after the crossing syncs 0.1 s after it: what it says holds from there on
        // only, and the read from further back must still look up to there.
        {"a crossing just before a read from later syncs",
         [](int row) {
             return row == 0 ? 10 : row < 500 ? 126 : row == 500 ? 128 : 10;
         },
         With(Edge::Rising, 127.5)},
        {"either, one edge armed long before",
         [](int row) {
             return row < 10 ? 200 : row < 700 ? 129 : row < 710 ? 100 : 129;
         },
         With(Edge::Either, 127.5)},
        {"holdoff of 1 s over a period of 0.6 s",
         [](int row) { return (row / 3) % 2 == 0 ? 100 : 150; },
         With(Edge::Rising, 127.5, 1000000)},
        {"holdoff of 7 s, either, a period of 2 s",
         [](int row) { return (row / 10) % 2 == 0 ? 100 : 150; },
         With(Edge::Either, 127.5, 7000000)},
        {"minimum duration of 3 s, pulses of 2 to 4 s",
         [](int row) {
             return (row % 70) < 10 ? 100 : (row % 70) < 10 + 20 + (row / 70) % 3 * 10 ? 150 : 100;
         },
         With(Edge::Rising, 127.5, 0, 3000000)},
    };
    for (const Case& c : cases) {
        std::string text = "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n";
        for (int row = 0; row < 1200; ++row) {
            acquisition::Levels levels{};
            levels[kChannel] = static_cast<std::uint8_t>(c.signal(row));
            recording::AppendRow(text, row * 100000, levels);
        }
        const recording::RecordingFile file = FileWith(text);
        ASSERT_TRUE(file.Ok()) << file.Error();
        replay::RecordingIndex index;
        std::atomic<bool> stop{false};
        replay::BuildIndex(file, index, stop);
        std::vector<Event> events;
        FileSearch whole(file, nullptr, c.settings);
        EXPECT_TRUE(whole.ForEach([&](const Event& e) {
            events.push_back(e);
            return true;
        }));
        ASSERT_FALSE(events.empty()) << c.what;
        FileSearch seeking(file, &index, c.settings);
        for (std::int64_t t = -50000; t < 121000000; t += 250000) {
            EXPECT_EQ(seeking.Next(t), FirstAfter(events, t)) << c.what << ", next after " << t;
            EXPECT_EQ(seeking.Previous(t), LastBefore(events, t))
                << c.what << ", previous before " << t;
        }
    }
}

TEST(TriggerFileSearch, NothingIsJoinedAcrossAnUnplugOrAGap) {
    const std::string head = "# pelidron 1.0.0\ntime_s,A,B,C,D,E,F,G,H\n";
    struct Case {
        const char* between;  // a line between a row at 10 and one at 100 on channel A
        bool crosses;         // at 1.5 s
    };
    const Case cases[] = {
        {"", true},
        {"# 1.000000 board unplugged\n", false},
        {"# 1.000000 board plugged in\n", false},
        {"# 1.000000 3 reports missing here: the HID library's queue was full\n", false},
        {"# 1.000000 no report for 800.000 ms, the stream's interval is 1.000 ms: a possible "
         "loss\n",
         false},
        {"# 1.000000 replay jumped from here to 1.000000\n", false},
        // Notes that are no break: a trigger's mark, another program's note, a bad line.
        {"# 1.000000 trigger on A rising through 55.000\n", true},
        {"# 1.000000 something a later program says\n", true},
        {"1.000000,300,0,0,0,0,0,0,0\n", true},
    };
    for (const Case& c : cases) {
        const recording::RecordingFile file = FileWith(head + "1.000000,10,0,0,0,0,0,0,0\n" +
                                                       c.between + "2.000000,100,0,0,0,0,0,0,0\n");
        ASSERT_TRUE(file.Ok()) << file.Error();
        Settings settings;
        settings.level = 55;
        std::vector<Event> listed;
        FileSearch search(file, nullptr, settings);
        EXPECT_TRUE(search.ForEach([&](const Event& e) {
            listed.push_back(e);
            return true;
        }));
        const std::vector<Event> expected =
            c.crosses ? std::vector<Event>{{1500000, true}} : std::vector<Event>{};
        EXPECT_EQ(listed, expected) << c.between;
    }
}

}  // namespace
}  // namespace trigger
