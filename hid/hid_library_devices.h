// SPDX-License-Identifier: GPL-3.0-or-later
// The library's table as its three files share it: a device, its queue of reports and its
// reader thread, and a request handed to the monitor. Which thread touches which field is said
// beside it (hid_library.h's mutex_ guards what they share). Only hid_library.cpp,
// hid_library_monitor.cpp and hid_library_reader.cpp include it.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <thread>

#include "hid/hid_library.h"
#include "hid/report_reader.h"

namespace hid {

struct HidLibrary::Reader {
    std::unique_ptr<DeviceConnection> connection;  // the reader thread's own until it ends
    WakeEvent wake;                                // signalled once, to stop
    std::thread thread;
    std::atomic<bool> finished{false};  // ended on its own: the device went away
};

struct HidLibrary::Device {
    struct QueuedReport {
        std::array<std::uint8_t, kReadBufferSize> bytes{};  // as Read hands them out
        ReportInfo info;
    };
    DeviceHandle handle = 0;
    DeviceInfo info;
    DeviceTimes times;  // guarded by mutex_
    // Guarded by mutex_:
    std::deque<QueuedReport> queue;
    std::size_t notesInFlight = 0;  // read notifications posted and not yet answered by a Read
    ReadProblem problem;            // why the last enable did not start reading it
    // Monitor thread only:
    std::unique_ptr<Reader> reader;
    bool openProblemReported = false;  // one diagnostic per appearance of the device
};

struct HidLibrary::Request {
    DeviceHandle handle = 0;
    bool enable = false;
    std::promise<std::int32_t> result;
};

}  // namespace hid
