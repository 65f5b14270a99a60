// SPDX-License-Identifier: GPL-3.0-or-later
// What the replay does and when: reads a recording's lines in order and, each at its due time
// (ReplayClock), hands a row's levels to the replayed board, plugs or unplugs it at a mark,
// carries a "reports missing" mark to the next row, and at the end unplugs the board (and
// with loop starts again from the first row). Controls pause, change the speed, step, seek.
//
// No threads and no clock of its own: Run and Apply get the moment they happen, so tests drive
// it with a made-up clock. The replay's thread (replay_engine.h) calls it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hid/hid_functions.h"
#include "recording/recording_reader.h"
#include "replay/recording_index.h"
#include "replay/replay_clock.h"

namespace replay {

// The replayed board, as the player sees it.
class BoardSink {
  public:
    virtual ~BoardSink() = default;
    // At the file's time `fileMicros` (of the mark, or where the replay is).
    virtual void Plug(std::int64_t fileMicros) = 0;
    virtual void Unplug(std::int64_t fileMicros) = 0;
    // One report of eight levels, the row's time in the file `fileMicros`, after
    // `missingBefore` reports the file says were lost and, when set, after the replay jumped
    // (by the file's time) from one place to another. False when nobody took it (the board's
    // reader is not reading).
    virtual bool Send(const acquisition::Levels& levels, std::uint64_t missingBefore,
                      std::int64_t fileMicros, std::optional<hid::SourceJump> jumpBefore) = 0;
    // Whether the board's reader has opened it since the last Plug: until then a report sent
    // waits where nobody may ever read it (or is refused once that is full).
    virtual bool Opened() const { return true; }
};

struct ReplayCommand {
    enum class Kind {
        Pause,   // the file's clock stops
        Resume,  // it goes on from the same report
        Faster,
        Slower,
        StepForward,  // while paused: the next report, now
        StepBack,     // while paused: the report before the last one handed over, now
        SeekBy,       // `micros` forward (or back, negative) from where the replay is
        SeekToStart,
        SeekTo,  // `micros` after the first row (past the last: the last row)
    };
    Kind kind = Kind::Pause;
    std::int64_t micros = 0;
};

struct ReplayOptions {
    int speedExponent = 0;  // x1; see ReplayClock
    bool loop = false;      // at the end, start again from the first row
    // false: the first row is due when Begin is called (the replayed board was first opened).
    // true: the file's own time 0 is the moment given to Begin (a recording of the replay,
    // started then, gets the file's times), and the marks before the first row are played.
    // Either way the board is plugged in before Begin.
    bool fileTimeZero = false;
    // Begin at the first row at or after this time of the file (µs), as a seek there would
    // ("Replay from here" in a recording on view); empty: at the first row.
    std::optional<std::int64_t> startMicros;
};

// What the window shows of the replay; positions and length are from the first row.
struct ReplayStatus {
    bool begun = false;
    bool ended = false;
    bool hasRows = false;
    ReplayClock clock;             // the position at a moment: PositionAt
    std::int64_t firstMicros = 0;  // the first row's time in the file
    std::int64_t endMicros = 0;    // the last row's time, once known
    bool lengthKnown = false;
    std::int64_t lengthMicros = 0;
    std::uint64_t badLines = 0;     // distinct bad lines met so far
    std::uint64_t notTaken = 0;     // reports the board's reader did not take
    std::uint64_t missingSent = 0;  // "reports missing" counts handed on with the rows

    std::int64_t PositionAt(ReplayClock::TimePoint now) const;
};

class ReplayPlayer {
  public:
    // Told once per bad line (and once that no more are told), for one line on stderr.
    using TellFn = std::function<void(const std::string& line)>;
    // Bad lines told one by one; the ones after are only counted.
    static constexpr std::uint64_t kToldLimit = 100;
    // At the end of a pass with loop: the board stays away this long (file time) before the
    // next pass, so that even a file of one row does not spin.
    static constexpr std::int64_t kLoopGapMicros = 500000;

