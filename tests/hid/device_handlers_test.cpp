// SPDX-License-Identifier: GPL-3.0-or-later
// The device handlers against a scripted library.
#include "acquisition/device_handlers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/report_fan_out.h"
#include "tests/hid/fake_hid_library.h"

namespace {

using hid::testing::FakeHidLibrary;

std::vector<std::uint8_t> Levels(const acquisition::DeviceHandlers& handlers) {
    std::vector<std::uint8_t> levels;
    for (int k = 1; k <= 8; ++k) levels.push_back(handlers.ChannelLevel[k]);
    return levels;
}

TEST(DeviceHandlers, ReportBytesBecomeTheLevelsUnchanged) {
    FakeHidLibrary library;
    acquisition::DeviceHandlers handlers(library);
    EXPECT_EQ(Levels(handlers), std::vector<std::uint8_t>(8, 0));

    library.reads.push_back(std::array<std::uint8_t, 9>{0x77, 0, 1, 127, 128, 254, 255, 3, 200});
    handlers.OnRead(42);
    EXPECT_EQ(library.calls, std::vector<std::string>{"Read(42)"});
    EXPECT_EQ(Levels(handlers), (std::vector<std::uint8_t>{0, 1, 127, 128, 254, 255, 3, 200}));
}

TEST(DeviceHandlers, FailedReadKeepsTheLastGoodLevels) {
    FakeHidLibrary library;
    acquisition::DeviceHandlers handlers(library);
    library.reads.push_back(std::array<std::uint8_t, 9>{0, 10, 20, 30, 40, 50, 60, 70, 80});
    library.reads.push_back(std::nullopt);
    handlers.OnRead(1);
    handlers.OnRead(1);
    handlers.OnRead(1);  // nothing scripted: fails too
    EXPECT_EQ(Levels(handlers), (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80}));
}

TEST(DeviceHandlers, EveryChangeLooksUpTheBoardAndEnablesIt) {
    FakeHidLibrary library;
    acquisition::DeviceHandlers handlers(library);
    library.handle = 0;  // no board yet: the library is asked all the same
    handlers.OnChanged();
    library.handle = 9;
    handlers.OnChanged();
    handlers.OnChanged();
    EXPECT_EQ(library.calls,
              (std::vector<std::string>{"GetHandle(6020,2008)", "SetReadNotify(0,-1)",
                                        "GetHandle(6020,2008)", "SetReadNotify(9,-1)",
                                        "GetHandle(6020,2008)", "SetReadNotify(9,-1)"}));
}

struct StatusLog final : acquisition::BoardStatusObserver {
    std::vector<acquisition::BoardStatus> told;
    void OnBoardStatus(const acquisition::BoardStatus& status) override { told.push_back(status); }
};

TEST(DeviceHandlers, TheBoardsStatusIsToldAtTheFirstChangeAndWheneverItChanges) {
    using State = acquisition::BoardStatus::State;
    using Kind = hid::ReadProblem::Kind;
    const hid::ReadProblem denied{Kind::NoAccess, "pelidron: cannot open /dev/hidraw3: denied"};
    const hid::ReadProblem failed{Kind::Failed, "pelidron: cannot read /dev/hidraw3: no thread"};
    struct Step {
        hid::DeviceHandle handle;
        bool refused;
        hid::ReadProblem problem;             // what the library says when asked why
        std::optional<acquisition::BoardStatus> expected;  // what the observer is told, if anything
    };
    const Step steps[] = {
        // The library's first look: no board; told all the same.
        {0, false, {}, acquisition::BoardStatus{}},
        {0, false, {}, std::nullopt},
        {5, false, {}, acquisition::BoardStatus{State::Read, {}}},
        {5, false, {}, std::nullopt},
        {6, true, denied, acquisition::BoardStatus{State::Unread, denied}},
        {6, true, denied, std::nullopt},
        // The same state, another reason.
        {6, true, failed, acquisition::BoardStatus{State::Unread, failed}},
        // Gone while being opened: its "unplugged" is on the way.
        {6, true, {Kind::Gone, ""}, acquisition::BoardStatus{}},
        {7, false, {}, acquisition::BoardStatus{State::Read, {}}},
        {0, false, {}, acquisition::BoardStatus{}},
    };
    FakeHidLibrary library;
    acquisition::DeviceHandlers handlers(library);
    StatusLog log;
    handlers.SetBoardStatusObserver(&log);
    EXPECT_TRUE(log.told.empty()) << "told before the library looked";
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        library.handle = step.handle;
        library.refuseReadNotify = step.refused;
        library.problem = step.problem;
        log.told.clear();
        handlers.OnChanged();
        std::vector<acquisition::BoardStatus> expected;
        if (step.expected) expected.push_back(*step.expected);
        EXPECT_EQ(log.told, expected) << "step " << i;
    }

    StatusLog late;  // an observer set later hears the status at once
    handlers.SetBoardStatusObserver(&late);
    EXPECT_EQ(late.told, std::vector<acquisition::BoardStatus>{acquisition::BoardStatus{}});
}

