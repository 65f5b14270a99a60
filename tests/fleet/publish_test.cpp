// SPDX-License-Identifier: GPL-3.0-or-later
// pelidron-logger --replay FILE --publish URL against a real Mosquitto on the loopback: every
// report once, in order, with the file's times and levels; the will; the broker gone for some
// seconds; the buffer's bound.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "fleet/fleet_format.h"
#include "tests/fleet/broker_fixture.h"

namespace {

using fleet::Item;
using namespace std::chrono_literals;

struct Row {
    std::int64_t micros;
    acquisition::Levels levels;
};

// 2026-12-22T07:01:02+01:00, the recordings' start.
std::int64_t OriginNanos() {
    std::tm utc{};
    utc.tm_year = 2026 - 1900;
    utc.tm_mon = 11;
    utc.tm_mday = 22;
    utc.tm_hour = 6;
    utc.tm_min = 1;
    utc.tm_sec = 2;
    return static_cast<std::int64_t>(::timegm(&utc)) * 1000000000;
}

// A recording of `count` rows about a millisecond apart (uneven, as a board's arrivals), with
// an unplug and re-plug and a "5 reports missing" mark when `marks`.
std::vector<Row> WriteRecording(const std::string& path, int count, bool marks) {
    std::mt19937 random(static_cast<unsigned>(count));
    std::vector<Row> rows;
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fprintf(file,
                 "# pelidron 1.0.0\n# board: USB 1784:07d8\n# started: "
                 "2026-12-22T07:01:02+01:00\n# time_s: seconds since the start, monotonic "
                 "clock, when the report arrived\ntime_s,A,B,C,D,E,F,G,H\n");
    std::int64_t t = 0;
    for (int i = 0; i < count; ++i) {
        t += 997 + static_cast<std::int64_t>(random() % 7);
        if (marks && i == count / 3) {
            std::fprintf(file, "# %lld.%06lld board unplugged\n",
                         static_cast<long long>(t / 1000000), static_cast<long long>(t % 1000000));
            t += 20000;
            std::fprintf(file, "# %lld.%06lld board plugged in\n",
                         static_cast<long long>(t / 1000000), static_cast<long long>(t % 1000000));
            t += 1000;
        }
        if (marks && i == 2 * count / 3) {
            std::fprintf(file,
                         "# %lld.%06lld 5 reports missing here: the HID library's queue was full\n",
                         static_cast<long long>(t / 1000000), static_cast<long long>(t % 1000000));
        }
        Row row{t, {}};
        for (auto& level : row.levels) level = static_cast<std::uint8_t>(random() % 256);
        std::fprintf(file, "%lld.%06lld", static_cast<long long>(t / 1000000),
                     static_cast<long long>(t % 1000000));
        for (auto level : row.levels) std::fprintf(file, ",%d", level);
        std::fprintf(file, "\n");
        rows.push_back(row);
    }
    std::fclose(file);
    return rows;
}

// Every item of the report topics, in the order they came; a payload that does not decode fails.
std::vector<Item> Items(const std::vector<fleet_test::Message>& messages) {
    std::vector<Item> items;
    for (const auto& message : messages) {
        if (!message.topic.ends_with("/reports")) continue;
        fleet::Batch batch;
        const std::string error = fleet::Decode(message.payload, batch);
        EXPECT_EQ(error, "");
        items.insert(items.end(), batch.items.begin(), batch.items.end());
    }
    return items;
}

std::size_t Reports(const std::vector<fleet_test::Message>& messages) {
    std::size_t count = 0;
    for (const auto& message : messages) {
        if (!message.topic.ends_with("/reports")) continue;
        for (std::size_t at = message.payload.find("pelidron,"); at != std::string::npos;
             at = message.payload.find("\npelidron,", at + 1))
            ++count;
    }
    return count;
}

bool LastStatusIs(const std::vector<fleet_test::Message>& messages, const std::string& status) {
    for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
        if (m->topic.ends_with("/status")) return m->payload == status;
    }
    return false;
}

// The numbers walk as fleet_format.h says: each report the next, a "missing" mark's count
// skipped. Returns the reports missing by the publisher's bound.
std::uint64_t CheckNumbers(const std::vector<Item>& items) {
    std::uint64_t next = 0;
    std::uint64_t dropped = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        EXPECT_EQ(item.sequence, next) << "item " << i;
        if (item.sequence != next) break;
        if (item.kind == Item::Kind::Report) ++next;
        if (item.kind == Item::Kind::Missing) next += item.count;
        if (item.kind == Item::Kind::Missing && item.cause == Item::Cause::Publish)
            dropped += item.count;
    }
    return dropped;
}

class PublishTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelidron-publish-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        port_ = fleet_test::FreePort();
        broker_ = std::make_unique<fleet_test::Broker>(folder_, port_);
        ASSERT_TRUE(broker_->Start()) << "mosquitto did not listen on 127.0.0.1:" << port_;
    }
    void TearDown() override {
        if (logger_ > 0) fleet_test::EndProcess(logger_, SIGKILL);
        subscriber_.reset();
        broker_.reset();
        if (!HasFailure()) std::filesystem::remove_all(folder_);
    }
    void Subscribe() {
        subscriber_ = std::make_unique<fleet_test::Subscriber>(port_, "test-subscriber", "lab/#");
        ASSERT_TRUE(subscriber_->Connected(5s));
    }
    void StartLogger(const std::string& recording, std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {
            "--replay",  recording,
            "--publish", "mqtt://127.0.0.1:" + std::to_string(port_) + "/lab",
            "-o",        folder_ + "/out/%H%M%S.csv"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        logger_ = fleet_test::Spawn(PELIDRON_LOGGER, arguments, folder_ + "/logger.log");
    }
    bool WaitForReports(std::size_t count, std::chrono::milliseconds within) {
        return subscriber_->WaitFor(
            [count](const auto& messages) { return Reports(messages) >= count; }, within);
    }
    int EndLogger(int signo) {
        const int status = fleet_test::EndProcess(logger_, signo);
        logger_ = -1;
        return status;
    }
    std::string LoggerLog() {
        std::ifstream in(folder_ + "/logger.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string folder_;
    int port_ = 0;
    std::unique_ptr<fleet_test::Broker> broker_;
    std::unique_ptr<fleet_test::Subscriber> subscriber_;
    pid_t logger_ = -1;
};

TEST_F(PublishTest, EveryReportOnceInOrderWithTheFilesTimesAndLevels) {
    Subscribe();
    const std::string recording = folder_ + "/bench.csv";
    const std::vector<Row> rows = WriteRecording(recording, 2000, true);
    StartLogger(recording);
    ASSERT_TRUE(WaitForReports(rows.size(), 30s)) << LoggerLog();
    EXPECT_EQ(EndLogger(SIGTERM), 0) << LoggerLog();
    ASSERT_TRUE(subscriber_->WaitFor(
        [](const auto& messages) { return LastStatusIs(messages, "offline"); }, 5s));

    const auto messages = subscriber_->Messages();
    const std::vector<Item> items = Items(messages);
    EXPECT_EQ(CheckNumbers(items), 0u);
    std::vector<Item> reports;
    std::vector<Item> marks;
    for (const Item& item : items)
        (item.kind == Item::Kind::Report ? reports : marks).push_back(item);
    ASSERT_EQ(reports.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].nanos, OriginNanos() + rows[i].micros * 1000);
        EXPECT_EQ(reports[i].levels, rows[i].levels);
    }
    // The file's marks, at its times, before the report they precede; the first plug is the
    // replayed board's, and the last unplug its end.
    std::vector<std::pair<Item::Kind, std::uint64_t>> seen;
    for (const Item& item : marks) seen.emplace_back(item.kind, item.sequence);
    const std::vector<std::pair<Item::Kind, std::uint64_t>> expected = {
        {Item::Kind::Plugged, 0},
        {Item::Kind::Unplugged, 666},
        {Item::Kind::Plugged, 666},
        {Item::Kind::Missing, 1333},
        {Item::Kind::Unplugged, 2005}};
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(marks.size(), expected.size());
    EXPECT_EQ(marks[3].count, 5u);
    EXPECT_EQ(marks[3].cause, Item::Cause::Queue);
    EXPECT_EQ(marks[1].nanos, OriginNanos() + (rows[666].micros - 21000) * 1000);
    EXPECT_EQ(marks[2].nanos, OriginNanos() + (rows[666].micros - 1000) * 1000);
    EXPECT_EQ(marks[3].nanos, OriginNanos() + rows[1333].micros * 1000);
    // Retained: the description names the file and the origin of its times.
    bool described = false;
    for (const auto& message : messages) {
        if (!message.topic.ends_with("/bench.csv/description")) continue;
        described = message.payload.find("# replay of: bench.csv\n") != std::string::npos &&
                    message.payload.find("# origin_ns: " + std::to_string(OriginNanos()) + "\n") !=
                        std::string::npos;
    }
    EXPECT_TRUE(described);
}

