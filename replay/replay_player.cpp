// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay/replay_player.h"

#include <algorithm>
#include <limits>

namespace replay {

using recording::Line;
using recording::Position;
using recording::RecordingFile;

namespace {
// Plays a recording against a clock it is given. Run reads one line ahead into pending_, asks
// clock_ when that line is due, and passes it to Handle, which plugs, unplugs or sends. Gaps and
// jumps gather in missing_ and jump_ until SendRow hands them over with a row. Seeks, steps back
// and new passes of a loop move the reader and the clock together, since due times come from the
// two agreeing. Begin has to come first: before it, Run, steps and seeks do nothing, while pause
// and speed commands already take effect.
bool Timed(const Line& line) {
    return line.kind != Line::Kind::Bad && line.kind != Line::Kind::Note;
}

// Stops at the largest value instead of wrapping. The test subtracts from the maximum because a +
// b could itself wrap before being compared.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}
}  // namespace

// End leaves the clock running, so a finished replay is pinned to its length here. The lower bound
// matters with fileTimeZero: the clock then starts at 0, before the first row, which would give a
// negative position.
std::int64_t ReplayStatus::PositionAt(ReplayClock::TimePoint now) const {
    if (!begun) return 0;
    if (ended && lengthKnown) return lengthMicros;
    const std::int64_t position = std::max<std::int64_t>(0, clock.FileMicrosAt(now) - firstMicros);
    return lengthKnown ? std::min(position, lengthMicros) : position;
}

ReplayPlayer::ReplayPlayer(const RecordingFile& file, const RecordingIndex& index, BoardSink& board,
                           ReplayOptions options, TellFn tell, const std::atomic<bool>* stop)
    : index_(index), board_(board), options_(options), tell_(std::move(tell)), reader_(file) {
    reader_.StopWhen(stop);
    clock_.Start({}, 0, options_.speedExponent);
    if (const auto tail = LastRowMicros(file)) {
        tailKnown_ = true;
        tailMicros_ = *tail;
    }
    // Up to the first row: where a pass starts.
    Line line;
    for (;;) {
        const Position here = reader_.Here();
        if (!reader_.Next(line)) break;
        if (line.kind == Line::Kind::Row) {
            hasRows_ = true;
            firstRow_ = here;
            firstMicros_ = line.micros;
            break;
        }
        Take(line);
    }
    // Keeps the end from lying before the start, so the length is never negative.
    if (hasRows_ && tailMicros_ < firstMicros_) tailMicros_ = firstMicros_;
    tailKnown_ = tailKnown_ && hasRows_;
    // With fileTimeZero the lines before the first row are read a second time by Run; Take knows
    // the bad ones by their number and does not count them again.
    reader_.Seek(options_.fileTimeZero || !hasRows_ ? file.BodyStart() : firstRow_);
    // The board is there before anything plays, as one plugged in before the program started
    // (the recorder's first plug mark is of that kind); a mark before the first row that
    // plugs it is then passed over, one that unplugs it played.
    SetPlugged(true, options_.fileTimeZero ? 0 : firstMicros_);
}

void ReplayPlayer::Begin(ReplayClock::TimePoint at) {
    if (begun_) return;
    begun_ = true;
    // A pause or speed chosen before Begin has to outlast the clock's new start, so both are read
    // from the old state and applied again.
    const bool paused = clock_.Paused();
    clock_.Start(at, options_.fileTimeZero ? 0 : firstMicros_, clock_.SpeedExponent());
    if (paused) clock_.Pause(at);
    if (options_.startMicros && *options_.startMicros > firstMicros_) {
        SeekTo(*options_.startMicros, at);
    }
}

void ReplayPlayer::Take(const Line& line) {
    if (line.kind != Line::Kind::Bad || line.number <= toldUpTo_) return;
    // A line met again (a seek back, the next pass of a loop) is told and counted once.
    toldUpTo_ = line.number;
    ++badLines_;
    if (told_ >= kToldLimit) return;
    tell_(Describe(line) + "; skipped");
    if (++told_ == kToldLimit) tell_("further bad lines are not told, only counted");
}

// Makes sure pending_ holds the next line, reading only when it is empty. A false return means
// either the end or a requested stop; callers tell them apart with reader_.Stopped().
bool ReplayPlayer::ReadPending() {
    if (pending_) return true;
    if (atEnd_) return false;
    // Taken before the read, so that a seek can start again at this line, which is read but not
    // yet played.
    pendingAt_ = reader_.Here();
    Line line;
    if (!reader_.Next(line)) {
        // A stop is not the end of the file: atEnd_ stays false, and Run returns without
        // unplugging the board or starting another pass.
        if (reader_.Stopped()) return false;
        atEnd_ = true;
        if (!reader_.ReadError().empty()) tell_("cannot read on: " + reader_.ReadError());
        return false;
    }
    pending_ = line;
    return true;
}

ReplayClock::TimePoint ReplayPlayer::Run(ReplayClock::TimePoint now) {
    if (!begun_) return ReplayClock::TimePoint::max();
    if (!hasRows_ && !ended_) End(now);  // nothing to play
    for (int i = 0; i < kBurst; ++i) {
        if (ended_) {
            if (!restartAt_) return ReplayClock::TimePoint::max();
            // The gap between passes is file time, so it shrinks with speed: 500000 µs last 250 ms
            // at x2.
            const ReplayClock::TimePoint due = clock_.DueAt(*restartAt_);
            if (due > now) return due;
            Restart(now);
            continue;
        }
        if (!ReadPending()) {
            if (reader_.Stopped()) return ReplayClock::TimePoint::max();
            End(now);
            continue;
        }
        // Bad lines and notes have no due time; they are used up at once, though each still counts
        // towards the burst.
        if (!Timed(*pending_)) {
            Take(*pending_);
            pending_.reset();
            continue;
        }
        const ReplayClock::TimePoint due = clock_.DueAt(pending_->micros);
        if (due > now) return due;
        if (pending_->kind == Line::Kind::Row) {
            // Must come before pending_ is cleared: a held row stays pending and is looked at
            // again on the next call.
            if (const auto again = HoldForOpen(now)) return *again;
        }
        const Line line = *pending_;
        pending_.reset();
        Handle(line, now);
    }
    // The burst is used up with more perhaps due, so the caller is asked to come back at once.
    return now;
}

void ReplayPlayer::Handle(const Line& line, ReplayClock::TimePoint now) {
    lastMicros_ = line.micros;
    switch (line.kind) {
        case Line::Kind::Row:
            SendRow(line);
            break;
        case Line::Kind::Plugged:
            SetPlugged(true, line.micros);
            break;
        case Line::Kind::Unplugged:
            SetPlugged(false, line.micros);
            break;
        case Line::Kind::Missing:
            // Several marks in a row add up until a row carries them or the board is unplugged.
            missing_ = SaturatingAdd(missing_, line.count);
            break;
        case Line::Kind::Jump:
            // A recording of a replay that was seeked: its rows go on from `to`, so does the
            // clock, and a recording of this replay says so too.
            NoteJump(line.micros, line.to);
            clock_.JumpTo(now, line.to);
            lastMicros_ = line.to;
            break;
        case Line::Kind::Note:
        case Line::Kind::Bad:
            break;
    }
}

void ReplayPlayer::SendRow(const Line& row) {
    // A row where the file has the board unplugged: it was there, so it is plugged in.
    SetPlugged(true, row.micros);
    const std::optional<hid::SourceJump> jump = jump_;
    // Cleared whatever Send answers: a jump is told with one row only, even if that row is
    // refused.
    jump_.reset();
    if (board_.Send(row.levels, missing_, row.micros, jump)) {
        missingSent_ = SaturatingAdd(missingSent_, missing_);
    } else {
        ++notTaken_;
    }
    // The gap is dropped after a refused row too; missingSent_ counts just those that went with a
    // row that was taken.
    missing_ = 0;
    lastSentOffset_ = row.offset;
    sentAny_ = true;
}

// Holds only the first row after a plug. If it comes due at 5.0 s and the board is not open, the
// answer is 6.0 s; a call at 5.3 s with the board open lets it go and sets the clock back to the
// row's time. Without a hold the clock is left alone, so rows that are merely late keep their
// schedule.
std::optional<ReplayClock::TimePoint> ReplayPlayer::HoldForOpen(ReplayClock::TimePoint now) {
    if (!awaitOpen_) return std::nullopt;
    if (!board_.Opened()) {
        if (!holdSince_) holdSince_ = now;
        // The open wakes the replay's thread; this is only the give-up time.
        if (now < *holdSince_ + kOpenWait) return *holdSince_ + kOpenWait;
    }
    awaitOpen_ = false;
    // The file's clock stood still meanwhile: the row is due now, and those after it at their
    // distances, not all at once.
    if (holdSince_) clock_.JumpTo(now, pending_->micros);
    holdSince_.reset();
    return std::nullopt;
}

// The one place that plugs or unplugs the board. Asking for the state it already has does nothing,
// so a repeated plug mark neither reaches the board nor makes the next row wait again.
void ReplayPlayer::SetPlugged(bool plugged, std::int64_t fileMicros) {
    if (plugged == plugged_) return;
    plugged_ = plugged;
    awaitOpen_ = plugged;
    holdSince_.reset();
    if (plugged) {
        board_.Plug(fileMicros);
    } else {
        missing_ = 0;  // a gap belongs to the reports of the board that had it
        board_.Unplug(fileMicros);
    }
}

// Uses lastMicros_ both as the time of the unplug and as the base for the next pass, so callers
// set it first. A last line at 10000000 µs puts the restart at 10500000.
void ReplayPlayer::End(ReplayClock::TimePoint) {
    SetPlugged(false, lastMicros_);
    ended_ = true;
    restartAt_.reset();
    if (options_.loop && hasRows_) restartAt_ = lastMicros_ + kLoopGapMicros;
}

// Joins an untold jump with the new one: 2 s to 5 s, then 5 s to 9 s, becomes 2 s to 9 s. If the
// two cancel out, no jump is left to tell.
void ReplayPlayer::NoteJump(std::int64_t from, std::int64_t to) {
    if (jump_) from = jump_->from;
    jump_.reset();
    if (from != to) jump_ = hid::SourceJump{from, to};
}

void ReplayPlayer::Restart(ReplayClock::TimePoint now) {
    const std::int64_t left = restartAt_.value_or(lastMicros_);
    NoteJump(left, firstMicros_);
    reader_.Seek(firstRow_);
    pending_.reset();
    atEnd_ = false;
    ended_ = false;
    restartAt_.reset();
    missing_ = 0;
    // lastSentOffset_ still points into the pass before, so stepping back has to wait until this
    // pass has sent a row.
    sentAny_ = false;
    clock_.JumpTo(now, firstMicros_);
    // The plug carries the time the last pass was left at, because the jump to the first row is
    // only told with the next row.
    SetPlugged(true, left);
}

IndexEntry ReplayPlayer::StartEntry() const {
    return {firstMicros_, firstRow_, true};
}

std::int64_t ReplayPlayer::LastKnownMicros() const {
    if (index_.Complete()) return index_.Summary().lastMicros;
    return tailKnown_ ? tailMicros_ : firstMicros_;
}

// Visits lines without playing them, while following the plug marks so the visitor knows the
// board's state before each line. It discards pending_, and on true the reader stands just after
// the line visited.
bool ReplayPlayer::Scan(const IndexEntry& from, const Visit& visit) {
    reader_.Seek(from.at);
    pending_.reset();
    atEnd_ = false;
    bool plugged = from.plugged;
    Line line;
    for (;;) {
        const Position at = reader_.Here();
        if (!reader_.Next(line)) {
            atEnd_ = true;
            return false;
        }
        Take(line);
        if (visit(line, at, plugged)) return true;
        if (line.kind == Line::Kind::Plugged) plugged = true;
        if (line.kind == Line::Kind::Unplugged) plugged = false;
    }
}

void ReplayPlayer::SeekTo(std::int64_t target, ReplayClock::TimePoint now) {
    if (!hasRows_) return;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    target = std::clamp(target, firstMicros_, std::max(firstMicros_, LastKnownMicros()));
    // Where the file's clock was: past the last row while it runs, at its end once ended.
    const std::int64_t left =
        ended_ ? lastMicros_ : std::max(lastMicros_, clock_.FileMicrosAt(now));
    IndexEntry from = StartEntry();
    if (const auto entry = index_.AtOrBefore(target); entry && entry->at.offset > from.at.offset) {
        from = *entry;
    }
    // Reading on from where the replay is beats an entry further back.
    const Position here = pending_ ? pendingAt_ : reader_.Here();
    // Only for going forward within a running pass; plugged_ is then the right state to scan on
    // from.
    if (!ended_ && sentAny_ && lastMicros_ <= target && here.offset > from.at.offset) {
        from = {lastMicros_, here, plugged_};
    }
    bool pluggedThere = true;
    const bool found = Scan(from, [&](const Line& line, const Position& at, bool plugged) {
        // Stops at the first timed line at or after the target, which may be a mark. With rows at
        // 1.5 s and 2.0 s and a target of 1.6 s, the second becomes pending and is due 0.4 s later
        // at x1.
        if (!Timed(line) || line.micros < target) return false;
        pending_ = line;
        pendingAt_ = at;
        pluggedThere = plugged;
        return true;
    });
    missing_ = 0;  // a gap before the row sought belongs to what was passed over
    if (sentAny_) NoteJump(left, target);
    ended_ = false;
    restartAt_.reset();
    // Set before End, which reads it when no line was found at or after the target.
    lastMicros_ = target;
    clock_.JumpTo(now, target);
    if (!found) {
        End(now);
        return;
    }
    SetPlugged(pluggedThere, left);  // where it jumped, before the jump line
}

// Plays lines whether due or not, marks included, until one row has gone out or the file ends.
void ReplayPlayer::Step(ReplayClock::TimePoint now) {
    while (!ended_) {
        if (!ReadPending()) {
            End(now);
            return;
        }
        const Line line = *pending_;
        pending_.reset();
        if (!Timed(line)) {
            Take(line);
            continue;
        }
        Handle(line, now);
        if (line.kind == Line::Kind::Row) {
            // Puts the clock on this row, so that after a resume the next one follows at its
            // distance in the file.
            clock_.JumpTo(now, line.micros);
            return;
        }
    }
}

// The file is read forwards only, so this scans from an entry before the current row and keeps the
// last row met. With A, B and C sent, it sends B again and leaves the reader after B, so a step
// forward gives C.
void ReplayPlayer::StepBack(ReplayClock::TimePoint now) {
    if (!sentAny_) return;
    const std::uint64_t current = lastSentOffset_;
    IndexEntry from = StartEntry();
    if (const auto entry = index_.Before(current); entry && entry->at.offset > from.at.offset) {
        from = *entry;
    }
    std::optional<Line> previous;
    Position after;
    bool pluggedThere = true;
    // Scan moves the reader and drops pending_; these two values undo that if no earlier row turns
    // up.
    const Position resume = pending_ ? pendingAt_ : reader_.Here();
    const bool wasAtEnd = atEnd_;
    Scan(from, [&](const Line& line, const Position&, bool plugged) {
        if (line.offset >= current) return true;
        if (line.kind == Line::Kind::Row) {
            previous = line;
            after = reader_.Here();
            pluggedThere = plugged;
        }
        return false;
    });
    if (!previous) {  // the first row: nothing before it
        reader_.Seek(resume);
        pending_.reset();
        atEnd_ = wasAtEnd;
        return;
    }
    reader_.Seek(after);
    pending_.reset();
    atEnd_ = false;
    ended_ = false;
    restartAt_.reset();
    missing_ = 0;
    // Read before the clock is moved, or the jump would seem to start where it ends.
    const std::int64_t left = std::max(lastMicros_, clock_.FileMicrosAt(now));
    SetPlugged(pluggedThere, left);
    NoteJump(left, previous->micros);
    lastMicros_ = previous->micros;
    SendRow(*previous);
    clock_.JumpTo(now, previous->micros);
}

void ReplayPlayer::Apply(const ReplayCommand& command, ReplayClock::TimePoint now) {
    switch (command.kind) {
        case ReplayCommand::Kind::Pause:
            clock_.Pause(now);
            break;
        case ReplayCommand::Kind::Resume:
            clock_.Resume(now);
            break;
        case ReplayCommand::Kind::Faster:
            clock_.SetSpeed(now, clock_.SpeedExponent() + 1);
            break;
        case ReplayCommand::Kind::Slower:
            clock_.SetSpeed(now, clock_.SpeedExponent() - 1);
            break;
        case ReplayCommand::Kind::StepForward:
            if (begun_ && clock_.Paused()) Step(now);
            break;
        case ReplayCommand::Kind::StepBack:
            if (begun_ && clock_.Paused()) StepBack(now);
            break;
        case ReplayCommand::Kind::SeekBy: {
            if (!begun_) break;
            // After the end the clock goes on running, so a seek is measured from the last row: 10
            // s back from a file ending at 60 s gives 50 s.
            const std::int64_t from = ended_ ? LastKnownMicros() : clock_.FileMicrosAt(now);
            // SeekTo clamps to the file's rows; bounded first, so that the sum cannot overflow
            // whatever a command asks.
            constexpr std::int64_t kBound = 2 * recording::kTimeLimitMicros;
            SeekTo(std::clamp(from, -kBound, kBound) + std::clamp(command.micros, -kBound, kBound),
                   now);
            break;
        }
        case ReplayCommand::Kind::SeekToStart:
            if (begun_) SeekTo(firstMicros_, now);
            break;
        case ReplayCommand::Kind::SeekTo:
            if (begun_) {
                const std::int64_t after = std::max<std::int64_t>(command.micros, 0);
                // Limiting the offset before adding keeps a huge request from overflowing the sum.
                SeekTo(firstMicros_ + std::min(after, LastKnownMicros() - firstMicros_), now);
            }
            break;
    }
}

ReplayStatus ReplayPlayer::Status() const {
    ReplayStatus status;
    status.begun = begun_;
    status.ended = ended_;
    status.hasRows = hasRows_;
    status.clock = clock_;
    status.firstMicros = firstMicros_;
    // A finished index takes over from the time read off the file's tail, so the length shown may
    // change once it is complete.
    if (index_.Complete()) {
        status.lengthKnown = index_.Summary().hasRows;
        status.endMicros = index_.Summary().lastMicros;
    } else {
        status.lengthKnown = tailKnown_;
        status.endMicros = tailMicros_;
    }
    status.lengthMicros = std::max<std::int64_t>(0, status.endMicros - firstMicros_);
    status.badLines = badLines_;
    status.notTaken = notTaken_;
    status.missingSent = missingSent_;
    return status;
}

}  // namespace replay
