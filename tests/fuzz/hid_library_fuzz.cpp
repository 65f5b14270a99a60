// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the HID library driven by a script of what a program and its devices do.
//
// Each input is read as a list of operations on a fresh HidLibrary over a ScriptedDeviceSource
// with four nodes: Connect, Disconnect, plug, unplug, deny or grant access, a udev "change",
// push a report or a burst of them, SetReadNotify, Read or ReadWithInfo, GetHandle, pump the posted
// messages as the window would (a read on each read notification), refuse the next thread the
// library starts, and a short wait that lets the library's threads run. The library starts
// connected and is disconnected at the end.
//
// The library's threads post whenever they like, so nothing here predicts when a post comes.
// Every post is checked as it is made, under one lock, against what was posted before it; the
// other checks only use what had happened before the call they look at:
//   - no post before Connect or after Disconnect returned, and none to another window;
//   - "plugged" once per handle, never handle 0, never a handle seen before (no reuse, also
//     across a Disconnect and a new Connect);
//   - "unplugged" only for a plugged handle; no read notification before its "plugged" or
//     after its "unplugged"; no more read notifications waiting for the window than the
//     device's queue holds (one more while a Read is under way);
//   - Read, SetReadNotify and GetHandle never answer for a handle whose "unplugged" was posted
//     or whose connection ended; a failed Read leaves the buffer untouched;
//   - what Read returns is byte 0 = 0 and the report cut or padded to 8 bytes, and the reports
//     of a handle come in the order they were pushed to its node (some may be dropped, never
//     more than were pushed in between; arrival times never go back);
//   - a thread the library cannot start makes Connect fail and leaves it disconnected, or makes
//     SetReadNotify fail with one diagnostic line and the node closed, which ReadProblemOf then
//     calls a failure; after a SetReadNotify that succeeded it names no problem;
//   - a node is never open twice, a disable that succeeded leaves it closed, and after
//     Disconnect no connection is left open.
// A broken rule prints "hid_library_fuzz: contract violated: ..." and aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "hid/hid_library.h"
#include "tests/hid/scripted_device_source.h"

namespace {

using hid::DeviceHandle;
using hid::WindowHandle;
using Report = std::array<std::uint8_t, hid::kReadBufferSize - 1>;

constexpr int kNodes = 4;
constexpr std::uint16_t kVendorId = 0x1784;
// Each node has its own product id, so that GetHandle tells which node a handle is on.
constexpr std::uint16_t kFirstProductId = 0x07D8;
// Waits of one input add up to at most this, so that an input stays quick.
constexpr auto kWaitBudget = std::chrono::milliseconds(20);
// Read notifications of one device that may wait for the window: the library's bound, and one
// more for the post that a Read under way has already made room for.
constexpr std::int64_t kUnansweredLimit = hid::HidLibrary::kQueueLimit + 1;

const std::array<std::string, kNodes> kPaths = {"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2",
                                                "/dev/hidraw3"};

[[noreturn]] void Violation(const std::string& what) {
    std::fprintf(stderr, "hid_library_fuzz: contract violated: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%#x", value);
    return text;
}

// Results and flags count by their low 16 bits.
bool Ok(std::int32_t result) {
    return static_cast<std::int16_t>(result) != 0;
}

struct Posted {
    std::int32_t code;
    DeviceHandle handle;
};

// The window's side: checks each post when it is made and keeps it in the window's queue.
class Window {
  public:
    hid::HidLibrary::PostFn Fn() {
        return
            [this](WindowHandle window, std::uint32_t msg, std::int32_t code, std::int32_t lParam) {
                OnPost(window, msg, code, static_cast<DeviceHandle>(lParam));
                return true;
            };
    }

    // Around Connect and Disconnect: posts are allowed from just before Connect is called
    // until Disconnect has returned.
    void Open(WindowHandle window) {
        std::lock_guard lock(mutex_);
        window_ = window;
        open_ = true;
    }
    void Close() {
        std::lock_guard lock(mutex_);
        open_ = false;
        // A handle of an ended connection never comes back.
        for (DeviceHandle handle : live_) retired_.emplace(handle, posts_);
        ++posts_;  // the end of the connection counts as a point in the sequence
        live_.clear();
        queue_.clear();  // the window would not handle them any more
        unanswered_.clear();
    }

