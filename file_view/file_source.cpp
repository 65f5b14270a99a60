// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_view/file_source.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "history/fill_columns.h"
#include "recording/line_grammar.h"

namespace file_view {

namespace {

using recording::FileMark;
using recording::FileSummary;

// Laid times stay within this, so that a time plus an offset never overflows (a file's times
// are within 10^15 us of 0; the stretches of 4000 jumps from one end to the other fill it).
constexpr std::int64_t kLaidLimit = 4000000000000000000;

// The bytes between two places larger than this are not read at once (lines of junk there).
constexpr std::uint64_t kBlockBytes = 64 * 1024;

// The recording's envelope and the view's are separate types with the same two fields, so the
// bounds are handed over as they are.
history::Envelope ToEnvelope(const recording::RowEnvelope& e) {
    return {e.min, e.max};
}

}  // namespace

// `blocks_` starts with all 1021 slots made, each with `first` at UINT64_MAX, a row no place has,
// so the first request for a slot reads the file.
FileSource::FileSource(const std::string& path, Options options, std::function<void()> changed)
    : path_(path), changed_(std::move(changed)), blocks_(kBlocks) {
    recording::ScanOptions scan;
    scan.threads = options.threads;
    scan.follow = options.follow;
    // The progress itself is dropped here: the callback runs on the scan's thread, and `progress_`
    // is written in Take() alone, so the two threads share no field of this object through it.
    scan.progress = [this](const recording::ScanProgress&) {
        if (changed_) changed_();
    };
    scan_ = std::make_unique<recording::SummaryScan>(path, std::move(scan));
    // `fileRows_` stays null when the file did not open. Take() reads that as "nothing to take",
    // so `rows_` stays 0 and the source stays empty.
    if (scan_->Error().empty()) {
        fileRows_ = std::make_unique<recording::FileRows>(scan_->File().Descriptor());
    }
}

// Stopped before any member goes, since the scan's callback holds `this` and calls `changed_`.
FileSource::~FileSource() {
    scan_->Stop();
}

// The wait alone would leave `rows_` and `marks_` as they were; Take() makes the finished scan
// visible to the callers.
void FileSource::WaitComplete() {
    scan_->WaitComplete();
    Take();
}

const recording::ScanProgress& FileSource::Take() {
    if (!fileRows_) return progress_;
    progress_ = scan_->Progress();
    scan_->Store().Read([&](const FileSummary& summary) {
        const std::uint64_t rows = summary.Rows();
        const std::size_t marks = summary.Marks().size();
        // When neither count has grown the revision stays, so a view that compares Revision() need
        // not draw again.
        if (rows == rows_ && marks == marks_) return 0;
        // `marks_` still holds the old count here, so only the new marks are laid. Setting it
        // before this call would skip them, and their rows would keep the offset of the stretch
        // before.
        LayJumps(summary, marks_, marks);
        rows_ = rows;
        marks_ = marks;
        ++revision_;
        return 0;
    });
    return progress_;
}

// This asks the summary as it is now, not as of the last Take(), so the counts may run ahead of
// End(). The lambda returns a value, so the copy is made while the store is being read.
recording::SummaryCounts FileSource::Counts() const {
    return scan_->Store().Read([](const FileSummary& summary) { return summary.Counts(); });
}

std::vector<std::string> FileSource::ToldLines() const {
    return scan_->Store().Read([](const FileSummary& summary) { return summary.ToldLines(); });
}

void FileSource::LayJumps(const FileSummary& summary, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const FileMark& mark = summary.Marks()[i];
        // A jump before row 0 has no earlier row to go on from, so the first stretch keeps offset
        // 0 and the file's own times.
        if (mark.kind != recording::Entry::Kind::Jump || mark.before == 0) continue;
        // The file's time went on to `micros` since the row before, then jumped to `to`.
        const std::uint64_t last = mark.before - 1;
        // `last` lies before the jump, so StretchOf finds it in an earlier stretch, which is
        // already laid. Jumps must therefore be taken in file order.
        const Block& block = BlockOf(summary, last);
        const std::int64_t lastFile = block.reports[last - block.first].micros;
        const std::int64_t lastLaid = Laid(last, lastFile);
        // Say the row before has file time 5000, laid at 5000, and the mark jumps from 5200 to
        // 1000. Then `at` is 5200, the offset 4200 and the floor 5000: a row at file time 1000 is
        // laid at 5200, one at 1300 at 5500. A mark earlier than that row adds 0 rather than going
        // back.
        const std::int64_t at =
            std::min(kLaidLimit, lastLaid + std::max<std::int64_t>(0, mark.micros - lastFile));
        Stretch stretch{mark.before, std::clamp(at - mark.to, -kLaidLimit, kLaidLimit), lastLaid};
        // Two jumps with no row between them start at the same row. The later one replaces the
        // earlier, which keeps the first rows strictly rising, as the search in StretchOf needs.
        if (stretches_.back().firstRow == mark.before) {
            stretches_.back() = stretch;
        } else {
            stretches_.push_back(stretch);
        }
    }
}

