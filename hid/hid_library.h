// SPDX-License-Identifier: GPL-3.0-or-later
// The HID library: keeps a table of the attached HID devices, reads the ones it is asked to
// read on a thread each, queues their reports and tells a window about all of it by posting
// HidNotifyMessage (see hid_functions.h for the contract the program relies on).
//
// Threads inside:
//   monitor thread  started by Connect, joined by Disconnect. It owns the device source: it
//                   waits for device events, enumerates, opens devices and starts and stops
//                   the readers. Requests from the GUI thread (SetReadNotify) are handed to it
//                   and answered synchronously.
//   reader threads  one per device being read; each only reads its own connection and queues
//                   what it reads. A reader waits in poll() on the device's descriptor and a
//                   wake-up descriptor of its own; stopping it is a write to the latter and a
//                   join, so no signal is used and none can get in the way.
// Nothing here touches Qt; notifications leave only through the post function. The threads are
// named "pel-hid-monitor" and "pel-hid-reader" (process/thread_name.h).
//
// Read notifications in flight: each device has at most kQueueLimit read notifications posted
// and not yet answered by a Read, so a window that stalls holds at most that many messages per
// device, however fast the device sends. A report that arrives while that many wait is queued
// (dropping the oldest) without a post. Every Read of the handle that takes a report counts one
// notification as answered. Why this neither loses reports nor stops the posts for good:
//   - the count rises only together with the queue (a post per queued report, or none when
//     the count is at its bound, which only happens with a full queue), and falls with each
//     report read, so it never exceeds the queue's length: a notification always finds a
//     report unless the program reads more often than it is told, and then Read returns 0;
//   - as long as every notification gets its Read, count and queue length stay equal, so the
//     notifications waiting are exactly enough to read out the whole queue once the window
//     catches up, and each report read frees room for the next post;
//   - a notification handled without a Read would leave the count too high for good, and after
//     kQueueLimit of them no post would come again. The program's hook therefore reads (and
//     discards) the report of a read notification it has no handler for (HIDDLLInterface.cpp),
//     and a post that fails (window gone) is not counted.
//
// Reports handed over on the reader thread (SetReportConsumer), for a program without a window:
// instead of being queued and notified, each report goes straight from its reader to the
// consumer; plug, unplug and change notifications are posted as ever. See SetReportConsumer.
//
// Failures to start a thread (std::thread throws std::system_error when the system refuses one)
// are results, not exceptions: Connect returns 0 and the library stays disconnected;
// SetReadNotify returns 0 and prints one line.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hid/device_source.h"
#include "hid/hid_functions.h"

namespace hid {

class HidLibrary final : public HidFunctions {
  public:
    // Posts a message to a window from any thread; false when the window is gone.
    using PostFn = std::function<bool(WindowHandle window, std::uint32_t msg, std::int32_t wParam,
                                      std::int32_t lParam)>;
    // Receives the library's one-line diagnostics (permission problems); called on the
    // monitor thread.
    using DiagnosticFn = std::function<void(const std::string& line)>;

    // Reports kept per device before the oldest is dropped: a second of the board's fastest
    // stream (1000 a second), so that a window held up by a busy machine for that long loses
    // nothing. The reader empties the kernel's own buffer (64 reports) as they come.
    static constexpr std::size_t kQueueLimit = 1024;

    HidLibrary(std::unique_ptr<DeviceSource> source, PostFn post, DiagnosticFn diagnostic);
    HidLibrary(std::unique_ptr<DeviceSource> source, PostFn post);
    ~HidLibrary() override;  // disconnects

    HidLibrary(const HidLibrary&) = delete;
    HidLibrary& operator=(const HidLibrary&) = delete;

    // Starts the library's threads; `body` is the thread's whole work: a reader's body runs
    // from before its first read until the reader ends (its device gone, reading turned off,
    // Disconnect). The one seam for the library's threads: a test replaces it to make starting
    // fail (throw std::system_error, as std::thread does); the program wraps a reader's body
    // to give the reader (and its window thread) a priority for as long as it reads. Set it
    // before Connect; the default starts a plain std::thread.
    enum class ThreadRole { Monitor, Reader };
    using ThreadStarter = std::function<std::thread(ThreadRole role, std::function<void()> body)>;
    void SetThreadStarter(ThreadStarter starter) { startThread_ = std::move(starter); }