    std::vector<Posted> TakeQueue() {
        std::lock_guard lock(mutex_);
        std::vector<Posted> taken;
        taken.swap(queue_);
        return taken;
    }
    // A point in the sequence of posts, for RetiredBefore.
    std::uint64_t Mark() const {
        std::lock_guard lock(mutex_);
        return posts_;
    }
    // Whether the handle's "unplugged" was posted, or its connection ended, before `mark`.
    bool RetiredBefore(DeviceHandle handle, std::uint64_t mark) const {
        std::lock_guard lock(mutex_);
        auto it = retired_.find(handle);
        return it != retired_.end() && it->second < mark;
    }
    std::vector<DeviceHandle> Seen() const {
        std::lock_guard lock(mutex_);
        return {ever_.begin(), ever_.end()};
    }
    // A Read of the handle took a report: one read notification is answered.
    void Answered(DeviceHandle handle) {
        std::lock_guard lock(mutex_);
        --unanswered_[handle];
    }
    // Read notifications of the handle posted and not yet answered by a report.
    std::int64_t Unanswered(DeviceHandle handle) const {
        std::lock_guard lock(mutex_);
        auto it = unanswered_.find(handle);
        return it == unanswered_.end() ? 0 : it->second;
    }

  private:
    void OnPost(WindowHandle window, std::uint32_t msg, std::int32_t code, DeviceHandle handle) {
        std::lock_guard lock(mutex_);
        const std::string what = "code " + std::to_string(code) + " for handle " + Hex(handle);
        if (!open_) Violation("posted after Disconnect returned: " + what);
        if (window != window_)
            Violation("posted to window " + Hex(window) + ", connected to " + Hex(window_) + ": " +
                      what);
        if (msg != hid::kNotifyMessage) Violation("posted message " + Hex(msg) + ": " + what);
        switch (code) {
            case hid::kEventPlugged:
                if (handle == 0) Violation("\"plugged\" for handle 0");
                if (!ever_.insert(handle).second) Violation("handle reused: " + what);
                live_.insert(handle);
                break;
            case hid::kEventUnplugged:
                if (live_.erase(handle) == 0)
                    Violation("\"unplugged\" without \"plugged\": " + what);
                retired_.emplace(handle, posts_);
                break;
            case hid::kEventChanged:
                if (handle != 0) Violation("\"changed\" with a handle: " + what);
                break;
            case hid::kEventRead:
                if (!live_.contains(handle)) {
                    Violation(
                        std::string("read notification ") +
                        (retired_.contains(handle) ? "after \"unplugged\"" : "before \"plugged\"") +
                        ": " + what);
                }
                if (++unanswered_[handle] > kUnansweredLimit) {
                    Violation(std::to_string(unanswered_[handle]) +
                              " read notifications waiting unanswered: " + what);
                }
                break;
            default:
                Violation("unknown notification: " + what);
        }
        queue_.push_back({code, handle});
        ++posts_;
    }

    mutable std::mutex mutex_;
    bool open_ = false;
    WindowHandle window_ = 0;
    std::set<DeviceHandle> ever_;  // every handle "plugged" was posted for
    std::set<DeviceHandle> live_;  // plugged, not yet unplugged, in this connection
    // Unplugged, or from an ended connection: when (the number of posts before it).
    std::map<DeviceHandle, std::uint64_t> retired_;
    std::uint64_t posts_ = 0;
    std::vector<Posted> queue_;
    std::map<DeviceHandle, std::int64_t> unanswered_;  // read notifications less reports read
};

struct Pushed {
    Report bytes;  // as Read hands it out: cut or padded to 8
    bool unique;   // no other push of the run has these bytes
};

Pushed Normalized(const std::vector<std::uint8_t>& report) {
    Pushed pushed{{}, report.size() >= 3};
    std::copy_n(report.begin(), std::min(report.size(), pushed.bytes.size()), pushed.bytes.begin());
    return pushed;
}

class Script {
  public:
    Script() {
        auto source = std::make_unique<hid::testing::ScriptedDeviceSource>();
        source_ = source.get();
        library_ = std::make_unique<hid::HidLibrary>(
            std::move(source), window_.Fn(), [this](const std::string& line) {
                if (line.empty() || line.find('\n') != std::string::npos) {
                    Violation("a diagnostic that is not one line: \"" + line + "\"");
                }
                ++diagnostics_;
            });
        library_->SetThreadStarter([this](hid::HidLibrary::ThreadRole, std::function<void()> body) {
            if (refuse_ > 0) {
                --refuse_;
                ++refused_;
                throw std::system_error(EAGAIN, std::generic_category(), "refused by the script");
            }
            return std::thread(std::move(body));
        });
    }