const FileSource::Stretch& FileSource::StretchOf(std::uint64_t row) const {
    // With stretches from rows 0, 100 and 250, row 100 gives the one at 250 as the first to start
    // after it, and the one before that, from 100, holds the row.
    auto after = std::upper_bound(stretches_.begin(), stretches_.end(), row,
                                  [](std::uint64_t r, const Stretch& s) { return r < s.firstRow; });
    return after == stretches_.begin() ? stretches_.front() : *std::prev(after);
}

// The floor is the laid time of the row before the jump, so a row whose file time is below the
// jump's target still does not go back behind it. In the first stretch the floor is INT64_MIN and
// changes nothing.
std::int64_t FileSource::Laid(std::uint64_t row, std::int64_t fileMicros) const {
    const Stretch& stretch = StretchOf(row);
    return std::max(fileMicros + stretch.offset, stretch.floor);
}

// Undoes the offset of the stretch holding the first row at or after `micros`, so a time between
// two stretches takes the later one's. Past the last row, the last row's stretch serves. In the
// example at LayJumps, 5200 gives 1000 again.
std::int64_t FileSource::FileMicros(std::int64_t micros) const {
    const std::uint64_t row = FirstAtOrAfter(micros);
    return micros - StretchOf(row < rows_ ? row : (rows_ ? rows_ - 1 : 0)).offset;
}

// Tries one small read parsed here, and turns to `fileRows_` when that cannot be proved to give
// the block's rows. `block.first` must already be the row of a place.
bool FileSource::ReadBlock(const FileSummary& summary, Block& block) const {
    std::uint64_t placeRow = 0;
    const recording::RowPlace place = summary.PlaceAtOrBefore(block.first, placeRow);
    const std::uint64_t all = summary.Rows();
    std::uint64_t end = std::min(all, placeRow + recording::SummaryPart::kStep);
    std::uint64_t endOffset = 0;
    // The last block has no place after it, so `endOffset` stays 0 and the quick read below is
    // passed over.
    if (end < all) {
        const recording::RowPlace next = summary.PlaceAtOrBefore(end, end);
        endOffset = next.offset;
    }
    block.rows = static_cast<std::uint32_t>(end - placeRow);
    // The bytes up to the next place hold exactly the block's good rows, and maybe bad lines
    // and marks: when as many lines there read as rows as the block has, they are its rows.
    if (endOffset > place.offset && endOffset - place.offset <= kBlockBytes) {
        std::string bytes(endOffset - place.offset, '\0');
        // pread takes its own offset and leaves the descriptor's position alone, which matters
        // because `fileRows_` was made on the same descriptor.
        const ssize_t n = pread(scan_->File().Descriptor(), bytes.data(), bytes.size(),
                                static_cast<off_t>(place.offset));
        if (n == static_cast<ssize_t>(bytes.size())) {
            std::uint32_t rows = 0;
            std::string_view text(bytes);
            // The loop may count one row more than the block has. That surplus makes the
            // comparison after it fail, while the check before the store keeps it out of
            // `reports`.
            while (!text.empty() && rows <= block.rows) {
                const std::size_t lineEnd = text.find('\n');
                std::string_view line = text.substr(0, lineEnd);
                text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1);
                line = recording::WithoutCr(line);
                // Marks, blank lines and lines too long or holding a NUL do not count as rows, so
                // they must not use up an index.
                if (line.empty() || line.front() == '#' ||
                    line.size() > recording::RecordingReader::kMaxLineLength ||
                    line.find('\0') != std::string_view::npos) {
                    continue;
                }
                recording::Line parsed;
                recording::ParseRow(line, parsed);
                if (parsed.kind != recording::Line::Kind::Row) continue;
                if (rows < block.rows) block.reports[rows] = {parsed.micros, parsed.levels};
                ++rows;
            }
            // The count alone could match on other bytes, so the first row's time must also equal
            // the one the summary kept for the place. Otherwise the slower read below fills the
            // reports again from index 0.
            if (rows == block.rows && block.reports[0].micros == place.micros) return true;
        }
    }
    std::uint32_t got = 0;
    const bool whole =
        fileRows_->Read(summary, placeRow, end, [&](std::uint64_t, const recording::Line& line) {
            block.reports[got++] = {line.micros, line.levels};
        });
    if (whole) return true;
    // Rows that were read before the failure are overwritten too, so the whole block has one time
    // and its times do not fall.
    for (std::uint32_t i = 0; i < block.rows; ++i) block.reports[i] = {place.micros, {}};
    readFailed_ = true;
    return false;
}

