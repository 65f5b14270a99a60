// SPDX-License-Identifier: GPL-3.0-or-later
// A reader thread of the library ("pel-hid-reader"), one per device being read: it waits for
// the device's reports and for its stop, stamps each report as read() returns, and queues it
// with a notification (within the bounds hid_library.h states) or hands it to the consumer.
// A read that fails or a device that goes ends the thread; the device's queue keeps what it
// read, and the monitor then finds the device gone or the reader finished.
#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>

#include "hid/hid_library.h"
#include "hid/hid_library_devices.h"
#include "process/thread_name.h"

namespace hid {

void HidLibrary::ReaderMain(Reader& reader, DeviceHandle handle) {
    process::NameThisThread("hid-reader");
    // hidraw cuts a report to the buffer it is read into; 64 bytes is a full-speed report.
    std::array<std::uint8_t, 64> buffer;
    const bool carriesId = reader.connection->ReportsCarryId();
    for (;;) {
        std::size_t length = 0;
        if (WaitForReport(reader.connection->Descriptor(), reader.wake.Descriptor(), buffer,
                          length) != ReadOutcome::Report) {
            break;
        }
        // Stamped as read() returns, before the lock, so waiting for the GUI thread's Read adds
        // nothing to it.
        const auto arrival = std::chrono::steady_clock::now();
        const std::optional<DeviceConnection::SourceTime> sourceTime =
            reader.connection->TimeOf({buffer.data(), length});
        ReportInfo info(arrival, reader.connection->MissingBefore({buffer.data(), length}, length));
        if (sourceTime) {
            info.sourceMicros = sourceTime->micros;
            info.jumpBefore = sourceTime->jumpBefore;
        }
        // Without report IDs the report is bytes 1 to 8 and byte 0 stays 0.
        const std::size_t first = carriesId ? 0 : 1;
        if (connectedConsumer_) {
            // No queue and no lock: the reader itself is the road (SetReportConsumer).
            std::array<std::uint8_t, kReadBufferSize> report{};
            std::copy_n(buffer.begin(), std::min(length, report.size() - first),
                        report.begin() + static_cast<std::ptrdiff_t>(first));
            connectedConsumer_(handle, report, info);
            continue;
        }
        bool notify = false;
        {
            std::lock_guard lock(mutex_);
            auto it = devices_.find(handle);
            if (it == devices_.end()) break;
            Device& device = *it->second;
            auto& queue = device.queue;
            if (queue.size() >= kQueueLimit) {  // drop the oldest, never block
                // Its gap, and a jump of the source's clock before it, move to the report after
                // it (the new one if it was alone): from the dropped one's start to where the
                // next one's own jump, if any, lands.
                const ReportInfo dropped = queue.front().info;
                queue.pop_front();
                ReportInfo& after = queue.empty() ? info : queue.front().info;
                after.droppedBefore += dropped.droppedBefore + 1;
                if (dropped.jumpBefore) {
                    after.jumpBefore = SourceJump{
                        dropped.jumpBefore->from,
                        after.jumpBefore ? after.jumpBefore->to : dropped.jumpBefore->to};
                }
            }
            auto& slot = queue.emplace_back();  // zeros: a short report is padded, a long one cut
            std::copy_n(buffer.begin(), std::min(length, slot.bytes.size() - first),
                        slot.bytes.begin() + static_cast<std::ptrdiff_t>(first));
            slot.info = info;
            if (device.notesInFlight < kQueueLimit) {
                ++device.notesInFlight;
                notify = true;
            }
        }
        if (notify && !Post(kEventRead, handle)) {
            // Not delivered, so never answered: it must not hold a place.
            std::lock_guard lock(mutex_);
            auto it = devices_.find(handle);
            if (it != devices_.end() && it->second->notesInFlight > 0) --it->second->notesInFlight;
        }
    }
    reader.connection.reset();  // closes a device that is gone at once
    reader.finished = true;
}

}  // namespace hid
