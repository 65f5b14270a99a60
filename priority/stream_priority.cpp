// SPDX-License-Identifier: GPL-3.0-or-later
#include "priority/stream_priority.h"

#include "process/text.h"

namespace priority {

// Raises each reader thread while it reads, and the GUI thread while at least one reader exists. A
// thread first tries its own rights; anything short of real time continues on the GUI thread as a
// RealtimeKit request, whose answer arrives later through callbacks. Because a reader can end
// between those steps, they recheck the reader set under the mutex before going on. Backend calls
// run with the mutex released. Queued jobs, callbacks and tokens hold a plain pointer to this
// object, so it must outlive them.
StreamPriority::StreamPriority(Backend backend, pid_t guiTid, Priorities priorities)
    : backend_(std::move(backend)), guiTid_(guiTid), priorities_(priorities) {}

// On a nice grant `why` still holds the real-time refusal, which the later RealtimeKit step
// extends; if both fail it reads "real-time: X; nice -10: Y".
Grant StreamPriority::RaiseHere(pid_t tid, int priority, std::string& why) {
    std::string error;
    if (backend_.realtime(tid, priority, error)) return Grant::Realtime;
    why = "real-time: " + error;
    if (backend_.nice(tid, kNice, error)) return Grant::Nice;
    why += "; nice " + std::to_string(kNice) + ": " + error;
    return Grant::None;
}

std::shared_ptr<void> StreamPriority::ReaderStarted(pid_t readerTid) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        // Must be read before the insert, after which the set is never empty.
        first = readers_.empty();
        readers_.insert(readerTid);
    }
    const Target reader{readerTid, false};
    std::string why;
    const Grant got = RaiseHere(readerTid, priorities_.reader, why);
    // Recorded before the job is queued: a later write here could replace a better grant
    // RealtimeKit had already given.
    SetGrant(reader, got);
    if (got != Grant::Realtime) {
        backend_.runOnGui([this, reader, got, why] { RaiseThroughRealtimeKit(reader, got, why); });
    }
    if (first && priorities_.raiseGui) backend_.runOnGui([this] { RaiseGui(); });
    // A shared_ptr built from null with a deleter still runs it when the last copy goes, so the
    // token works although it compares equal to null.
    return std::shared_ptr<void>(nullptr, [this, readerTid](void*) { ReaderEnded(readerTid); });
}

bool StreamPriority::Wanted(const Target& target) const {
    return target.isGui ? !readers_.empty() : readers_.count(target.tid) > 0;
}

void StreamPriority::RaiseGui() {
    const Target gui{guiTid_, true};
    {
        std::lock_guard lock(mutex_);
        if (!Wanted(gui)) return;  // every reader ended before the GUI thread got here
    }
    std::string why;
    const Grant got = RaiseHere(guiTid_, priorities_.gui, why);
    std::unique_lock lock(mutex_);
    if (!Wanted(gui)) {
        // The last reader ended meanwhile (on its own thread) and found nothing to undo.
        lock.unlock();
        if (got != Grant::None) backend_.restore(guiTid_);
        return;
    }
    guiGrant_ = got;
    lock.unlock();
    if (got != Grant::Realtime) RaiseThroughRealtimeKit(gui, got, why);
}

void StreamPriority::RaiseThroughRealtimeKit(Target target, Grant had, std::string why) {
    {
        std::lock_guard lock(mutex_);
        if (!Wanted(target)) return;  // the reader ended meanwhile
    }
    // Passing `had` twice says nothing changed: the grant is only recorded, or the refusal
    // reported if it is None.
    if (!backend_.rtkitRealtime) return Granted(target, had, had, why);
    const int priority = target.isGui ? priorities_.gui : priorities_.reader;
    backend_.rtkitRealtime(
        target.tid, priority, [this, target, had, why](bool granted, const std::string& error) {
            if (granted) return Granted(target, had, Grant::Realtime, why);
            const std::string whyNot = why + "; RealtimeKit: " + error;
            // A thread already at the nice value gains nothing from asking for it again.
            if (had != Grant::None) return Granted(target, had, had, whyNot);
            backend_.rtkitNice(
                target.tid, kNice, [this, target, whyNot](bool niced, const std::string&) {
                    Granted(target, Grant::None, niced ? Grant::Nice : Grant::None, whyNot);
                });
        });
}

void StreamPriority::Granted(Target target, Grant had, Grant got, const std::string& why) {
    std::unique_lock lock(mutex_);
    if (!Wanted(target)) {
        // Ended while RealtimeKit answered: nothing may stay raised.
        lock.unlock();
        // With `got` equal to `had`, this step raised nothing. A thread that went from Nice to
        // Realtime after its reader ended needs a second restore.
        if (got != had) backend_.restore(target.tid);
        return;
    }
    (target.isGui ? guiGrant_ : readerGrants_[target.tid]) = got;
    if (got == Grant::None && !said_) {
        said_ = true;
        lock.unlock();
        backend_.say(process::Filled(
            process::Translate(
                "priority",
                "no higher priority for reading (%1); on a busy machine readings may "
                "come late"),
            {why}));
    }
}

// Takes the mutex itself, so a caller must not hold it.
void StreamPriority::SetGrant(const Target& target, Grant grant) {
    std::lock_guard lock(mutex_);
    (target.isGui ? guiGrant_ : readerGrants_[target.tid]) = grant;
}

void StreamPriority::ReaderEnded(pid_t readerTid) {
    std::unique_lock lock(mutex_);
    readers_.erase(readerTid);
    const bool last = readers_.empty();
    // A missing entry is created here as None, the enum's zero value, and erased on the next line.
    const Grant reader = readerGrants_[readerTid];
    readerGrants_.erase(readerTid);
    // With two readers, the first to end leaves the GUI grant alone; the second takes it and
    // clears it.
    const Grant gui = last ? guiGrant_ : Grant::None;
    if (last) guiGrant_ = Grant::None;
    lock.unlock();
    if (reader != Grant::None) backend_.restore(readerTid);
    if (gui != Grant::None) backend_.restore(guiTid_);
}

Grant StreamPriority::GuiGrant() const {
    std::lock_guard lock(mutex_);
    return guiGrant_;
}

Grant StreamPriority::ReaderGrant(pid_t readerTid) const {
    std::lock_guard lock(mutex_);
    auto it = readerGrants_.find(readerTid);
    return it == readerGrants_.end() ? Grant::None : it->second;
}

}  // namespace priority