// The reference points into the cache and holds only until another call fills the same slot, so
// callers take what they need before they ask for a further block.
const FileSource::Block& FileSource::BlockOf(const FileSummary& summary, std::uint64_t row) const {
    std::uint64_t placeRow = 0;
    summary.PlaceAtOrBefore(row, placeRow);
    // Places are 16 rows apart and 1021 shares no factor with 16, so 1021 blocks in a row fall
    // into different slots. Row 16336 (16 * 1021) is the first to share slot 0 with row 0.
    Block& block = blocks_[placeRow % kBlocks];
    if (block.first != placeRow) {
        block.first = placeRow;
        ReadBlock(summary, block);
    }
    return block;
}

// Hands `fn` the rows from `from` up to, not including, `to`, in order, with the file's own times:
// a caller that needs laid times calls Laid itself. Rows 20 to 50 come from the blocks at 16, 32
// and 48.
template <typename Fn>
void FileSource::Blocks(const FileSummary& summary, std::uint64_t from, std::uint64_t to,
                        Fn&& fn) const {
    std::uint64_t row = from;
    while (row < to) {
        const Block& block = BlockOf(summary, row);
        const std::uint64_t end = std::min<std::uint64_t>(to, block.first + block.rows);
        for (; row < end; ++row) fn(row, block.reports[row - block.first]);
        if (end == row && block.rows == 0) break;
    }
}

history::Report FileSource::ReportAt(std::uint64_t seq) const {
    return scan_->Store().Read([&](const FileSummary& summary) {
        const Block& block = BlockOf(summary, seq);
        // A copy, since the cached report must keep the file's time: laying it in place would add
        // the offset again at the next request.
        history::Report report = block.reports[seq - block.first];
        report.micros = Laid(seq, report.micros);
        return report;
    });
}

std::span<const history::Report> FileSource::Piece(std::uint64_t seq, std::uint64_t to,
                                                   std::vector<history::Report>& buffer) const {
    constexpr std::uint64_t kPiece = 65536;
    // One call gives at most 65536 rows and none past those taken in, so the caller asks again
    // from where the span ended.
    to = std::min({to, rows_, seq + kPiece});
    buffer.clear();
    if (seq >= to) return buffer;
    scan_->Store().Read([&](const FileSummary& summary) {
        // Fewer than 64 rows go through the cached blocks; a longer piece is read in one go and
        // leaves the cache as it is.
        if (to - seq < recording::SummaryPart::kStep * 4) {
            Blocks(summary, seq, to, [&](std::uint64_t row, const history::Report& report) {
                buffer.push_back({Laid(row, report.micros), report.levels});
            });
            return 0;
        }
        const bool whole =
            fileRows_->Read(summary, seq, to, [&](std::uint64_t row, const recording::Line& line) {
                buffer.push_back({Laid(row, line.micros), line.levels});
            });
        if (!whole) {
            readFailed_ = true;
            // The span must have one report for each row asked for, so a short read is filled up
            // with the last time read and levels 0.
            while (buffer.size() < to - seq)
                buffer.push_back({buffer.empty() ? 0 : buffer.back().micros, {}});
        }
        return 0;
    });
    return buffer;
}

