// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "fleet/fleet_format.h"

namespace {

using fleet::Item;
using recording::Entry;

constexpr std::int64_t kOrigin = 1767225600000000000;  // 2026-01-01T00:00:00Z

Entry Row(std::int64_t micros, acquisition::Levels levels) {
    Entry entry;
    entry.micros = micros;
    entry.levels = levels;
    return entry;
}

Entry Mark(Entry::Kind kind, std::int64_t micros, std::uint64_t count = 0,
           std::uint64_t interval = 0, std::int64_t to = 0) {
    Entry entry;
    entry.kind = kind;
    entry.micros = micros;
    entry.count = count;
    entry.interval = interval;
    entry.to = to;
    return entry;
}

void ExpectSameEntry(const Entry& a, const Entry& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.micros, b.micros);
    EXPECT_EQ(a.levels, b.levels);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.interval, b.interval);
    EXPECT_EQ(a.to, b.to);
}

// Every entry a recording holds, through a payload and back: time and levels exactly.
TEST(Payload, EveryEntryComesBackExactly) {
    const std::vector<Entry> entries = {
        Row(0, {0, 0, 0, 0, 0, 0, 0, 0}),
        Row(1, {255, 255, 255, 255, 255, 255, 255, 255}),
        Row(999999, {0, 127, 255, 3, 200, 1, 128, 254}),
        Mark(Entry::Kind::Dropped, 1000000, 5),
        Mark(Entry::Kind::Unread, 1000001, 1),
        Mark(Entry::Kind::Unplugged, 1000002),
        Mark(Entry::Kind::Plugged, 86400000000),
        Mark(Entry::Kind::Silence, 86400000001, 812500, 1000),
        Row(86400000002, {1, 2, 3, 4, 5, 6, 7, 8}),
        Mark(Entry::Kind::Jump, 86400000003, 0, 0, 0),
        Row(-5, {9, 9, 9, 9, 9, 9, 9, 9}),  // a recording may start before its origin
        Mark(Entry::Kind::Trigger, 12, 7, 1, 255000),
        Mark(Entry::Kind::Trigger, 13, 0, 0, 0),
        Row(8640000000000, {10, 20, 30, 40, 50, 60, 70, 80}),  // 100 days in
    };
    fleet::Batch batch{"bench1", "A1B2C3", {}};
    for (std::size_t i = 0; i < entries.size(); ++i)
        batch.items.push_back(fleet::FromEntry(entries[i], kOrigin, 40 + i));
    const std::string payload = fleet::Encode(batch);
    fleet::Batch back;
    ASSERT_EQ(fleet::Decode(payload, back), "") << payload;
    EXPECT_EQ(back.host, "bench1");
    EXPECT_EQ(back.board, "A1B2C3");
    ASSERT_EQ(back.items.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.items[i], batch.items[i]);
        ExpectSameEntry(fleet::ToEntry(back.items[i], kOrigin), entries[i]);
    }
}

TEST(Payload, ThePublishersOwnMarkAndExtremesComeBack) {
    Item dropped;
    dropped.kind = Item::Kind::Missing;
    dropped.cause = Item::Cause::Publish;
    dropped.count = 600000;
    dropped.sequence = (std::uint64_t{1} << 63) - 1;
    dropped.nanos = std::numeric_limits<std::int64_t>::min();
    Item jump;
    jump.kind = Item::Kind::Jump;
    jump.nanos = std::numeric_limits<std::int64_t>::max();
    jump.to = std::numeric_limits<std::int64_t>::min();
    // Names that need line protocol's escapes.
    const fleet::Batch batch{"a b,c=d\\e", "x y", {dropped, jump}};
    fleet::Batch back;
    ASSERT_EQ(fleet::Decode(fleet::Encode(batch), back), "");
    EXPECT_EQ(back.host, batch.host);
    EXPECT_EQ(back.board, batch.board);
    EXPECT_EQ(back.items, batch.items);
}

// The header's example, as a collector would receive it.
TEST(Payload, TheDocumentedExampleReads) {
    const std::string example =
        "pelidron,host=bench1,board=A1B2C3 "
        "seq=41i,a=0i,b=127i,c=255i,d=3i,e=200i,f=1i,g=128i,h=254i 1767225600012345000\n"
        "pelidron_mark,host=bench1,board=A1B2C3,kind=unplugged seq=42i 1767225600013000000\n"
        "pelidron_mark,host=bench1,board=A1B2C3,kind=plugged seq=42i 1767225601500000000\n"
        "pelidron_mark,host=bench1,board=A1B2C3,kind=missing seq=42i,count=5i,cause=\"queue\" "
        "1767225601501000000\n"
        "pelidron,host=bench1,board=A1B2C3 "
        "seq=47i,a=0i,b=127i,c=255i,d=3i,e=200i,f=1i,g=128i,h=254i 1767225601502000000\n";
    fleet::Batch back;
    ASSERT_EQ(fleet::Decode(example, back), "");
    ASSERT_EQ(back.items.size(), 5u);
    EXPECT_EQ(back.items[0].levels, (acquisition::Levels{0, 127, 255, 3, 200, 1, 128, 254}));
    EXPECT_EQ(back.items[0].sequence, 41u);
    EXPECT_EQ(back.items[3].kind, Item::Kind::Missing);
    EXPECT_EQ(back.items[3].count, 5u);
    EXPECT_EQ(fleet::ToEntry(back.items[4], kOrigin).micros, 1502000);
    // And the encoder writes exactly that text.
    EXPECT_EQ(fleet::Encode(back), example);
}