    ~Script() {
        if (connected_) Disconnect();
        library_.reset();
    }

    void Run(FuzzedDataProvider& input) {
        Connect();
        while (input.remaining_bytes() > 0) {
            Step(input);
            for (int node = 0; node < kNodes; ++node) {
                if (source_->OpenNow(kPaths[node]) > 1) Violation(kPaths[node] + " opened twice");
            }
        }
    }

  private:
    void Step(FuzzedDataProvider& input) {
        const int node = input.ConsumeIntegralInRange(0, kNodes - 1);
        switch (input.ConsumeIntegralInRange(0, 12)) {
            case 0:
                Connect();
                break;
            case 1:
                Disconnect();
                break;
            case 2:
                source_->Plug(kPaths[node], kVendorId, kFirstProductId + node);
                break;
            case 3:
                source_->Unplug(kPaths[node]);
                break;
            case 4:
                source_->SetAccess(kPaths[node], input.ConsumeBool());
                break;
            case 5:
                source_->EmitChange(kPaths[node]);
                break;
            case 6: {
                // A hidraw read gives at least one byte; 1 to 12 covers short, exact and long.
                const auto length = input.ConsumeIntegralInRange<std::size_t>(1, 12);
                // Up to a burst of more than a queue-full, so that short inputs fill queues too.
                const int count = input.ConsumeBool() ? input.ConsumeIntegralInRange(2, 100) : 1;
                for (int i = 0; i < count; ++i) Push(node, length);
                break;
            }
            case 7:
                SetReadNotify(PickHandle(input), PickFlag(input));
                break;
            case 8:
                Read(PickHandle(input), input.ConsumeBool());
                break;
            case 9:
                GetHandle(node);
                break;
            case 10:
                Pump(input.ConsumeBool());
                break;
            case 11:
                Wait(std::chrono::microseconds(input.ConsumeIntegralInRange(0, 2000)));
                break;
            case 12:
                refuse_ = 1;
                break;
        }
    }

    void Connect() {
        const bool was = connected_;
        if (!was) window_.Open(++lastWindow_);
        const int refused = refused_, diagnostics = diagnostics_;
        const bool ok = Ok(library_->Connect(lastWindow_));
        if (was) {
            if (ok) Violation("Connect succeeded while connected");
            return;
        }
        if (refused_ != refused) {
            if (ok) Violation("Connect succeeded without its monitor thread");
            if (diagnostics_ != diagnostics + 1) {
                Violation("Connect without its monitor thread printed " +
                          std::to_string(diagnostics_ - diagnostics) + " lines, not one");
            }
            window_.Close();  // it stays disconnected: nothing may be posted
            return;
        }
        if (!ok) Violation("Connect failed over a working device source");
        connected_ = true;
    }

    void Disconnect() {
        const std::int32_t result = library_->Disconnect();
        if (connected_ != Ok(result)) {
            Violation("Disconnect returned " + std::to_string(result) +
                      (connected_ ? " while connected" : " while not connected"));
        }
        window_.Close();
        connected_ = false;
        nodeOf_.clear();
        const int open = source_->LiveConnections();
        if (open != 0) Violation(std::to_string(open) + " device(s) left open after Disconnect");
    }

    void Push(int node, std::size_t length) {
        // Every report differs from the ones before in its first bytes, so that one read tells
        // which push it came from.
        ++serial_;
        std::vector<std::uint8_t> report(length);
        for (std::size_t i = 0; i < length; ++i) report[i] = (serial_ >> (8 * (i % 4))) ^ (i / 4);
        if (source_->Push(kPaths[node], report)) pushed_[node].push_back(Normalized(report));
    }