std::uint64_t FileSource::PlaceAtOrAfter(const FileSummary& summary, std::int64_t micros,
                                         std::uint64_t* stretchRow) const {
    // The first stretch whose last row is laid at or after `micros` (a stretch's last row is
    // laid at the next one's floor).
    auto stretch =
        std::partition_point(stretches_.begin(), stretches_.end() - 1, [&](const Stretch& s) {
            const auto next = &s + 1;
            return next->floor < micros;
        });
    const std::uint64_t first = stretch->firstRow;
    if (stretchRow) *stretchRow = first;
    // The summary may already hold rows that Take() has not brought in, so `rows_` bounds the last
    // stretch.
    const std::uint64_t end =
        stretch + 1 == stretches_.end() ? rows_ : std::min(rows_, (stretch + 1)->firstRow);
    // No row of the stretch is laid below its floor, so its first row already answers.
    if (stretch->floor >= micros) return first;
    std::int64_t fileMicros = 0;
    // A search time near either end of the range can overflow when the offset is taken off. It
    // then stays at the end it was heading for.
    if (__builtin_sub_overflow(micros, stretch->offset, &fileMicros)) {
        fileMicros = micros < 0 ? INT64_MIN : INT64_MAX;
    }
    return summary.PlaceRowAtOrAfter(fileMicros, first, end);
}

std::uint64_t FileSource::FirstAtOrAfter(const FileSummary& summary, std::int64_t micros) const {
    // The row is after the place before the one found, within the stretch searched.
    std::uint64_t stretchRow = 0;
    const std::uint64_t placed = PlaceAtOrAfter(summary, micros, &stretchRow);
    // With the place found at row 160, rows 144 to 159 are looked at, or 150 to 159 when the
    // stretch begins at 150: rows before it belong to another offset.
    const std::uint64_t start = std::max<std::uint64_t>(
        placed >= recording::SummaryPart::kStep ? placed - recording::SummaryPart::kStep : 0,
        stretchRow);
    std::uint64_t found = placed;
    Blocks(summary, start, std::min(placed, rows_),
           [&](std::uint64_t row, const history::Report& r) {
               // Blocks cannot be stopped early, so `found` still being `placed` is what marks the
               // first hit.
               if (found == placed && Laid(row, r.micros) >= micros) found = row;
           });
    return found;
}

std::uint64_t FileSource::FirstAtOrAfter(std::int64_t micros) const {
    if (rows_ == 0) return 0;
    return scan_->Store().Read(
        [&](const FileSummary& summary) { return FirstAtOrAfter(summary, micros); });
}

history::Envelope FileSource::Range(std::uint64_t from, std::uint64_t to) const {
    return scan_->Store().Read([&](const FileSummary& summary) {
        // The summary answers the whole steps and hands the rows left over to the lambda, which
        // widens `ends`. The two are joined after the call, when `ends` is complete.
        recording::RowEnvelope ends = recording::EmptyEnvelope();
        recording::RowEnvelope envelope =
            summary.Range(from, std::min(to, rows_), [&](std::uint64_t a, std::uint64_t b) {
                Blocks(summary, a, b, [&](std::uint64_t, const history::Report& r) {
                    recording::Widen(ends, r.levels);
                });
            });
        recording::Widen(envelope, ends);
        return ToEnvelope(envelope);
    });
}

history::Sums FileSource::RangeSums(std::uint64_t from, std::uint64_t to) const {
    return scan_->Store().Read([&](const FileSummary& summary) {
        // Widening by a row twice would do no harm, but adding it twice would, so the rows handed
        // to the lambda must be just those missing from `sums`.
        recording::RowSums ends;
        const recording::RowSums sums =
            summary.RangeSums(from, std::min(to, rows_), [&](std::uint64_t a, std::uint64_t b) {
                Blocks(summary, a, b, [&](std::uint64_t, const history::Report& r) {
                    recording::AddTo(ends, r.levels);
                });
            });
        history::Sums out;
        for (int k = 0; k < acquisition::kChannels; ++k) {
            out.sum[k] = sums.sum[k] + ends.sum[k];
            out.squares[k] = sums.squares[k] + ends.squares[k];
        }
        return out;
    });
}

