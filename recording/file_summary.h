// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of a whole recording, so that a view can show any stretch of a file of hours
// without its rows in memory: each channel's minimum and maximum at steps of 16, 256, 4096, ...
// good rows (so a spike of one row shows at every zoom), the sums of the levels and of their
// squares from step 4096 on (the mean and RMS of any stretch; its ends are read from the file),
// the time and the line's byte offset of every 16th row (so a stretch's rows are read from
// disk with one pread, recording/file_rows.h), the marks between rows, and the bad lines told
// and counted as a replay tells and counts them (the first ReplayPlayer::kToldLimit, 100).
//
// Rows are numbered from 0 in the file's order, good rows only; a mark lies before the row
// numbered `before`. Times are the file's own microseconds: after a replay's jump mark the rows
// go on from another time, so only rows between two jumps are in time order (FileSummary::
// Stretches says where each such stretch starts).
//
// Memory, for the usual row of about 42 bytes: 16 + 9 bytes every 16 rows, about 1.6 bytes a
// row, 46 MB for 28.8 million rows (8 hours at 1000 a second). Marks are kept up to
// kMarkCapacity (10 MB), the rest counted.
//
// A summary is built by one thread in pieces (SummaryPart, each a stretch of the file read by
// recording/summary_scan.h on a thread of its own) and joined in the file's order; a part's
// steps start at its own first row, which is why a query goes part by part. Plain data, no
// locks: summary_scan.h's SummaryStore guards the one that is shared.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/board.h"
#include "recording/entry.h"
#include "recording/recording_reader.h"

namespace recording {

struct RowEnvelope {
    acquisition::Levels min;
    acquisition::Levels max;
    bool operator==(const RowEnvelope&) const = default;
};
struct RowSums {
    std::array<std::uint64_t, acquisition::kChannels> sum{};
    std::array<std::uint64_t, acquisition::kChannels> squares{};
    bool operator==(const RowSums&) const = default;
};
// An envelope that holds nothing yet: each minimum 255, each maximum 0.
RowEnvelope EmptyEnvelope();
void Widen(RowEnvelope& into, const acquisition::Levels& levels);
void Widen(RowEnvelope& into, const RowEnvelope& from);
void AddTo(RowSums& into, const acquisition::Levels& levels);

// A mark as a recording's entry says it (Entry's meaning of count, interval and to: Dropped
// and Unread how many reports, Silence how long and the interval in microseconds, Jump where
// from (`micros`) and to, Trigger the channel, 1 rising, the level in thousandths), and the row
// it lies before.
struct FileMark {
    Entry::Kind kind = Entry::Kind::Dropped;
    std::int64_t micros = 0;
    std::uint64_t count = 0;
    std::uint64_t interval = 0;
    std::int64_t to = 0;
    std::uint64_t before = 0;
    bool operator==(const FileMark&) const = default;
};

// Where a row is: its time and its line's first byte.
struct RowPlace {
    std::int64_t micros = 0;
    std::uint64_t offset = 0;
    bool operator==(const RowPlace&) const = default;
};

// What a line of the body is as a mark; false for a row, a bad line and a note that is no mark
// (the possible loss and the trigger's crossing are).
bool MarkOf(const Line& line, FileMark& mark);

// The counts over the whole file (or a part), never capped.
struct SummaryCounts {
    std::uint64_t rows = 0;
    std::uint64_t badLines = 0;
    std::uint64_t marks = 0;           // marks met, kept or not
    std::uint64_t missing = 0;         // reports the "reports missing" marks say, saturating
    std::uint64_t unplugged = 0;       // "board unplugged" marks
    std::uint64_t possibleLosses = 0;  // the recorder's silences
    std::uint64_t jumps = 0;
    std::uint64_t triggers = 0;
    bool operator==(const SummaryCounts&) const = default;
};

class SummaryPart {
  public:
    static constexpr std::uint64_t kStep = 16;  // the finest step; each level 16 times the last
    static constexpr int kLevels = 7;           // 16 to 16^7 (268 million rows)
    static constexpr int kSumsLevel = 2;        // sums from step 4096 on
    static constexpr std::size_t kMarkCapacity = 1 << 18;
    static constexpr std::size_t kToldLimit = 100;

