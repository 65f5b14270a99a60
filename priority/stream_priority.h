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
// Each thread raises itself (the window thread on the GUI thread, when the first reader
// starts), so that its real-time count starts at zero (see SystemBackend). Whatever is granted
// is bounded: before every real-time request the process's RLIMIT_RTTIME is set again, so a
// real-time thread that runs 100 ms without sleeping is sent SIGXCPU, on which every raised
// thread goes back to what it had before; every such episode the same way, however many came
// before. A reader's priority ends with it; the window thread's is taken back when the last
// reader ends. Taken back means the policy and nice value the thread had before it was raised
// (a program started with `nice -n 19` is at nice 19 again).
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "hid/hid_library.h"

namespace priority {

// What a thread got.
enum class Grant { None, Nice, Realtime };

// The means of changing a thread's scheduling, replaceable for tests. `realtime` and `nice`
// change the calling thread, whose id is `tid`, and return whether it now has what was asked
// for (`error` says why not). The RealtimeKit requests are asked on the GUI thread and never
// wait there: `done` runs on the GUI thread once RealtimeKit answered (or could not be asked).
// Without them (empty) RealtimeKit is not asked.
struct Backend {
    using Done = std::function<void(bool granted, const std::string& error)>;
    std::function<bool(pid_t tid, int priority, std::string& error)> realtime;
    std::function<bool(pid_t tid, int nice, std::string& error)> nice;
    std::function<void(pid_t tid, int priority, Done done)> rtkitRealtime;
    std::function<void(pid_t tid, int nice, Done done)> rtkitNice;
    // Back to the policy and nice value `tid` had before the first change above; always
    // allowed for one's own threads; nothing when it was not changed.
    std::function<void(pid_t tid)> restore;
    // Runs the function on the GUI thread, later.
    std::function<void(std::function<void()>)> runOnGui;
    // One line for the user (without the program's name), at most once per process.
    std::function<void(const std::string&)> say;
};

// The real-time priorities asked for: the window thread, the readers' consumer, above them.
// On one core that a flood of reports fills (bench/priority_flood), a reader above the window
// thread starved it until the bound demoted both (the window's first report 45 to 109 ms into
// 5 of 16 floods; as often at equal priorities), the window above read from the first 0.1 ms
// of every flood; at the board's 1000 reports a second beside other work on that core, p99
// from report to window 37 to 153 us against 28 to 54 us with the reader above.
struct Priorities {
    int reader = 1;
    int gui = 2;
    // false: the GUI thread is left as it is (the logger, whose reports never wait for it).
    bool raiseGui = true;
};

class StreamPriority {
  public:
    // Low real-time priorities: any SCHED_FIFO priority runs before every normal thread, and
    // audio servers (PipeWire, PulseAudio: 20 and more through RealtimeKit) stay ahead of us.
    static constexpr Priorities kPriorities{};
    static constexpr int kNice = -10;

    StreamPriority(Backend backend, pid_t guiTid, Priorities priorities = kPriorities);

    // On each HID library reader thread as it starts: raises the calling thread, `readerTid`, and
    // has the GUI thread raise itself if this is the first reader; the returned token, released
    // when the reader ends, undoes that.
    std::shared_ptr<void> ReaderStarted(pid_t readerTid);

    Grant GuiGrant() const;
    Grant ReaderGrant(pid_t readerTid) const;

  private:
    struct Target {
        pid_t tid;
        bool isGui;
    };
    // Tries the means that need no round trip, on the calling thread; returns what it got.
    Grant RaiseHere(pid_t tid, int priority, std::string& why);
    void RaiseGui();  // on the GUI thread
    // On the GUI thread: asks RealtimeKit for what RaiseHere could not get, if still wanted.
    void RaiseThroughRealtimeKit(Target target, Grant had, std::string why);
    void Granted(Target target, Grant had, Grant got, const std::string& why);
    void ReaderEnded(pid_t readerTid);
    bool Wanted(const Target& target) const;  // call with mutex_ held
    void SetGrant(const Target& target, Grant grant);

    Backend backend_;
    const pid_t guiTid_;
    const Priorities priorities_;
    mutable std::mutex mutex_;
    std::set<pid_t> readers_;
    std::map<pid_t, Grant> readerGrants_;
    Grant guiGrant_ = Grant::None;
    bool said_ = false;
};

// The real means: sched_setscheduler and setpriority, RealtimeKit over D-Bus (QtDBus,
// asynchronous), the RLIMIT_RTTIME bound and its SIGXCPU handler. runOnGui posts to the Qt
// application's thread. Library pelidron::priority.
Backend SystemBackend();
// The same without RealtimeKit, for a program of QtCore alone; pelidron::priority_kernel.
Backend KernelBackend();

// The calling thread's id.
pid_t CurrentTid();

// Puts every thread raised to real time through SystemBackend back to the policy it had and
// says how many there were; what the SIGXCPU handler does (async-signal-safe). The threads'
// nice values are left as they are: real time never changed them.
int DemoteRaisedThreads();

// Sets the thread starter of `library` for the program: its readers, and the calling (GUI)
// thread while any reads, get what StreamPriority can get. Call on the GUI thread after
// QApplication exists and before the library connects; the first call's priorities hold.
void InstallForStreaming(hid::HidLibrary& library,
                         Priorities priorities = StreamPriority::kPriorities);

// For the headless logger (pelidron::priority_kernel): the readers of `library` get what the
// kernel grants by the process's own right (RLIMIT_RTPRIO, as its service's LimitRTPRIO=, or
// RLIMIT_NICE), bounded in the same way; the event loop's thread is left as it is, and
// RealtimeKit is not asked.
void InstallForLogging(hid::HidLibrary& library);

// Raises the calling thread as a reader is, until what it returns is released on it: for a
// thread whose timing is a reader's own, such as a replay's, which hands the reports to one.
// Nothing before InstallForStreaming was first called.
std::shared_ptr<void> RaiseAsReader();

}  // namespace priority