    DeviceHandle PickHandle(FuzzedDataProvider& input) {
        std::vector<DeviceHandle> handles = window_.Seen();
        for (const auto& [handle, node] : nodeOf_) handles.push_back(handle);
        // Two that can never be issued in one run.
        handles.push_back(0);
        handles.push_back(0xFFFFFFFF);
        return handles[input.ConsumeIntegralInRange<std::size_t>(0, handles.size() - 1)];
    }

    std::int32_t PickFlag(FuzzedDataProvider& input) {
        // -1 is how the program passes true.
        static constexpr std::array<std::int32_t, 7> kFlags = {0,      -1,      1,      2,
                                                               0x8000, 0x10000, 0x10001};
        return kFlags[input.ConsumeIntegralInRange<std::size_t>(0, kFlags.size() - 1)];
    }

    // What is sure to make a call on `handle` fail, judged before the call.
    bool SureToFail(DeviceHandle handle) const {
        return !connected_ || handle == 0 || handle == 0xFFFFFFFF ||
               window_.RetiredBefore(handle, window_.Mark());
    }

    void SetReadNotify(DeviceHandle handle, std::int32_t enable) {
        const bool mustFail = SureToFail(handle);
        const int refused = refused_, diagnostics = diagnostics_;
        const bool ok = Ok(library_->SetReadNotify(handle, enable));
        const std::string what = "SetReadNotify(" + Hex(handle) + ", " + Hex(enable) + ")";
        if (mustFail && ok) Violation(what + " succeeded for a handle that is gone");
        auto node = nodeOf_.find(handle);
        const bool nodeOpen = node != nodeOf_.end() && source_->OpenNow(kPaths[node->second]) != 0;
        if (refused_ != refused) {
            if (ok) Violation(what + " succeeded without its reader thread");
            if (diagnostics_ != diagnostics + 1) {
                Violation(what + " without its reader thread printed " +
                          std::to_string(diagnostics_ - diagnostics) + " lines, not one");
            }
            if (nodeOpen)
                Violation(what + " failed without its reader thread but left the node open");
        }
        if (!Ok(enable) && ok && nodeOpen) {
            Violation(what + " returned but " + kPaths[node->second] + " is still open");
        }
        // Only this thread asks for reading, so nothing changes the answer in between.
        const hid::ReadProblem problem = library_->ReadProblemOf(handle);
        if (ok && problem.kind != hid::ReadProblem::Kind::None) {
            Violation(what + " succeeded but ReadProblemOf says it is not read");
        }
        if (refused_ != refused && problem.kind != hid::ReadProblem::Kind::Failed) {
            Violation(what + " without its reader thread is not a failure in ReadProblemOf");
        }
    }

