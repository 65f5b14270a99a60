// SPDX-License-Identifier: GPL-3.0-or-later
// A recording on disk as a source of reports for the held view (history/report_source.h): the
// file's summary (recording/file_summary.h, read by recording/summary_scan.h on threads of its
// own) answers the frame's columns, ranges, sums and searches from memory, and the rows a
// stretch's ends, a cursor or a saved view need are read from the file in blocks of 16 rows
// (one pread of the bytes between two of the summary's places, about 700 bytes), 1021 of them
// kept, so that a frame of 500 columns reads at most a thousand small blocks and a scroll
// reads again only what came into view.
//
// Reports are the file's good rows, numbered from 0; their times are the file's, but after a
// replay's jump mark the rows go on from another time, and each stretch between two jumps is
// then laid just after the one before (as the history lays a replay's, history/history_feed.h),
// so that times only rise; FileMicros turns a report's time back into the file's. Marks are the
// file's (unplugged, plugged in, reports missing, possible losses, jumps); its trigger lines are
// not marks here (they break no trace) but TriggerLines. Up to SummaryPart::kMarkCapacity marks
// are kept, and jumps after them are not laid (their rows' times held at the last kept).
//
// Columns: a view of at most kExactRows rows is answered row by row, exactly; a wider one places
// each column's bounds on the summary's places (every 16th row), at most 15 rows off, which 500
// columns over more than 32,000 rows cannot show, and every spike still lies in some column.
//
// Threads: made, asked and destroyed on the GUI thread. `changed` is called on the scan's
// thread when there is something new: the owner posts it to itself and calls Take() on the GUI
// thread, which takes in the rows and marks summarised since (until then every answer stays as
// it was). The destructor stops the scan and joins its threads. A file that cannot be opened
// leaves Error() set and the source empty; one cut short while viewed answers the rows it can
// no longer read with their places' times and levels 0, and says so in ReadFailed().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "history/report_source.h"
#include "recording/file_rows.h"
#include "recording/summary_scan.h"

namespace file_view {

struct Options {
    bool follow = false;  // go on reading as the file grows (a logger's .partial)
    int threads = 0;      // the scan's readers; 0: one a core, up to 8
};

// A trigger line of the file: where, and what it says (recording::TriggerMark's fields).
struct TriggerLine {
    std::int64_t micros = 0;  // the report's time it lies at (laid as the reports are)
    std::uint64_t before = 0;
    int channel = 0;
    bool rising = true;
    std::int64_t milliLevel = 0;
};

class FileSource final : public history::ReportSource {
  public:
    static constexpr std::uint64_t kExactRows = 32768;

    FileSource(const std::string& path, Options options, std::function<void()> changed);
    ~FileSource() override;

    const std::string& Error() const { return scan_->Error(); }
    const recording::RecordingHeader& Head() const { return scan_->File().Head(); }
    const std::string& Path() const { return path_; }
    // Takes in what the scan learnt since the last call; the progress as it now is.
    const recording::ScanProgress& Take();
    const recording::ScanProgress& Progress() const { return progress_; }
    recording::SummaryCounts Counts() const;
    // The bad lines told, as a replay tells them ("line N: ...; skipped").
    std::vector<std::string> ToldLines() const;
    bool ReadFailed() const { return readFailed_; }
    // The file's own time of a report's time `micros`.
    std::int64_t FileMicros(std::int64_t micros) const;
    void VisitTriggerLines(std::uint64_t from, std::uint64_t to,
                           const std::function<void(const TriggerLine&)>& fn) const;
    // Waits for the scan of the file as it was (for tests and the command line), then Take().
    void WaitComplete();

    std::uint64_t Begin() const override { return 0; }
    std::uint64_t End() const override { return rows_; }
    std::uint64_t Revision() const override { return revision_; }
    bool Sharp(std::uint64_t, std::uint64_t to) const override { return to <= rows_; }
    history::Report ReportAt(std::uint64_t seq) const override;
    std::span<const history::Report> Piece(std::uint64_t seq, std::uint64_t to,
                                           std::vector<history::Report>& buffer) const override;
    std::uint64_t FirstAtOrAfter(std::int64_t micros) const override;
    history::Envelope Range(std::uint64_t from, std::uint64_t to) const override;
    history::Sums RangeSums(std::uint64_t from, std::uint64_t to) const override;
    void Columns(std::span<const std::int64_t> starts,
                 std::span<history::Column> out) const override;
    void VisitMarks(std::uint64_t from, std::uint64_t to, const MarkFn& fn) const override;
    bool MarkBefore(std::uint64_t seq) const override;

  private:
    // The rows between two jumps: their times are the file's plus `offset`, at least `floor`.
    struct Stretch {
        std::uint64_t firstRow = 0;
        std::int64_t offset = 0;
        std::int64_t floor = INT64_MIN;
    };
    struct Block {
        std::uint64_t first = UINT64_MAX;  // the row it starts at
        std::uint32_t rows = 0;
        std::array<history::Report, recording::SummaryPart::kStep> reports;
    };
    const Stretch& StretchOf(std::uint64_t row) const;
    std::int64_t Laid(std::uint64_t row, std::int64_t fileMicros) const;
    const Block& BlockOf(const recording::FileSummary& summary, std::uint64_t row) const;
    bool ReadBlock(const recording::FileSummary& summary, Block& block) const;
    // [Take] the stretches of the jumps among the marks taken.
    void LayJumps(const recording::FileSummary& summary, std::size_t from, std::size_t to);
    std::uint64_t FirstAtOrAfter(const recording::FileSummary& summary, std::int64_t micros) const;
    // The first place at or after `micros` in the stretch that holds it, and that stretch's
    // first row.
    std::uint64_t PlaceAtOrAfter(const recording::FileSummary& summary, std::int64_t micros,
                                 std::uint64_t* stretchRow = nullptr) const;
    history::Mark MarkOf(const recording::FileMark& mark) const;
    template <typename Fn>
    void Blocks(const recording::FileSummary& summary, std::uint64_t from, std::uint64_t to,
                Fn&& fn) const;

    std::string path_;
    std::function<void()> changed_;
    std::unique_ptr<recording::SummaryScan> scan_;
    recording::ScanProgress progress_;
    std::uint64_t rows_ = 0;
    std::size_t marks_ = 0;  // of the summary's, taken in
    std::uint64_t revision_ = 0;
    std::vector<Stretch> stretches_{Stretch{}};
    mutable std::unique_ptr<recording::FileRows> fileRows_;
    static constexpr std::size_t kBlocks = 1021;
    mutable std::vector<Block> blocks_;
    mutable bool readFailed_ = false;
};

}  // namespace file_view
