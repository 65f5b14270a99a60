// SPDX-License-Identifier: GPL-3.0-or-later
// `pelidron --events FILE --trigger ...`: the built program on recordings, with and without
// calibration lines, and the argument's forms it refuses, each one line and status 2.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "trigger/events_command.h"

namespace trigger {
namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class EventsCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelidron-events-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string File(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    Outcome Run(const std::string& arguments) {
        const std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
        const std::string command = std::string(PELIDRON_PROGRAM) + " " + arguments + " >" + out +
                                    " 2>" + err + " </dev/null";
        const int raw = std::system(command.c_str());
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        auto read = [](const std::string& path) {
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        };
        outcome.out = read(out);
        outcome.err = read(err);
        return outcome;
    }

    std::filesystem::path dir_;
};

// Channel A ramps 0, 51, 102, 153, 204, 255 (0 to 5 V by default, a step a second) and back;
// channel C is calibrated in °C, 0.5 °C a count from -20 °C, and channel D's gain is negative.
const std::string kHead =
    "# pelidron 1.0.0\n# board: USB 1784:07d8\n# started: 2027-01-03T01:00:00+00:00\n"
    "# channel C: 0.5 °C per count, offset -20 °C\n"
    "# channel D: -1 V per count, offset 255 V\n"
    "# time_s: seconds since the start, monotonic clock, when the report arrived\n"
    "time_s,A,B,C,D,E,F,G,H\n";
const std::string kBody =
    "0.000000,0,0,0,0,0,0,0,0\n"
    "1.000000,51,0,51,51,0,0,0,0\n"
    "2.000000,102,0,102,102,0,0,0,0\n"
    "# 2.500000 trigger on A rising through 127.500\n"
    "3.000000,153,0,153,153,0,0,0,0\n"
    "4.000000,204,0,204,204,0,0,0,0\n"
    "# 4.500000 board unplugged\n"
    "# 4.600000 board plugged in\n"
    "5.000000,255,0,255,255,0,0,0,0\n"
    "6.000000,100,0,100,100,0,0,0,0\n";

TEST_F(EventsCommand, ListsEachCrossingAtItsInterpolatedTime) {
    const std::string file = File("ramp.csv", kHead + kBody);
    struct Case {
        const char* trigger;
        const char* out;
    };
    const Case cases[] = {
        // 2.5 V is 127.5 counts: half way from 102 at 2 s to 153 at 3 s. The rise from 204 to
        // 255 across the unplug is not joined; the fall from 255 at 5 s to 100 at 6 s is.
        {"A,rising,2.5", "2.500000 rising\n"},
        {"a,falling,2.5", "5.822581 falling\n"},
        {"A,either,2.5", "2.500000 rising\n5.822581 falling\n"},
        {"A,rising,4.5", ""},  // 229.5 counts: only across the unplug
        // In the file's °C: 20 °C is 80 counts, 1 s * (80 - 51) / 51 after 1 s.
        {"C,rising,20", "1.568627 rising\n"},
        {"C,rising,20,45", ""},  // a hysteresis of 90 counts: nothing lies that far below 80
        // A negative gain: the value falls as the level rises, and the edge says the value's.
        {"D,falling,155", "1.960784 falling\n"},
        {"D,rising,155", "6.000000 rising\n"},  // 100 counts, reached at 6 s
        // Nothing calibrates B: 5 V / 255 per count, and B never moves.
        {"B,either,0.01", ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Run("--events " + file + " --trigger " + c.trigger);
        EXPECT_EQ(outcome.status, 0) << c.trigger << ": " << outcome.err;
        EXPECT_EQ(outcome.out, c.out) << c.trigger;
        EXPECT_EQ(outcome.err, "") << c.trigger;
    }
}

TEST_F(EventsCommand, SaysWhatIsWrongInOneLineWithStatusTwo) {
    const std::string file = File("ramp.csv", kHead + kBody);
    const std::string empty = File("empty.csv", "");
    struct Case {
        std::string arguments;
        std::string errHas;
    };
    const Case cases[] = {
        {"--events " + file, "--events FILE goes with --trigger"},
        {"--trigger-mode normal --events " + file, "--events FILE goes with --trigger"},
        {"--events " + file + " --trigger A,up,2.5", "not 'A,up,2.5'"},
        {"--events " + file + " --trigger I,rising,2.5", "a channel A to H"},
        {"--events " + file + " --trigger A,rising", "CHANNEL,EDGE,LEVEL[,HYSTERESIS]"},
        {"--events " + file + " --trigger A,rising,volts", "not 'A,rising,volts'"},
        {"--events " + file + " --trigger A,rising,2.5,-1", "not 'A,rising,2.5,-1'"},
        {"--events " + file + " --trigger A,rising,2.5,1,2", "not 'A,rising,2.5,1,2'"},
        {"--events " + file + " --trigger AB,rising,2.5", "not 'AB,rising,2.5'"},
        {"--events " + file + " --trigger A,rising,2.5 --replay " + file, "opens no window"},
        {"--events " + file + " --events " + file + " --trigger A,rising,1",
         "--events is given more than once"},
        // What the file says: a level its channel cannot read, a file that is not there or
        // not a recording.
        {"--events " + file + " --trigger A,rising,6",
         "the level 6 V lies outside what channel A reads (0 to 5 V)"},
        {"--events " + file + " --trigger C,rising,-30",
         "the level -30 °C lies outside what channel C reads (-20 to 107.5 °C)"},
        // A hysteresis of the channel's whole range or more could never arm.
        {"--events " + file + " --trigger A,rising,2.5,5",
         "the hysteresis 5 V is no less than what channel A reads (0 to 5 V)"},
        {"--events " + file + " --trigger C,falling,20,1e300",
         "the hysteresis 1e+300 °C is no less than what channel C reads (-20 to 107.5 °C)"},
        {"--events " + (dir_ / "none.csv").string() + " --trigger A,rising,1",
         "cannot read " + (dir_ / "none.csv").string() + ": No such file or directory"},
        {"--events " + empty + " --trigger A,rising,1", "the file is empty"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.arguments;
        EXPECT_NE(outcome.err.find(c.errHas), std::string::npos) << c.arguments << "\n"
                                                                 << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_EQ(outcome.out, "") << c.arguments;
    }
}

TEST(TriggerArgument, ReadsItsForms) {
    std::string why;
    const auto full = ParseTriggerArgument("h,either,-1.5e-3,0.05", &why);
    ASSERT_TRUE(full) << why;
    EXPECT_EQ(full->channel, 7);
    EXPECT_EQ(full->edge, Edge::Either);
    EXPECT_EQ(full->level, -1.5e-3);
    EXPECT_EQ(full->hysteresis, 0.05);
    const auto bare = ParseTriggerArgument("B,falling,3", &why);
    ASSERT_TRUE(bare) << why;
    EXPECT_EQ(bare->hysteresis, std::nullopt);
    for (const char* bad : {"", ",,", "A,,1", "A,rising,", "A,rising,1,", "A,rising,inf",
                            "A,rising,nan", "1,rising,1", "A, rising,1"}) {
        EXPECT_FALSE(ParseTriggerArgument(bad, &why)) << bad;
    }
    // The level and hysteresis in counts: 2.5 V is 127.5 counts; 0.1 V is 5.1 counts.
    TriggerArgument volts{0, Edge::Rising, 2.5, 0.1};
    const auto counts = InCounts(volts, 5.0 / 255, 0, "V", &why);
    ASSERT_TRUE(counts) << why;
    EXPECT_DOUBLE_EQ(counts->level, 127.5);
    EXPECT_DOUBLE_EQ(counts->hysteresis, 5.1);
    EXPECT_EQ(counts->edge, Edge::Rising);
    EXPECT_FALSE(counts->negativeGain);
    volts.hysteresis.reset();
    const auto inverted = InCounts(volts, -5.0 / 255, 5, "V", &why);
    ASSERT_TRUE(inverted) << why;
    EXPECT_EQ(inverted->edge, Edge::Rising) << "the value's edge";
    EXPECT_TRUE(inverted->negativeGain);
    EXPECT_EQ(inverted->hysteresis, 2);
}

}  // namespace
}  // namespace trigger