    // `expectedRows` only reserves (pages not written are not taken from the system).
    explicit SummaryPart(std::uint64_t expectedRows = 0);

    // Every line a reader hands over, in the file's order.
    void Take(const Line& line);

    std::uint64_t Rows() const { return counts_.rows; }
    const SummaryCounts& Counts() const { return counts_; }
    static std::uint64_t Step(int level);
    // Level `level`'s entries: entry j covers rows [j * Step, (j + 1) * Step) of this part; the
    // finest level's last entry holds the rows so far, a coarser level only complete entries.
    const std::vector<RowEnvelope>& Envelopes(int level) const { return levels_[level]; }
    // From kSumsLevel on, the entries whose rows are all in.
    const std::vector<RowSums>& Sums(int level) const { return sums_[level]; }
    // Row j * kStep's place, j < PlaceCount().
    RowPlace Place(std::size_t j) const;
    std::size_t PlaceCount() const { return deltas_.size(); }
    const std::vector<FileMark>& Marks() const { return marks_; }  // `before` in this part's rows
    bool HasRows() const { return counts_.rows != 0; }
    std::int64_t FirstMicros() const { return firstMicros_; }
    std::int64_t LastMicros() const { return lastMicros_; }
    // The bad lines told: line number (as the reader numbered it) and Describe's text.
    struct Told {
        std::uint64_t line = 0;
        std::string text;
        bool operator==(const Told&) const = default;
    };
    const std::vector<Told>& ToldLines() const { return told_; }

    // Bytes written (what is reserved beyond them is not taken from the system until written).
    std::size_t Bytes() const;

  private:
    void AddRow(const Line& line);

    std::array<std::vector<RowEnvelope>, kLevels> levels_;
    std::array<std::vector<RowSums>, kLevels> sums_;
    std::array<std::uint32_t, acquisition::kChannels> blockSum_{};  // the 4096 rows being summed
    std::array<std::uint32_t, acquisition::kChannels> blockSquares_{};
    // The places: row 256 i's in full, and each 16th row's as 32-bit differences from the
    // one before it in full (9 bytes a place, not 16); a place whose differences do not fit
    // (more than 71 minutes or 4 GiB on, or earlier: a jump) is kept whole among `wholePlaces_`.
    struct PlaceDelta {
        std::uint32_t micros;
        std::uint32_t offset;
    };
    static constexpr std::uint32_t kNoFit = UINT32_MAX;
    std::vector<RowPlace> bases_;
    std::vector<PlaceDelta> deltas_;
    std::vector<std::pair<std::size_t, RowPlace>> wholePlaces_;
    std::vector<FileMark> marks_;
    std::vector<Told> told_;
    SummaryCounts counts_;
    std::int64_t firstMicros_ = 0;
    std::int64_t lastMicros_ = 0;
};

// The parts joined. Rows, marks and line numbers are the whole file's.
class FileSummary {
  public:
    // Appends `part`, whose lines are numbered `lineShift` less than the file's.
    void Append(std::unique_ptr<SummaryPart> part, std::uint64_t lineShift);
    // The last part's rows grew (a file followed as it is written): its marks and told lines
    // from `marksBefore` and `toldBefore` on are new.
    void Grew(std::size_t marksBefore, std::size_t toldBefore);
    SummaryPart* LastPart() { return parts_.empty() ? nullptr : parts_.back().part.get(); }

    std::uint64_t Rows() const;
    SummaryCounts Counts() const;
    bool HasRows() const { return Rows() != 0; }
    std::int64_t FirstMicros() const;  // of the first and last rows (0 without rows)
    std::int64_t LastMicros() const;

    // The envelope of rows [from, to) that the steps cover, and the rows at its ends they do
    // not: [from, coveredFrom) and [coveredTo, to) are left to be read (recording/file_rows.h).
    struct Covered {
        RowEnvelope envelope;
        std::uint64_t coveredFrom = 0;
        std::uint64_t coveredTo = 0;
    };
    // `pieces` is called with each uncovered stretch [a, b).
    template <typename Pieces>
    RowEnvelope Range(std::uint64_t from, std::uint64_t to, Pieces&& pieces) const;
    template <typename Pieces>
    RowSums RangeSums(std::uint64_t from, std::uint64_t to, Pieces&& pieces) const;