TEST(Payload, RefusesWhatIsNotOurs) {
    const std::string row =
        "pelidron,host=h,board=b seq=1i,a=1i,b=2i,c=3i,d=4i,e=5i,f=6i,g=7i,h=8i 5";
    const struct {
        std::string payload;
        const char* says;
    } cases[] = {
        {"garbage", "line 1: no fields"},
        {row + "\nweather,host=h,board=b t=1i 5", "line 2: measurement weather is not ours"},
        {"pelidron,host=h,board=b seq=1i,a=256i,b=2i,c=3i,d=4i,e=5i,f=6i,g=7i,h=8i 5",
         "256, not a level"},
        {"pelidron,host=h,board=b seq=1i,a=-1i,b=2i,c=3i,d=4i,e=5i,f=6i,g=7i,h=8i 5",
         "not a level"},
        {"pelidron,host=h,board=b seq=1i,a=1i,b=2i,c=3i,d=4i,e=5i,f=6i,g=7i 5", "no field h"},
        {"pelidron,host=h,board=b seq=1i,a=1.5,b=2i,c=3i,d=4i,e=5i,f=6i,g=7i,h=8i 5",
         "not an integer"},
        {row + ",x", "the timestamp is not nanoseconds"},
        {"pelidron,host=h,board=b seq=1i,a=1i,b=2i,c=3i,d=4i,e=5i,f=6i,g=7i,h=8i", "no timestamp"},
        {"pelidron,host=h,board=b seq=1i,a=1i,b=2i,c=3i,d=4i,e=5i,f=6i,g=7i,h=8i "
         "99999999999999999999",
         "not nanoseconds"},
        {"pelidron,host=h,board=b seq=1i,a=1i,a=1i,b=2i,c=3i,d=4i,e=5i,f=6i,g=7i,h=8i 5",
         "not ours"},
        {"pelidron,host=h,board=b seq=-1i,a=1i,b=2i,c=3i,d=4i,e=5i,f=6i,g=7i,h=8i 5", "field seq"},
        {"pelidron,host=h seq=1i,a=1i,b=2i,c=3i,d=4i,e=5i,f=6i,g=7i,h=8i 5", "no host or board"},
        {row + "\n" + "pelidron,host=h,board=c seq=2i,a=1i,b=2i,c=3i,d=4i,e=5i,f=6i,g=7i,h=8i 6",
         "line 2: another host"},
        {"pelidron_mark,host=h,board=b seq=1i 5", "without its kind"},
        {"pelidron_mark,host=h,board=b,kind=fire seq=1i 5", "no mark is called fire"},
        {"pelidron_mark,host=h,board=b,kind=missing seq=1i,count=2i 5", "without its cause"},
        {"pelidron_mark,host=h,board=b,kind=missing seq=1i,count=2i,cause=\"rain\" 5", "no cause"},
        {"pelidron_mark,host=h,board=b,kind=missing seq=1i,count=2i,cause=\"queue 5", "has no end"},
        {"pelidron_mark,host=h,board=b,kind=trigger seq=1i,channel=8i,rising=1i,milli_level=0i 5",
         "channel"},
        {"pelidron_mark,host=h,board=b,kind=plugged seq=1i,extra=1i 5", "not ours"},
        {"pelidron\\", "no measurement"},
        {"pelidron,host=h\\", "empty"},
        {std::string(fleet::kMaxLine + 1, 'x'), "longer than"},
        {std::string(fleet::kMaxPayload + 1, '\n'), "more than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.substr(0, 120));
        fleet::Batch back;
        const std::string error = fleet::Decode(c.payload, back);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // Empty lines, CRLF and comments are passed over.
    fleet::Batch back;
    EXPECT_EQ(fleet::Decode("\n# a comment\r\n" + row + "\r\n\n", back), "");
    EXPECT_EQ(back.items.size(), 1u);
}

TEST(Topics, OneLevelEachForHostAndBoard) {
    EXPECT_EQ(fleet::BoardId("A1B2C3", "/dev/hidraw3"), "A1B2C3");
    EXPECT_EQ(fleet::BoardId("", "/dev/hidraw3"), "_dev_hidraw3");
    EXPECT_EQ(fleet::BoardId("", ""), "_");
    EXPECT_EQ(fleet::TopicLevel("a/b+c#d e\n"), "a_b_c_d_e_");
    EXPECT_EQ(fleet::TopicLevel(std::string(300, 'x')).size(), fleet::kLevelLimit);
    const fleet::Topics topics = fleet::TopicsFor("lab/pelidron", "bench 1", "run-3.csv");
    EXPECT_EQ(topics.reports, "lab/pelidron/bench_1/run-3.csv/reports");
    EXPECT_EQ(topics.status, "lab/pelidron/bench_1/run-3.csv/status");
    EXPECT_EQ(topics.description, "lab/pelidron/bench_1/run-3.csv/description");
}

}  // namespace