    void Read(DeviceHandle handle, bool withInfo) {
        // A device that went keeps the reports whose notifications came before its
        // "unplugged", and only those.
        const bool mustFail =
            SureToFail(handle) && !(connected_ && window_.Unanswered(handle) > 0 &&
                                    window_.RetiredBefore(handle, window_.Mark()));
        std::array<std::uint8_t, hid::kReadBufferSize> buffer;
        buffer.fill(0xEE);
        const hid::ReportInfo untouched{std::chrono::steady_clock::time_point::max(), 12345};
        hid::ReportInfo info = untouched;
        const bool ok = Ok(withInfo ? library_->ReadWithInfo(handle, buffer, info)
                                    : library_->Read(handle, buffer));
        const auto now = std::chrono::steady_clock::now();
        const std::string what = (withInfo ? "ReadWithInfo(" : "Read(") + Hex(handle) + ")";
        if (!ok) {
            if (std::any_of(buffer.begin(), buffer.end(),
                            [](std::uint8_t b) { return b != 0xEE; })) {
                Violation(what + " failed but wrote into the buffer");
            }
            if (info.arrival != untouched.arrival ||
                info.droppedBefore != untouched.droppedBefore) {
                Violation(what + " failed but wrote the report's information");
            }
            return;
        }
        window_.Answered(handle);
        if (mustFail) Violation(what + " returned a report for a handle that is gone");
        if (buffer[0] != 0) Violation(what + " left byte 0 at " + std::to_string(buffer[0]));
        if (withInfo) {
            if (info.arrival > now) Violation(what + " gave an arrival time after the call");
            auto& last = lastArrival_[handle];
            if (info.arrival < last) Violation(what + " gave an arrival time before the last one");
            last = info.arrival;
        }
        Report report;
        std::copy(buffer.begin() + 1, buffer.end(), report.begin());
        auto node = nodeOf_.find(handle);
        if (node == nodeOf_.end()) {
            // A report that only one push had tells the node; checking starts from there.
            for (int n = 0; n < kNodes && node == nodeOf_.end(); ++n) {
                if (std::any_of(pushed_[n].begin(), pushed_[n].end(),
                                [&](const Pushed& p) { return p.unique && p.bytes == report; })) {
                    node = nodeOf_.emplace(handle, n).first;
                }
            }
            if (node == nodeOf_.end()) return;
        }
        const std::vector<Pushed>& pushed = pushed_[node->second];
        std::size_t& next = nextPush_[handle];
        auto found = std::find_if(pushed.begin() + static_cast<std::ptrdiff_t>(next), pushed.end(),
                                  [&](const Pushed& p) { return p.bytes == report; });
        if (found == pushed.end()) {
            Violation(what + " returned a report that was not pushed to " + kPaths[node->second] +
                      " after the last one it returned");
        }
        // Pushed since the report read before: an upper bound on those dropped in between, as
        // long as this report is the push it looks like.
        const auto between = static_cast<std::uint64_t>(found - pushed.begin()) - next;
        if (withInfo && found->unique && info.droppedBefore > between) {
            Violation(what + " counted " + std::to_string(info.droppedBefore) +
                      " reports dropped where only " + std::to_string(between) + " were pushed");
        }
        next = static_cast<std::size_t>(found - pushed.begin()) + 1;
    }

    DeviceHandle GetHandle(int node) {
        const std::uint64_t before = window_.Mark();
        const DeviceHandle handle = library_->GetHandle(kVendorId, kFirstProductId + node);
        if (handle == 0) return 0;
        if (!connected_) Violation("GetHandle answered while not connected");
        if (window_.RetiredBefore(handle, before)) {
            Violation("GetHandle returned " + Hex(handle) + ", which was gone before the call");
        }
        nodeOf_[handle] = node;
        return handle;
    }

    // The window's message loop: a read on each read notification, as the program does; with
    // `likeTheProgram` also what the program does on "changed": look up node 0 (its board) and
    // switch its read notification on.
    void Pump(bool likeTheProgram) {
        for (const Posted& posted : window_.TakeQueue()) {
            if (posted.code == hid::kEventRead) Read(posted.handle, true);
            if (posted.code == hid::kEventChanged && likeTheProgram) {
                const DeviceHandle board = GetHandle(0);
                if (board != 0) SetReadNotify(board, -1);
            }
        }
    }

    void Wait(std::chrono::microseconds wait) {
        wait = std::min(
            wait, std::chrono::duration_cast<std::chrono::microseconds>(kWaitBudget - waited_));
        if (wait.count() <= 0) return;
        std::this_thread::sleep_for(wait);
        waited_ += wait;
    }

    hid::testing::ScriptedDeviceSource* source_ = nullptr;
    Window window_;
    std::unique_ptr<hid::HidLibrary> library_;
    bool connected_ = false;
    WindowHandle lastWindow_ = 0x100;
    std::uint32_t serial_ = 0;
    std::array<std::vector<Pushed>, kNodes> pushed_;  // what reached an open connection
    std::map<DeviceHandle, int> nodeOf_;              // from GetHandle, in this connection
    std::map<DeviceHandle, std::size_t> nextPush_;    // per handle: where its next read may start
    std::map<DeviceHandle, std::chrono::steady_clock::time_point> lastArrival_;
    std::chrono::microseconds waited_{0};
    // Thread starts still to refuse, and those refused so far. Threads are started only
    // inside Connect and SetReadNotify, while this thread waits for them.
    std::atomic<int> refuse_{0};
    std::atomic<int> refused_{0};
    std::atomic<int> diagnostics_{0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Script script;
    script.Run(input);
    return 0;
}