TEST(DeviceHandlers, PlugAndUnplugChangeNothing) {
    FakeHidLibrary library;
    acquisition::DeviceHandlers handlers(library);
    library.reads.push_back(std::array<std::uint8_t, 9>{0, 1, 2, 3, 4, 5, 6, 7, 8});
    handlers.OnRead(3);
    library.calls.clear();
    handlers.OnPlugged(3);
    handlers.OnUnplugged(3);
    EXPECT_TRUE(library.calls.empty());
    EXPECT_EQ(Levels(handlers), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// What the recording hears of the board: its coming and going at the library's times, which
// lie before its first report and after its last, not when the window got round to it.
TEST(DeviceHandlers, TheObserverHearsOfTheBoardAtTheLibrarysTimes) {
    using Clock = std::chrono::steady_clock;
    struct Heard final : acquisition::ReportObserver {
        std::vector<std::pair<std::string, Clock::time_point>> events;
        void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>&,
                      const hid::ReportInfo&) override {}
        void OnBoardPlugged(Clock::time_point when, std::optional<std::int64_t>) override {
            events.push_back({"plugged", when});
        }
        void OnBoardUnplugged(Clock::time_point when, std::optional<std::int64_t>) override {
            events.push_back({"unplugged", when});
        }
        void OnReportsUnread(std::uint64_t count, Clock::time_point when) override {
            events.push_back({std::to_string(count) + " unread", when});
        }
    };
    const Clock::time_point t0 = Clock::now() - std::chrono::hours(1);
    const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    FakeHidLibrary library;
    library.times[5] = {at(10), at(20)};
    library.times[6] = {at(21), {}};
    acquisition::DeviceHandlers handlers(library);
    Heard heard;
    handlers.SetReportObserver(&heard);
    struct Step {
        hid::DeviceHandle handle;  // the board's handle at this change
        std::vector<std::pair<std::string, Clock::time_point>> heard;
    };
    const Clock::time_point kNow{};  // stands for "about now": a library that knows no times
    const Step steps[] = {
        {0, {}},
        {5, {{"plugged", at(10)}}},
        {5, {}},  // the same board: nothing to tell
        {6, {{"unplugged", at(20)}, {"plugged", at(21)}}},
        {7, {{"unplugged", kNow}, {"plugged", kNow}}},  // 6 has not gone, 7 is unknown
        {0, {{"unplugged", kNow}}},
    };
    for (const Step& step : steps) {
        heard.events.clear();
        library.handle = step.handle;
        const Clock::time_point before = Clock::now();
        handlers.OnChanged();
        ASSERT_EQ(heard.events.size(), step.heard.size()) << "handle " << step.handle;
        for (std::size_t i = 0; i < step.heard.size(); ++i) {
            EXPECT_EQ(heard.events[i].first, step.heard[i].first) << "handle " << step.handle;
            if (step.heard[i].second == kNow) {
                EXPECT_GE(heard.events[i].second, before) << "handle " << step.handle;
            } else {
                EXPECT_EQ(heard.events[i].second, step.heard[i].second) << "handle " << step.handle;
            }
        }
    }
    // Reports the library held unread when it disconnected; none: nothing to tell.
    heard.events.clear();
    handlers.OnDetached();
    library.unreadAtDisconnect = 3;
    handlers.OnDetached();
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].first, "3 unread");
}

// The window's parts listen through one fan-out: with a recording, the history, a replay, a
// trigger and more at once, every one hears every report, in the order they were added, also
// after one in the middle goes; one past the bound is refused (and says so), never silently.
TEST(ReportFanOut, EveryPartHearsEveryReportInOrder) {
    struct Counted final : acquisition::ReportObserver {
        std::vector<int>* order = nullptr;
        int id = 0;
        int reports = 0;
        void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>&,
                      const hid::ReportInfo&) override {
            ++reports;
            order->push_back(id);
        }
        void OnBoardPlugged(std::chrono::steady_clock::time_point,
                            std::optional<std::int64_t>) override {}
        void OnBoardUnplugged(std::chrono::steady_clock::time_point,
                              std::optional<std::int64_t>) override {}
    };
    constexpr std::size_t kParts = acquisition::ReportFanOut::kMaxObservers;
    static_assert(kParts >= 6,
                  "a recording, the history, a replay, a trigger, a watch and one more");
    std::vector<int> order;
    std::vector<Counted> parts(kParts + 1);
    acquisition::ReportFanOut fanOut;
    for (std::size_t i = 0; i < kParts; ++i) {
        parts[i].order = &order;
        parts[i].id = static_cast<int>(i);
        ASSERT_TRUE(fanOut.Add(&parts[i])) << "part " << i;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fanOut.Add(&parts[kParts]));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too many parts listen"),
              std::string::npos);

    const std::array<std::uint8_t, hid::kReadBufferSize> report{};
    fanOut.OnReport(report, hid::ReportInfo{});
    fanOut.Remove(&parts[2]);
    fanOut.OnReport(report, hid::ReportInfo{});
    std::vector<int> expected;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < kParts; ++i) {
            if (pass == 1 && i == 2) continue;
            expected.push_back(static_cast<int>(i));
        }
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(parts[2].reports, 1);
    EXPECT_EQ(parts[kParts].reports, 0);
    EXPECT_EQ(fanOut.Count(), kParts - 1);
}

}  // namespace