    // `file` and `index` must outlive the player. Reads up to the first row, and plugs the
    // board in. Once `*stop` is set the player reads no more (RecordingReader::StopWhen) and
    // Run returns TimePoint::max().
    ReplayPlayer(const recording::RecordingFile& file, const RecordingIndex& index,
                 BoardSink& board, ReplayOptions options, TellFn tell,
                 const std::atomic<bool>* stop = nullptr);

    void Begin(ReplayClock::TimePoint at);
    // Does everything due by `now` (at most kBurst lines, so that commands are not held up) and
    // returns when the next thing is due; TimePoint::max() while paused, ended or not begun.
    ReplayClock::TimePoint Run(ReplayClock::TimePoint now);
    void Apply(const ReplayCommand& command, ReplayClock::TimePoint now);
    ReplayStatus Status() const;

    static constexpr int kBurst = 256;
    // After a plug, the first row waits (its time in the file held) until the board is opened,
    // as the first plug's does, at most this long: at x16 the 800 rows after a re-plug took
    // 50 ms, less than a loaded machine took to open the board, and were sent to nobody.
    static constexpr std::chrono::milliseconds kOpenWait{1000};

  private:
    // Called for each line a scan reads, with where it starts and whether the board is
    // plugged in just before it; true ends the scan.
    using Visit = std::function<bool(const recording::Line& line, const recording::Position& at,
                                     bool plugged)>;

    bool ReadPending();  // false at the end of the file
    void Take(const recording::Line& line);
    void Handle(const recording::Line& line, ReplayClock::TimePoint now);
    void SendRow(const recording::Line& row);
    void SetPlugged(bool plugged, std::int64_t fileMicros);
    // For the row due at `now`: when to come back while the board is still to be opened after
    // a plug; nothing once it is (or kOpenWait has passed).
    std::optional<ReplayClock::TimePoint> HoldForOpen(ReplayClock::TimePoint now);
    void End(ReplayClock::TimePoint now);
    void Restart(ReplayClock::TimePoint now);
    void SeekTo(std::int64_t fileMicros, ReplayClock::TimePoint now);
    // The next row sent comes after a jump from `from` to `to` (file times); two jumps with no
    // row between are one.
    void NoteJump(std::int64_t from, std::int64_t to);
    void Step(ReplayClock::TimePoint now);
    void StepBack(ReplayClock::TimePoint now);
    // Reads on from `from` until `visit` says so (true) or the file ends (false).
    bool Scan(const IndexEntry& from, const Visit& visit);
    IndexEntry StartEntry() const;
    std::int64_t LastKnownMicros() const;

    const RecordingIndex& index_;
    BoardSink& board_;
    ReplayOptions options_;
    TellFn tell_;
    recording::RecordingReader reader_;
    ReplayClock clock_;

    bool begun_ = false;
    bool ended_ = false;
    bool plugged_ = false;
    bool awaitOpen_ = false;  // plugged, and no row sent since
    std::optional<ReplayClock::TimePoint> holdSince_;
    bool hasRows_ = false;
    recording::Position firstRow_;  // the first row's line
    std::int64_t firstMicros_ = 0;
    bool tailKnown_ = false;
    std::int64_t tailMicros_ = 0;             // the last row's time from the file's tail
    std::optional<recording::Line> pending_;  // read, not yet due
    recording::Position pendingAt_;
    bool atEnd_ = false;                     // the reader has no more lines
    std::int64_t lastMicros_ = 0;            // the last line handed over
    std::optional<std::int64_t> restartAt_;  // with loop, after the end: the next pass's file time
    std::uint64_t missing_ = 0;              // to hand on with the next row
    std::optional<hid::SourceJump> jump_;    // likewise: a seek, a step back, a new pass
    std::uint64_t lastSentOffset_ = 0;
    bool sentAny_ = false;
    std::uint64_t toldUpTo_ = 0;  // the highest bad line number met
    std::uint64_t told_ = 0;
    std::uint64_t badLines_ = 0;
    std::uint64_t notTaken_ = 0;
    std::uint64_t missingSent_ = 0;
};

}  // namespace replay
