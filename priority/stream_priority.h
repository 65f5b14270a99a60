// SPDX-License-Identifier: GPL-3.0-or-later
// A higher scheduling priority for the threads that must win the race on a busy machine, the
// HID library's reader threads and the window (GUI) thread, and only while a reader reads.
//
// On a machine whose every core is busy at nice 0 the kernel lets a waking thread wait for
// milliseconds, and reports are then late or overwritten before a sample tick reads them. What
// is asked for, best first:
//   1. SCHED_FIFO at a low priority (below audio servers), set by the thread's own right
//      (RLIMIT_RTPRIO, e.g. the audio group's limits, or CAP_SYS_NICE);
//   2. the same from RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus), as audio
//      programs ask for it;
//   3. a negative nice value by the thread's own right (RLIMIT_NICE), or from RealtimeKit
//      (MakeThreadHighPriority).
// Whatever is granted is bounded: before any real-time request the process's RLIMIT_RTTIME is
// set, so a real-time thread that runs 100 ms without sleeping is sent SIGXCPU, on which every
// raised thread goes back to normal scheduling (the kernel would kill the program at 200 ms). A
// reader's priority ends with it; the window thread's is taken back when the last reader ends.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace priority {

// What a thread got.
enum class Grant { None, Nice, Realtime };

// The means of changing a thread's scheduling, replaceable for tests. Each returns whether the
// thread `tid` (of this process) now has what was asked for; `error` says why not.
struct Backend {
    std::function<bool(pid_t tid, int priority, std::string& error)> realtime;
    std::function<bool(pid_t tid, int nice, std::string& error)> nice;
    std::function<bool(pid_t tid, int priority, std::string& error)> rtkitRealtime;
    std::function<bool(pid_t tid, int nice, std::string& error)> rtkitNice;
    // Back to SCHED_OTHER at nice 0; always allowed for one's own threads.
    std::function<void(pid_t tid)> restore;
    // RealtimeKit is asked on the GUI thread (a D-Bus call must not hold up the reader's first
    // read); runs the function there, later.
    std::function<void(std::function<void()>)> runOnGui;
    // One line for the user, at most once per process.
    std::function<void(const std::string&)> say;
};

class StreamPriority {
  public:
    // Low real-time priorities: any SCHED_FIFO priority runs before every normal thread, and
    // audio servers (PipeWire, PulseAudio: 20 and more through RealtimeKit) stay ahead of us.
    static constexpr int kReaderPriority = 2;
    static constexpr int kGuiPriority = 1;
    static constexpr int kNice = -10;

    StreamPriority(Backend backend, pid_t guiTid);

    // For the HID library's reader thread hook: raises the calling thread, `readerTid`, and
    // the GUI thread if it is the first reader; the returned token, released when the reader
    // ends, undoes that.
    std::shared_ptr<void> ReaderStarted(pid_t readerTid);

    Grant GuiGrant() const;
    Grant ReaderGrant(pid_t readerTid) const;

  private:
    // Tries the means that need no round trip; returns what it got.
    Grant RaiseHere(pid_t tid, int priority, std::string& why);
    // On the GUI thread: asks RealtimeKit for what RaiseHere could not get, if still wanted.
    void RaiseThroughRealtimeKit(pid_t tid, bool isGui, Grant had, std::string why);
    void ReaderEnded(pid_t readerTid);
    bool Wanted(pid_t tid, bool isGui) const;  // call with mutex_ held
    void SetGrant(pid_t tid, bool isGui, Grant grant);

    Backend backend_;
    const pid_t guiTid_;
    mutable std::mutex mutex_;
    std::set<pid_t> readers_;
    std::map<pid_t, Grant> readerGrants_;
    Grant guiGrant_ = Grant::None;
    bool said_ = false;
};

// The real means: sched_setscheduler and setpriority, RealtimeKit over D-Bus (QtDBus), the
// RLIMIT_RTTIME bound and its SIGXCPU handler. runOnGui posts to the Qt application's thread.
Backend SystemBackend();

// The calling thread's id.
pid_t CurrentTid();

// Puts every thread raised to real time through SystemBackend back to normal scheduling and
// says how many there were; what the SIGXCPU handler does (async-signal-safe).
int DemoteRaisedThreads();

// Installs the HID library's reader hook for the program: readers and the calling (GUI)
// thread get what StreamPriority can get while reading. Call on the GUI thread, once, after
// QApplication exists.
void InstallForStreaming();

}  // namespace priority
