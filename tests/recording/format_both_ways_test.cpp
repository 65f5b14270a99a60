// SPDX-License-Identifier: GPL-3.0-or-later
// The format both ways: every line the writer makes (recording::AppendEntry, FormatHeader) is
// read back by the reader as what it was written for. The words are spelled once
// (recording/csv_format.h); this is what fails if the writer and the reader drift apart again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/csv_format.h"
#include "recording/line_grammar.h"
#include "recording/recording_reader.h"
#include "tests/recording/reader_lines.h"

namespace recording {
namespace {

using testing::FileWith;

// Writes a head or a single entry to text, opens that text as a recording in memory and compares
// what the reader gives with what went in. BoardHead supplies the head of a board's recording,
// which the entry test puts before each entry and the head test varies with notes or a replayed
// file's name. No expected text is spelled out, so a wording changed for writer and reader alike
// still passes.
RecordingHeader BoardHead() {
    RecordingHeader head;
    head.program = "pelidron";
    head.version = "1.0.0";
    head.vendorId = acquisition::kVendorId;
    head.productId = acquisition::kProductId;
    head.startedAt = "2026-12-22T07:01:02.345+01:00";
    return head;
}

TEST(FormatBothWays, EveryEntryIsReadBackAsWhatItMarks) {
    using K = Entry::Kind;
    // The kind expected back is listed by hand because the two enums do not match one to one:
    // Dropped and Unread both read as Missing, Silence and Trigger both as Note.
    struct Case {
        Entry entry;
        Line::Kind readAs;
    };
    const Case cases[] = {
        {{K::Report, {0, 127, 255, 3, 200, 1, 128, 254}, 12345678}, Line::Kind::Row},
        {{K::Report, {255, 255, 255, 255, 255, 255, 255, 255}, -2500000}, Line::Kind::Row},
        {{K::Dropped, {}, 2000001, 36}, Line::Kind::Missing},
        {{K::Dropped, {}, 5, 1}, Line::Kind::Missing},
        {{K::Dropped, {}, 5, 999999999999999999}, Line::Kind::Missing},
        {{K::Unread, {}, 7000000, 1}, Line::Kind::Missing},
        {{K::Unread, {}, 7000000, 1023}, Line::Kind::Missing},
        {{K::Unplugged, {}, 3000000}, Line::Kind::Unplugged},
        {{K::Plugged, {}, 4500000}, Line::Kind::Plugged},
        {{K::Jump, {}, 5012000, 0, 0, 500000}, Line::Kind::Jump},
        {{K::Jump, {}, 600000, 0, 0, -20250000}, Line::Kind::Jump},
        // The reader hands a silence over as a note, which IsPossibleLoss tells apart.
        {{K::Silence, {}, 7000000, 250500, 1000}, Line::Kind::Note},
        {{K::Silence, {}, 1, 64001, 999}, Line::Kind::Note},
        // So is a trigger's mark, which ParseTriggerMark reads: channel, edge, level.
        {TriggerEntry(1234567, {0, true, 127500}), Line::Kind::Note},
        {TriggerEntry(-5, {7, false, 255000}), Line::Kind::Note},
        {TriggerEntry(9000001, {3, true, 2}), Line::Kind::Note},
        {TriggerEntry(0, {5, false, 0}), Line::Kind::Note},
    };
    // Trigger is the last kind.
    std::vector<bool> covered(static_cast<std::size_t>(K::Trigger) + 1);
    for (const Case& c : cases) {
        // The index stays in range only while no entry kind has a value above Trigger's, as that
        // sets the vector's size.
        covered[static_cast<std::size_t>(c.entry.kind)] = true;
        // Each entry gets a file of its own, so no earlier row is there to make a time such as
        // -2500000 count as a step back.
        std::string text = FormatHeader(BoardHead());
        AppendEntry(text, c.entry);
        // The search starts at size - 2 to pass over the newline that ends the entry. It finds the
        // one that ends the header, and the text after that is the entry's line, shown when a
        // check fails.
        const std::string context = text.substr(text.rfind('\n', text.size() - 2) + 1);
        RecordingFile file = FileWith(text);
        ASSERT_TRUE(file.Ok()) << file.Error();
        RecordingReader reader(file);
        Line line;
        ASSERT_TRUE(reader.Next(line)) << context;
        EXPECT_EQ(line.kind, c.readAs) << context;
        // The six decimals keep the time exact: 2000001 is written as 2.000001 and must come back
        // as 2000001.
        EXPECT_EQ(line.micros, c.entry.micros) << context;
        switch (c.entry.kind) {
            case K::Report:
                EXPECT_EQ(line.levels, c.entry.levels) << context;
                break;
            case K::Dropped:
            case K::Unread:
                EXPECT_EQ(line.count, c.entry.count) << context;
                break;
            case K::Jump:
                EXPECT_EQ(line.to, c.entry.to) << context;
                break;
            case K::Silence:
                EXPECT_TRUE(IsPossibleLoss(line.text)) << context;
                break;
            case K::Trigger: {
                // A trigger's entry has no fields of its own: the channel sits in count, the edge
                // in interval as zero or not, and the level in to.
                const TriggerMark written{static_cast<int>(c.entry.count), c.entry.interval != 0,
                                          c.entry.to};
                EXPECT_EQ(ParseTriggerMark(line.text), written) << context;
                break;
            }
            case K::Unplugged:
            case K::Plugged:
                break;
        }
        // Silences and triggers both arrive as notes, so only their text separates them. This
        // check and the next make sure that neither test accepts the other's line, nor that of
        // another kind.
        if (c.entry.kind != K::Silence) {
            EXPECT_FALSE(IsPossibleLoss(line.text)) << context;
        }
        if (c.entry.kind != K::Trigger) {
            EXPECT_FALSE(ParseTriggerMark(line.text)) << context;
        }
        // One entry makes exactly one line, with nothing left over after it.
        EXPECT_FALSE(reader.Next(line)) << context;
    }
    // Fails for an entry kind without a case above, so a kind added before Trigger needs its own
    // row in the table.
    for (std::size_t kind = 0; kind < covered.size(); ++kind) {
        EXPECT_TRUE(covered[kind]) << "no case writes entry kind " << kind;
    }
}

TEST(FormatBothWays, TheHeadIsReadBackAsWritten) {
    RecordingHeader board = BoardHead();
    // These notes hold colons, as the board and start lines do, and characters outside ASCII; they
    // must still come back as notes, unchanged.
    board.notes = {"logger: pelidron-logger --output /var/log/board-%F.csv",
                   "channel A: 0.0196078431372549 V per count, offset 0 V",
                   "channel C: 1 °C per count, offset -50 °C"};
    RecordingHeader replay = BoardHead();
    replay.replayOf = "first recording.csv";
    RecordingHeader bare;  // what a head that says nothing reads as
    bare.program = "pelidron";
    bare.version = "1.0.0";
    for (const RecordingHeader& written : {BoardHead(), board, replay, bare}) {
        const std::string text = FormatHeader(written);
        RecordingFile file = FileWith(text);
        ASSERT_TRUE(file.Ok()) << file.Error();
        const RecordingHeader& read = file.Head();
        EXPECT_EQ(read.program, written.program) << text;
        EXPECT_EQ(read.version, written.version) << text;
        // A replay's head names the file, not the board.
        EXPECT_EQ(read.vendorId, written.replayOf.empty() ? written.vendorId : 0) << text;
        EXPECT_EQ(read.productId, written.replayOf.empty() ? written.productId : 0) << text;
        EXPECT_EQ(read.startedAt, written.startedAt) << text;
        // The time_s line is a comment in the head too, but must not turn up among the notes: a
        // head written without notes reads back with none.
        EXPECT_EQ(read.notes, written.notes) << text;
        EXPECT_EQ(read.replayOf, written.replayOf) << text;
        EXPECT_FALSE(read.crlf);
        // Nothing follows the head here, so the body's offset is the length of the text.
        EXPECT_EQ(read.bodyOffset, text.size()) << text;
    }
}

}  // namespace
}  // namespace recording