TEST_F(PublishTest, AKilledLoggerReadsOffline) {
    Subscribe();
    const std::string recording = folder_ + "/long.csv";
    WriteRecording(recording, 30000, false);
    StartLogger(recording);
    ASSERT_TRUE(subscriber_->WaitFor(
        [](const auto& messages) {
            return LastStatusIs(messages, "online") && Reports(messages) > 0;
        },
        10s))
        << LoggerLog();
    EXPECT_EQ(EndLogger(SIGKILL), 128 + SIGKILL);
    // The will: the broker says it as the connection drops.
    EXPECT_TRUE(subscriber_->WaitFor(
        [](const auto& messages) { return LastStatusIs(messages, "offline"); }, 5s));
    // And keeps it for whoever asks later.
    fleet_test::Subscriber late(port_, "late-subscriber", "lab/+/long.csv/status");
    EXPECT_TRUE(late.WaitFor(
        [](const auto& messages) {
            return !messages.empty() && messages.back().retained &&
                   messages.back().payload == "offline";
        },
        5s));
}

TEST_F(PublishTest, TheBrokerGoneForSecondsLosesNothing) {
    Subscribe();
    const std::string recording = folder_ + "/outage.csv";
    const std::vector<Row> rows = WriteRecording(recording, 6000, false);
    StartLogger(recording);
    ASSERT_TRUE(WaitForReports(1000, 10s)) << LoggerLog();
    broker_->Stop();
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(broker_->Start());
    ASSERT_TRUE(WaitForReports(rows.size(), 40s)) << Reports(subscriber_->Messages()) << "\n"
                                                  << LoggerLog();
    EXPECT_EQ(EndLogger(SIGTERM), 0);
    const std::vector<Item> items = Items(subscriber_->Messages());
    EXPECT_EQ(CheckNumbers(items), 0u);
    std::size_t next = 0;
    for (const Item& item : items) {
        if (item.kind != Item::Kind::Report) continue;
        ASSERT_LT(next, rows.size()) << "a report twice";
        EXPECT_EQ(item.nanos, OriginNanos() + rows[next].micros * 1000);
        EXPECT_EQ(item.levels, rows[next].levels);
        ++next;
    }
    EXPECT_EQ(next, rows.size());
    EXPECT_NE(LoggerLog().find("publishing to the broker again"), std::string::npos);
}

TEST_F(PublishTest, PastTheBoundTheOldestGoAndAMarkSaysHowMany) {
    Subscribe();
    const std::string recording = folder_ + "/bound.csv";
    const std::vector<Row> rows = WriteRecording(recording, 4000, false);
    StartLogger(recording, {"--publish-buffer", "300"});
    ASSERT_TRUE(WaitForReports(200, 10s)) << LoggerLog();
    broker_->Stop();
    // The rest of the file plays meanwhile: far more than 300 wait.
    std::this_thread::sleep_for(5000ms);
    ASSERT_TRUE(broker_->Start());
    ASSERT_TRUE(subscriber_->WaitFor(
        [&](const auto& messages) {
            for (const Item& item : Items(messages)) {
                if (item.kind == Item::Kind::Report && item.sequence == rows.size() - 1)
                    return true;
            }
            return false;
        },
        40s))
        << LoggerLog();
    EXPECT_EQ(EndLogger(SIGTERM), 0);
    const std::vector<Item> items = Items(subscriber_->Messages());
    const std::uint64_t dropped = CheckNumbers(items);
    std::uint64_t reports = 0;
    for (const Item& item : items) {
        if (item.kind != Item::Kind::Report) continue;
        // Its number is its row's: nothing but the dropped ones went.
        ASSERT_LT(item.sequence, rows.size());
        EXPECT_EQ(item.nanos, OriginNanos() + rows[item.sequence].micros * 1000);
        EXPECT_EQ(item.levels, rows[item.sequence].levels);
        ++reports;
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(reports + dropped, rows.size());
}

}  // namespace
