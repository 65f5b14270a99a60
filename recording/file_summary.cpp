// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/file_summary.h"

#include <algorithm>
#include <limits>

#include "recording/line_grammar.h"

namespace recording {

// Builds a compact index of a recording line by line and answers questions about row ranges and
// times from it. SummaryPart::Take sorts the lines: rows feed the places, envelopes and sums,
// while marks and bad lines are counted and kept up to a limit. The row structures all take their
// positions from one running row count, so lines must come in file order. FileSummary joins parts
// by giving each a first row and a line shift; its row queries find the part first and then work
// in that part's own numbering.
RowEnvelope EmptyEnvelope() {
    RowEnvelope envelope;
    // The minimum starts above the maximum, so the first row widened in sets both, and widening by
    // an empty envelope changes nothing.
    envelope.min.fill(255);
    envelope.max.fill(0);
    return envelope;
}

void Widen(RowEnvelope& into, const acquisition::Levels& levels) {
    for (int k = 0; k < acquisition::kChannels; ++k) {
        into.min[k] = std::min(into.min[k], levels[k]);
        into.max[k] = std::max(into.max[k], levels[k]);
    }
}

void Widen(RowEnvelope& into, const RowEnvelope& from) {
    for (int k = 0; k < acquisition::kChannels; ++k) {
        into.min[k] = std::min(into.min[k], from.min[k]);
        into.max[k] = std::max(into.max[k], from.max[k]);
    }
}

void AddTo(RowSums& into, const acquisition::Levels& levels) {
    for (int k = 0; k < acquisition::kChannels; ++k) {
        into.sum[k] += levels[k];
        into.squares[k] += static_cast<std::uint32_t>(levels[k]) * levels[k];
    }
}

namespace {

// "812.500" (milliseconds, three decimals) as microseconds; false for anything else.
bool ParseMillis(std::string_view text, std::uint64_t& micros) {
    const std::size_t point = text.find('.');
    // At most 12 digits before the point and exactly 3 after it make 15 digits, which cannot
    // overflow 64 bits. "812.500" has its point at 3 and a size of 7.
    if (point == std::string_view::npos || point == 0 || point > 12 || text.size() != point + 4) {
        return false;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Leaving out the point is what turns milliseconds into microseconds: "812.500" becomes
        // 812500. A second point fails the digit test below.
        if (i == point) continue;
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    micros = value;
    return true;
}

// `no report for 812.500 ms, the stream's interval is 1.000 ms: a possible loss`.
void ReadSilence(std::string_view text, FileMark& mark) {
    // The text must hold at least this prefix, since remove_prefix does not check; MarkOf calls
    // here only once IsPossibleLoss has accepted the line.
    text.remove_prefix(kSilenceStart.size());
    const std::size_t ms = text.find(kSilenceInterval);
    // A part that cannot be read leaves its field at 0; the mark itself still stands as a silence.
    if (ms == std::string_view::npos) return;
    ParseMillis(text.substr(0, ms), mark.count);
    text.remove_prefix(ms + kSilenceInterval.size());
    const std::size_t end = text.find(' ');
    if (end != std::string_view::npos) ParseMillis(text.substr(0, end), mark.interval);
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    // Compared before adding, because the sum itself would wrap: with `a` one below the maximum
    // and `b` 5 the result is the maximum.
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

}  // namespace

bool MarkOf(const Line& line, FileMark& mark) {
    // Cleared even when the answer turns out false, so nothing of a caller's earlier mark is left
    // in it.
    mark = FileMark{};
    mark.micros = line.micros;
    switch (line.kind) {
        case Line::Kind::Plugged:
            mark.kind = Entry::Kind::Plugged;
            return true;
        case Line::Kind::Unplugged:
            mark.kind = Entry::Kind::Unplugged;
            return true;
        case Line::Kind::Missing:
            // Both kinds of loss come as one kind of line; only the reason in its text tells them
            // apart.
            mark.kind = line.text.find(kWhyUnread) != std::string_view::npos ? Entry::Kind::Unread
                                                                             : Entry::Kind::Dropped;
            mark.count = line.count;
            return true;
        case Line::Kind::Jump:
            mark.kind = Entry::Kind::Jump;
            mark.to = line.to;
            return true;
        case Line::Kind::Note:
            if (IsPossibleLoss(line.text)) {
                mark.kind = Entry::Kind::Silence;
                ReadSilence(line.text, mark);
                return true;
            }
            if (const auto trigger = ParseTriggerMark(line.text)) {
                mark.kind = Entry::Kind::Trigger;
                mark.count = static_cast<std::uint64_t>(trigger->channel);
                mark.interval = trigger->rising ? 1 : 0;
                mark.to = trigger->milliLevel;
                return true;
            }
            return false;
        case Line::Kind::Row:
        case Line::Kind::Bad:
            return false;
    }
    return false;
}

SummaryPart::SummaryPart(std::uint64_t expectedRows) {
    // The extra one is for a last, partly filled step: 1000 rows need 63 places and 4 bases.
    deltas_.reserve(static_cast<std::size_t>(expectedRows / kStep + 1));
    bases_.reserve(static_cast<std::size_t>(expectedRows / (kStep * 16) + 1));
    for (int level = 0; level < kLevels; ++level) {
        levels_[level].reserve(static_cast<std::size_t>(expectedRows / Step(level) + 1));
        if (level >= kSumsLevel) {
            sums_[level].reserve(static_cast<std::size_t>(expectedRows / Step(level) + 1));
        }
    }
}

RowPlace SummaryPart::Place(std::size_t j) const {
    const PlaceDelta delta = deltas_[j];
    // AddRow stores differences only when both are below kNoFit, so this value can only mean a
    // place kept whole.
    if (delta.micros == kNoFit) {
        // The pairs were appended with rising indexes, so a binary search works, and each kNoFit
        // delta has its pair, so the search finds one.
        const auto whole = std::lower_bound(
            wholePlaces_.begin(), wholePlaces_.end(), j,
            [](const std::pair<std::size_t, RowPlace>& w, std::size_t i) { return w.first < i; });
        return whole->second;
    }
    const RowPlace& base = bases_[j / 16];
    return {base.micros + delta.micros, base.offset + delta.offset};
}

std::uint64_t SummaryPart::Step(int level) {
    // Four bits a level: level 0 gives 1 << 4 = 16, level 2 gives 1 << 12 = 4096.
    return std::uint64_t{1} << (4 * (level + 1));
}

void SummaryPart::Take(const Line& line) {
    if (line.kind == Line::Kind::Row) {
        AddRow(line);
        return;
    }
    if (line.kind == Line::Kind::Bad) {
        ++counts_.badLines;
        // Only the text is limited; the count above goes on.
        if (told_.size() < kToldLimit) told_.push_back({line.number, Describe(line)});
        return;
    }
    FileMark mark;
    if (!MarkOf(line, mark)) return;
    // The rows counted so far are also the next row's number: after rows 0 to 4 a mark gets
    // `before` 5.
    mark.before = counts_.rows;
    ++counts_.marks;
    switch (mark.kind) {
        case Entry::Kind::Dropped:
        case Entry::Kind::Unread:
            // The counts are read from the file's text, so their sum may pass 64 bits; it stays at
            // the maximum then.
            counts_.missing = SaturatingAdd(counts_.missing, mark.count);
            break;
        case Entry::Kind::Unplugged:
            ++counts_.unplugged;
            break;
        case Entry::Kind::Silence:
            ++counts_.possibleLosses;
            break;
        case Entry::Kind::Jump:
            ++counts_.jumps;
            break;
        case Entry::Kind::Trigger:
            ++counts_.triggers;
            break;
        case Entry::Kind::Plugged:
        case Entry::Kind::Report:
            break;
    }
    if (marks_.size() < kMarkCapacity) marks_.push_back(mark);
}

void SummaryPart::AddRow(const Line& line) {
    // This row's own number; the count goes up only at the end, and the step tests below use `row
    // + 1` for the rows including this one.
    const std::uint64_t row = counts_.rows;
    if (row % kStep == 0) {
        const RowPlace place{line.micros, line.offset};
        // One full place for 16 deltas, that is every 256 rows. It must be pushed before `back()`
        // is read, and its own delta is then 0.
        if (deltas_.size() % 16 == 0) bases_.push_back(place);
        const RowPlace& base = bases_.back();
        const std::int64_t micros = line.micros - base.micros;   // both within 10^15 of 0
        const std::uint64_t offset = line.offset - base.offset;  // the offsets rise
        // A jump back gives a negative time difference and goes to the whole places. kNoFit itself
        // is shut out, as it is the sign for them.
        if (micros >= 0 && micros < kNoFit && offset < kNoFit) {
            deltas_.push_back(
                {static_cast<std::uint32_t>(micros), static_cast<std::uint32_t>(offset)});
        } else {
            // The index is taken before the push below, so it is the new place's own. The filler
            // delta keeps one delta for each place, which Place's indexing needs.
            wholePlaces_.emplace_back(deltas_.size(), place);
            deltas_.push_back({kNoFit, kNoFit});
        }
        levels_[0].push_back({line.levels, line.levels});
    } else {
        Widen(levels_[0].back(), line.levels);
    }
    // A coarser entry is made whole once its 16 finer ones are complete: only complete entries
    // are ever asked for (FileSummary::Walk), and one level a row cost 25 % of the scan's time.
    for (int level = 1; level < kLevels && (row + 1) % Step(level - 1) == 0; ++level) {
        const std::vector<RowEnvelope>& finer = levels_[level - 1];
        // After row 255 the finest level has 16 entries and level 1 gets its first; level 2 then
        // finds only one finer entry and stops here.
        if (finer.size() % 16 != 0) break;
        RowEnvelope entry = finer[finer.size() - 16];
        for (std::size_t i = finer.size() - 15; i < finer.size(); ++i) Widen(entry, finer[i]);
        levels_[level].push_back(entry);
    }
    // Summed in 32 bits over 4096 rows (255² x 4096 fits), then into the coarser entries once
    // complete.
    for (int k = 0; k < acquisition::kChannels; ++k) {
        blockSum_[k] += line.levels[k];
        blockSquares_[k] += static_cast<std::uint32_t>(line.levels[k]) * line.levels[k];
    }
    if ((row + 1) % Step(kSumsLevel) == 0) {
        RowSums block;
        for (int k = 0; k < acquisition::kChannels; ++k) {
            block.sum[k] = blockSum_[k];
            block.squares[k] = blockSquares_[k];
        }
        blockSum_ = {};
        blockSquares_ = {};
        // Pushed before the coarser levels are tried, since this block is the last of the 16 they
        // add up.
        sums_[kSumsLevel].push_back(block);
        for (int level = kSumsLevel + 1; level < kLevels; ++level) {
            // A row count divisible by this step means the finer level has just got its 16th
            // entry, so no test of its size is needed. After 65536 rows, 16 blocks of 4096 make
            // one entry of level 3.
            if ((row + 1) % Step(level) != 0) break;
            // The finer level's last 16 entries, complete now.
            const std::vector<RowSums>& finer = sums_[level - 1];
            RowSums sums;
            for (std::size_t i = finer.size() - 16; i < finer.size(); ++i) {
                for (int k = 0; k < acquisition::kChannels; ++k) {
                    sums.sum[k] += finer[i].sum[k];
                    sums.squares[k] += finer[i].squares[k];
                }
            }
            sums_[level].push_back(sums);
        }
    }
    if (row == 0) firstMicros_ = line.micros;
    // The last row in file order, not the latest time: after a jump back it can be earlier than
    // the first.
    lastMicros_ = line.micros;
    ++counts_.rows;
}

std::size_t SummaryPart::Bytes() const {
    std::size_t bytes =
        sizeof(*this) + bases_.size() * sizeof(RowPlace) + deltas_.size() * sizeof(PlaceDelta) +
        wholePlaces_.size() * sizeof(wholePlaces_[0]) + marks_.size() * sizeof(FileMark);
    for (int level = 0; level < kLevels; ++level) {
        bytes +=
            levels_[level].size() * sizeof(RowEnvelope) + sums_[level].size() * sizeof(RowSums);
    }
    for (const Told& told : told_) bytes += sizeof(Told) + told.text.capacity();
    return bytes;
}

void FileSummary::AddPartMarks(const Part& part, std::size_t marksFrom, std::size_t toldFrom) {
    const std::vector<FileMark>& marks = part.part->Marks();
    for (std::size_t i = marksFrom; i < marks.size() && marks_.size() < SummaryPart::kMarkCapacity;
         ++i) {
        FileMark mark = marks[i];
        // From the part's rows to the file's: `before` 5 in a part that starts at row 1000 becomes
        // 1005.
        mark.before += part.firstRow;
        marks_.push_back(mark);
    }
    const auto& told = part.part->ToldLines();
    for (std::size_t i = toldFrom; i < told.size(); ++i) {
        if (told_.size() < SummaryPart::kToldLimit) {
            const std::string text = told[i].text;
            // Describe's "line N: ...", renumbered to the file's lines.
            const std::size_t colon = text.find(':');
            told_.push_back("line " + std::to_string(told[i].line + part.lineShift) +
                            text.substr(colon) + "; skipped");
            // The closing line takes the list past the limit, so the test above lets nothing more
            // in and it is added once.
            if (told_.size() == SummaryPart::kToldLimit) {
                told_.push_back("further bad lines are not told, only counted");
            }
        }
    }
}

void FileSummary::Append(std::unique_ptr<SummaryPart> part, std::uint64_t lineShift) {
    // Asked before the push, because Rows() looks at the last part and would count the new one's
    // rows too.
    const std::uint64_t first = Rows();
    parts_.push_back({std::move(part), first, lineShift});
    AddPartMarks(parts_.back(), 0, 0);
}

void FileSummary::Grew(std::size_t marksBefore, std::size_t toldBefore) {
    // Append has already merged the earlier marks and lines, so the caller must pass the sizes
    // from before the growth or they would be doubled. The row count needs no update: Rows() asks
    // the last part each time. Only that part may grow, as later first rows are fixed when
    // appended.
    if (!parts_.empty()) AddPartMarks(parts_.back(), marksBefore, toldBefore);
}

std::uint64_t FileSummary::Rows() const {
    return parts_.empty() ? 0 : parts_.back().firstRow + parts_.back().part->Rows();
}

SummaryCounts FileSummary::Counts() const {
    SummaryCounts all;
    // Added up from the parts rather than from the kept marks and lines, which stop at their
    // limits.
    for (const Part& part : parts_) {
        const SummaryCounts& c = part.part->Counts();
        all.rows += c.rows;
        all.badLines += c.badLines;
        all.marks += c.marks;
        all.missing = SaturatingAdd(all.missing, c.missing);
        all.unplugged += c.unplugged;
        all.possibleLosses += c.possibleLosses;
        all.jumps += c.jumps;
        all.triggers += c.triggers;
    }
    return all;
}

std::int64_t FileSummary::FirstMicros() const {
    for (const Part& part : parts_) {
        if (part.part->HasRows()) return part.part->FirstMicros();
    }
    return 0;
}

std::int64_t FileSummary::LastMicros() const {
    for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) {
        if (it->part->HasRows()) return it->part->LastMicros();
    }
    return 0;
}

std::size_t FileSummary::PartOf(std::uint64_t row) const {
    // The last part that starts at or before `row` and holds rows (empty parts start where the
    // next one does).
    auto after = std::upper_bound(parts_.begin(), parts_.end(), row,
                                  [](std::uint64_t r, const Part& p) { return r < p.firstRow; });
    // One past the last part starting at or before `row`. With starts 0, 100 and 150, row 120
    // gives 2 and the answer is part 1.
    std::size_t i = static_cast<std::size_t>(after - parts_.begin());
    while (i > 1 && parts_[i - 1].part->Rows() == 0) --i;
    return i == 0 ? 0 : i - 1;
}

RowPlace FileSummary::PlaceAtOrBefore(std::uint64_t row, std::uint64_t& placeRow) const {
    const Part& part = parts_[PartOf(row)];
    // Counted from the part's own first row: in a part starting at 1000, row 1037 has j = 37 / 16
    // = 2 and place row 1032. `row` must be below Rows(), or there may be no such place.
    const std::uint64_t j = (row - part.firstRow) / SummaryPart::kStep;
    placeRow = part.firstRow + j * SummaryPart::kStep;
    return part.part->Place(static_cast<std::size_t>(j));
}

std::uint64_t FileSummary::PlaceRowAtOrAfter(std::int64_t micros, std::uint64_t from,
                                             std::uint64_t to) const {
    to = std::min(to, Rows());
    // An empty range starts past the last part, so the loop is skipped and `to` returned.
    for (std::size_t i = from < to ? PartOf(from) : parts_.size(); i < parts_.size(); ++i) {
        const Part& part = parts_[i];
        if (part.firstRow >= to) break;
        const std::uint64_t lo = from > part.firstRow ? from - part.firstRow : 0;
        const std::uint64_t hi = std::min(to - part.firstRow, part.part->Rows());
        // Both ends round up to places inside the range: local rows 20 to 40 give first = 2 and
        // last = 3, so only the place of row 32 is searched.
        std::uint64_t first = (lo + SummaryPart::kStep - 1) / SummaryPart::kStep;
        std::uint64_t last = (hi + SummaryPart::kStep - 1) / SummaryPart::kStep;
        if (first >= last) continue;
        // Kept because the search lowers `last`; reaching `end` means every place searched in this
        // part is too early, and the next part is tried.
        const std::uint64_t end = last;
        while (first < last) {
            const std::uint64_t mid = first + (last - first) / 2;
            if (part.part->Place(static_cast<std::size_t>(mid)).micros < micros) {
                first = mid + 1;
            } else {
                last = mid;
            }
        }
        if (first != end) return part.firstRow + first * SummaryPart::kStep;
    }
    return to;
}

std::size_t FileSummary::Bytes() const {
    std::size_t bytes = sizeof(*this) + marks_.capacity() * sizeof(FileMark);
    for (const Part& part : parts_) bytes += part.part->Bytes();
    for (const std::string& told : told_) bytes += sizeof(told) + told.capacity();
    return bytes;
}

}  // namespace recording