    // The place of the last row numbered kStep * j at or before `row`, and that row's number.
    RowPlace PlaceAtOrBefore(std::uint64_t row, std::uint64_t& placeRow) const;
    // The first row with a place whose time is at or after `micros`, searched within the rows
    // [from, to) (a stretch between jumps, whose times rise); the answer is within kStep rows
    // after the row asked for: the row itself is found by reading from PlaceAtOrBefore.
    std::uint64_t PlaceRowAtOrAfter(std::int64_t micros, std::uint64_t from,
                                    std::uint64_t to) const;

    // Marks kept, sorted by `before`; kMarkCapacity at most (Counts().marks says all).
    const std::vector<FileMark>& Marks() const { return marks_; }
    const std::vector<std::string>& ToldLines() const { return told_; }  // "line N: ...; skipped"

    std::size_t Parts() const { return parts_.size(); }
    std::size_t Bytes() const;

  private:
    struct Part {
        std::unique_ptr<SummaryPart> part;
        std::uint64_t firstRow = 0;
        std::uint64_t lineShift = 0;
    };
    std::size_t PartOf(std::uint64_t row) const;
    void AddPartMarks(const Part& part, std::size_t marksFrom, std::size_t toldFrom);
    template <typename Entry, typename Join, typename Piece>
    void Walk(std::uint64_t from, std::uint64_t to, int firstLevel, Entry&& entry, Join&& join,
              Piece&& piece) const;

    std::vector<Part> parts_;
    std::vector<FileMark> marks_;
    std::vector<std::string> told_;
};

template <typename Entry, typename Join, typename Piece>
void FileSummary::Walk(std::uint64_t from, std::uint64_t to, int firstLevel, Entry&& entry,
                       Join&& join, Piece&& piece) const {
    std::uint64_t row = from;
    std::uint64_t pieceFrom = from;
    while (row < to) {
        const Part& part = parts_[PartOf(row)];
        const std::uint64_t partEnd = std::min(to, part.firstRow + part.part->Rows());
        while (row < partEnd) {
            const std::uint64_t local = row - part.firstRow;
            int best = -1;
            for (int level = firstLevel; level < SummaryPart::kLevels; ++level) {
                const std::uint64_t step = SummaryPart::Step(level);
                if (local % step != 0 || row + step > partEnd) break;
                best = level;
            }
            if (best < 0) {
                ++row;
                continue;
            }
            if (pieceFrom < row) piece(pieceFrom, row);
            join(entry(*part.part, best, local / SummaryPart::Step(best)));
            row += SummaryPart::Step(best);
            pieceFrom = row;
        }
    }
    if (pieceFrom < to) piece(pieceFrom, to);
}

template <typename Pieces>
RowEnvelope FileSummary::Range(std::uint64_t from, std::uint64_t to, Pieces&& pieces) const {
    RowEnvelope result = EmptyEnvelope();
    to = std::min(to, Rows());
    if (from >= to) return result;
    Walk(
        from, to, 0,
        [](const SummaryPart& part, int level, std::uint64_t j) -> const RowEnvelope& {
            return part.Envelopes(level)[j];
        },
        [&](const RowEnvelope& e) { Widen(result, e); },
        [&](std::uint64_t a, std::uint64_t b) { pieces(a, b); });
    return result;
}

template <typename Pieces>
RowSums FileSummary::RangeSums(std::uint64_t from, std::uint64_t to, Pieces&& pieces) const {
    RowSums result;
    to = std::min(to, Rows());
    if (from >= to) return result;
    Walk(
        from, to, SummaryPart::kSumsLevel,
        [](const SummaryPart& part, int level, std::uint64_t j) -> const RowSums& {
            return part.Sums(level)[j];
        },
        [&](const RowSums& s) {
            for (int k = 0; k < acquisition::kChannels; ++k) {
                result.sum[k] += s.sum[k];
                result.squares[k] += s.squares[k];
            }
        },
        [&](std::uint64_t a, std::uint64_t b) { pieces(a, b); });
    return result;
}

}  // namespace recording