    // Opt-in, the second way in: from the next Connect on, every report a reader reads is handed
    // to `consumer` on that reader's thread, as it is read, instead of being queued for Read and
    // notified (no kEventRead is posted, Read finds nothing, ReportsUnreadAtDisconnect is 0).
    // `report` is what Read would have written; `info` its arrival and the reports the device
    // says are missing before it (DeviceConnection::MissingBefore; nothing is ever dropped here).
    // Set it before Connect, on the thread that calls Connect; an empty function goes back to
    // notifying from the next Connect on.
    //
    // Thread contract of the consumer:
    //   - it runs on the device's reader thread, one report at a time and in the order read, and
    //     while it runs that reader reads nothing (the kernel keeps 64 reports of a hidraw node):
    //     it must not wait for the disk or for another thread that may be slow;
    //   - every call for a device has returned before that device's "unplugged" is posted,
    //     before SetReadNotify(handle, 0) returns and before Disconnect returns, so a mark the
    //     program puts at the unplug lies after the device's last report;
    //   - the first report of a device may be handed over before the program has handled its
    //     "plugged" (as soon as SetReadNotify started the reader): a consumer that needs its own
    //     plug first holds what comes before it;
    //   - no lock of the library is held while it runs: it may call GetHandle, GetDeviceTimes and
    //     ReadProblemOf, but never SetReadNotify, Connect or Disconnect, and must not wait for a
    //     thread that is calling them (they wait for the readers), or they never return.
    using ReportConsumer = std::function<void(
        DeviceHandle handle, const std::array<std::uint8_t, kReadBufferSize>& report,
        const ReportInfo& info)>;
    void SetReportConsumer(ReportConsumer consumer) { consumer_ = std::move(consumer); }

    std::int32_t Connect(WindowHandle window) override;
    std::int32_t Disconnect() override;
    DeviceHandle GetHandle(std::int32_t vendorId, std::int32_t productId) override;
    std::int32_t SetReadNotify(DeviceHandle handle, std::int32_t enable) override;
    std::int32_t Read(DeviceHandle handle, ReadBuffer buffer) override;
    std::int32_t ReadWithInfo(DeviceHandle handle, ReadBuffer buffer, ReportInfo& info) override;
    ReadProblem ReadProblemOf(DeviceHandle handle) override;
    bool GetDeviceTimes(DeviceHandle handle, DeviceTimes& times) override;
    std::uint64_t ReportsUnreadAtDisconnect() override;

    // Devices that went and are still known, for their reports not yet read and their times.
    static constexpr std::size_t kGoneKept = 16;

  private:
    struct Device;
    struct Reader;
    struct Request;

    void RunMonitor(std::shared_ptr<std::promise<bool>> ready);
    void Rescan(const std::vector<DeviceEvent>& events);
    bool Enable(Device& device);
    void NoteProblem(Device& device, ReadProblem problem);  // what ReadProblemOf answers
    // Notes `problem`, prints its line when `print`, and returns false.
    bool Refuse(Device& device, ReadProblem problem, bool print);
    void StopReader(Device& device);
    void ReaderMain(Reader& reader, DeviceHandle handle);
    bool Post(std::int32_t code, DeviceHandle handle);
    void WakeMonitor();

    std::unique_ptr<DeviceSource> source_;
    PostFn post_;
    DiagnosticFn diagnostic_;
    ThreadStarter startThread_;
    ReportConsumer consumer_;
    // The consumer the readers of this connection use: copied at Connect, so that a change
    // before the next one never meets a running reader.
    ReportConsumer connectedConsumer_;

    // Guards everything below that the GUI thread and the library's threads share.
    std::mutex mutex_;
    bool connected_ = false;
    bool stopping_ = false;
    WindowHandle window_ = 0;
    DeviceHandle lastHandle_ = 0;
    std::map<DeviceHandle, std::unique_ptr<Device>> devices_;
    // Devices that went, the newest last, at most kGoneKept: their queues are still read out
    // (each report there has its notification on the way) and their times asked for.
    std::deque<std::unique_ptr<Device>> gone_;
    std::uint64_t unreadAtDisconnect_ = 0;
    std::vector<std::shared_ptr<Request>> requests_;
    std::condition_variable monitorWoken_;  // ends the monitor's pause after a failed wait

    std::unique_ptr<DeviceMonitor> monitor_;  // created on and owned by the monitor thread
    std::thread monitorThread_;
};

}  // namespace hid
