// SPDX-License-Identifier: GPL-3.0-or-later
#include "stream_priority.h"

namespace priority {

StreamPriority::StreamPriority(Backend backend, pid_t guiTid)
    : backend_(std::move(backend)), guiTid_(guiTid) {}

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
        first = readers_.empty();
        readers_.insert(readerTid);
    }
    std::string readerWhy, guiWhy;
    const Grant reader = RaiseHere(readerTid, kReaderPriority, readerWhy);
    SetGrant(readerTid, false, reader);
    Grant gui = Grant::None;
    if (first) {
        gui = RaiseHere(guiTid_, kGuiPriority, guiWhy);
        SetGrant(guiTid_, true, gui);
    }
    if (reader != Grant::Realtime) {
        backend_.runOnGui([this, readerTid, reader, readerWhy] {
            RaiseThroughRealtimeKit(readerTid, false, reader, readerWhy);
        });
    }
    if (first && gui != Grant::Realtime) {
        backend_.runOnGui(
            [this, gui, guiWhy] { RaiseThroughRealtimeKit(guiTid_, true, gui, guiWhy); });
    }
    return std::shared_ptr<void>(nullptr, [this, readerTid](void*) { ReaderEnded(readerTid); });
}

bool StreamPriority::Wanted(pid_t tid, bool isGui) const {
    return isGui ? !readers_.empty() : readers_.count(tid) > 0;
}

void StreamPriority::RaiseThroughRealtimeKit(pid_t tid, bool isGui, Grant had, std::string why) {
    {
        std::lock_guard lock(mutex_);
        if (!Wanted(tid, isGui)) return;  // the reader ended meanwhile
    }
    std::string error;
    Grant got = had;
    const int priority = isGui ? kGuiPriority : kReaderPriority;
    if (backend_.rtkitRealtime(tid, priority, error)) {
        got = Grant::Realtime;
    } else {
        why += "; RealtimeKit: " + error;
        if (had == Grant::None && backend_.rtkitNice(tid, kNice, error)) got = Grant::Nice;
    }
    std::lock_guard lock(mutex_);
    if (!Wanted(tid, isGui)) {
        // Ended while RealtimeKit answered: nothing may stay raised.
        if (got != had) backend_.restore(tid);
        return;
    }
    (isGui ? guiGrant_ : readerGrants_[tid]) = got;
    if (got == Grant::None && !said_) {
        said_ = true;
        backend_.say("pelidron: no higher priority for reading (" + why +
                     "); on a busy machine readings may come late");
    }
}

void StreamPriority::SetGrant(pid_t tid, bool isGui, Grant grant) {
    std::lock_guard lock(mutex_);
    (isGui ? guiGrant_ : readerGrants_[tid]) = grant;
}

void StreamPriority::ReaderEnded(pid_t readerTid) {
    std::unique_lock lock(mutex_);
    readers_.erase(readerTid);
    const bool last = readers_.empty();
    const Grant reader = readerGrants_[readerTid];
    readerGrants_.erase(readerTid);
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