void FileSource::Columns(std::span<const std::int64_t> starts,
                         std::span<history::Column> out) const {
    // Column c runs from `starts[c]` to `starts[c + 1]`, so there is one bound more than columns.
    // On a mismatch `out` is left untouched.
    if (out.empty() || starts.size() != out.size() + 1) return;
    std::uint64_t lo = FirstAtOrAfter(starts.front());
    const std::uint64_t hi = FirstAtOrAfter(starts.back());
    if (hi - lo <= kExactRows) {
        history::FillColumns(*this, starts, out);
        return;
    }
    // Bounds on the places: the envelopes from the summary's steps, a column's first and last
    // rows from the blocks.
    scan_->Store().Read([&](const FileSummary& summary) {
        for (std::size_t c = 0; c < out.size(); ++c) {
            // Clamped between this column's start and `hi`, so that a bound rounded to a place
            // cannot make a column run backwards or past the view.
            const std::uint64_t next =
                c + 1 == out.size() ? hi
                                    : std::clamp(PlaceAtOrAfter(summary, starts[c + 1]), lo, hi);
            history::Column& column = out[c];
            column.from = lo;
            column.to = next;
            if (lo != next) {
                const Block& first = BlockOf(summary, lo);
                // Copied before the next BlockOf, which may reuse this block's slot.
                column.first = first.reports[lo - first.first].levels;
                const Block& last = BlockOf(summary, next - 1);
                column.last = last.reports[next - 1 - last.first].levels;
                recording::RowEnvelope ends = recording::EmptyEnvelope();
                recording::RowEnvelope envelope =
                    summary.Range(lo, next, [&](std::uint64_t a, std::uint64_t b) {
                        Blocks(summary, a, b, [&](std::uint64_t, const history::Report& r) {
                            recording::Widen(ends, r.levels);
                        });
                    });
                recording::Widen(envelope, ends);
                column.envelope = ToEnvelope(envelope);
                column.markBefore = false;
            }
            lo = next;
        }
        return 0;
    });
    // MarkBefore reads the store itself, so it is asked after the read above has ended, not within
    // it.
    for (history::Column& column : out) {
        if (column.from != column.to) column.markBefore = MarkBefore(column.from);
    }
}

history::Mark FileSource::MarkOf(const FileMark& mark) const {
    history::Mark out;
    out.kind = mark.kind;
    out.count = mark.count;
    out.interval = mark.interval;
    out.before = mark.before;
    const Stretch& stretch = StretchOf(mark.before);
    if (mark.kind == recording::Entry::Kind::Jump) {
        out.micros =
            stretch.firstRow == mark.before ? stretch.floor : Laid(mark.before, mark.micros);
        // Only `micros` is a laid time; `from` and `to` stay the file's own.
        out.from = mark.micros;
        out.to = mark.to;
    } else {
        out.micros = Laid(mark.before, mark.micros);
    }
    return out;
}

void FileSource::VisitMarks(std::uint64_t from, std::uint64_t to, const MarkFn& fn) const {
    std::vector<history::Mark> found;
    scan_->Store().Read([&](const FileSummary& summary) {
        const auto begin = summary.Marks().begin();
        // Ends at the marks taken in, not at the summary's own end: the stretches of newer jumps
        // are not laid yet.
        const auto end = begin + static_cast<std::ptrdiff_t>(marks_);
        auto it = std::lower_bound(begin, end, from,
                                   [](const FileMark& m, std::uint64_t b) { return m.before < b; });
        // `to` is included, so a mark after the last row of a range that ends at `to` is visited
        // too.
        for (; it != end && it->before <= to; ++it) {
            if (it->kind != recording::Entry::Kind::Trigger) found.push_back(MarkOf(*it));
        }
        return 0;
    });
    // Called without the lock: `fn` may ask this source again.
    for (const history::Mark& mark : found) fn(mark);
}

bool FileSource::MarkBefore(std::uint64_t seq) const {
    return scan_->Store().Read([&](const FileSummary& summary) {
        const auto begin = summary.Marks().begin();
        const auto end = begin + static_cast<std::ptrdiff_t>(marks_);
        auto it = std::lower_bound(begin, end, seq,
                                   [](const FileMark& m, std::uint64_t b) { return m.before < b; });
        // Several marks can stand before one row. A trigger line first and a jump second still
        // gives true, so the loop goes on past the trigger.
        for (; it != end && it->before == seq; ++it) {
            if (it->kind != recording::Entry::Kind::Trigger) return true;
        }
        return false;
    });
}

void FileSource::VisitTriggerLines(std::uint64_t from, std::uint64_t to,
                                   const std::function<void(const TriggerLine&)>& fn) const {
    std::vector<TriggerLine> found;
    scan_->Store().Read([&](const FileSummary& summary) {
        for (std::size_t i = 0; i < marks_; ++i) {
            const FileMark& mark = summary.Marks()[i];
            if (mark.kind != recording::Entry::Kind::Trigger || mark.before < from ||
                mark.before > to) {
                continue;
            }
            // A trigger line uses the general mark's fields in its own way: `count` holds the
            // channel, a non-zero `interval` means rising, and `to` holds the level.
            found.push_back({Laid(mark.before, mark.micros), mark.before,
                             static_cast<int>(mark.count), mark.interval != 0, mark.to});
        }
        return 0;
    });
    for (const TriggerLine& line : found) fn(line);
}

}  // namespace file_view
