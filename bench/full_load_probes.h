// SPDX-License-Identifier: GPL-3.0-or-later
// full_load's probes: the trace of each report (pushed, read by the library's reader, in
// ChannelLevel, sampled by a tick), the library that notes the reader's time stamps, the window
// procedure over the HID hook that notes which report the levels hold, and the paint counter.
// The trace is written by the feeder thread (pushedNs) and the GUI thread (the rest); a report
// whose sequence number is past the trace's end is left out of it.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "acquisition/device_handlers.h"
#include "bench/tick_account.h"
#include "display/MainForm.h"
#include "hid/hid_functions.h"
#include "winlayer/window_layer.h"

namespace full_load {

// The sequence number bytes 1 to 3 of a report carry, as the window's levels hold them.
inline std::uint32_t SequenceOf(const acquisition::ChannelLevels& levels) {
    return levels[1] | (std::uint32_t{levels[2]} << 8) | (std::uint32_t{levels[3]} << 16);
}

// What the measuring parts share. Indexed by sequence number; written by the feeder
// (pushedNs) and the GUI thread (the rest).
struct Trace {
    Trace(std::size_t capacity, std::size_t tickCapacity)
        : pushedNs(capacity), readNs(capacity, 0), deliveredNs(capacity, 0), sampled(capacity, 0) {
        ticks.reserve(tickCapacity);
    }
    std::vector<std::atomic<std::int64_t>> pushedNs;
    std::vector<std::int64_t> readNs;  // the library's reader read it (its arrival stamp)
    std::vector<std::int64_t> deliveredNs;
    std::vector<bench::TickSeen> ticks;  // every tick the probe saw
    std::vector<std::uint8_t> sampled;   // ticks that read the report's levels (saturates)
    std::uint32_t lastSampled = 0;

    // What the probes count as they go; a span's figures are the difference of two readings.
    struct Counts {
        std::int64_t readsWithoutNewLevels = 0;
        std::int64_t ticks = 0;
        std::array<std::int64_t, 4> newReportsPerTick{};  // 0, 1, 2, 3 or more since the last
        Counts operator-(const Counts& start) const {
            Counts span = *this;
            span.readsWithoutNewLevels -= start.readsWithoutNewLevels;
            span.ticks -= start.ticks;
            for (std::size_t k = 0; k < span.newReportsPerTick.size(); ++k) {
                span.newReportsPerTick[k] -= start.newReportsPerTick[k];
            }
            return span;
        }
    };
    Counts counts;
    Counts Now() const { return counts; }
};

extern Trace* gTrace;

// Stands between the window and the library to note when the library's reader read each
// report (the time stamp it hands to the window with it).
class TimedLibrary final : public hid::HidFunctions {
  public:
    explicit TimedLibrary(hid::HidFunctions& library) : library_(library) {}
    std::int32_t Connect(hid::WindowHandle window) override { return library_.Connect(window); }
    std::int32_t Disconnect() override { return library_.Disconnect(); }
    hid::DeviceHandle GetHandle(std::int32_t vendorId, std::int32_t productId) override {
        return library_.GetHandle(vendorId, productId);
    }
    std::int32_t SetReadNotify(hid::DeviceHandle handle, std::int32_t enable) override {
        return library_.SetReadNotify(handle, enable);
    }
    std::int32_t Read(hid::DeviceHandle handle, hid::ReadBuffer buffer) override {
        return library_.Read(handle, buffer);
    }
    std::int32_t ReadWithInfo(hid::DeviceHandle handle, hid::ReadBuffer buffer,
                              hid::ReportInfo& info) override {
        const std::int32_t result = library_.ReadWithInfo(handle, buffer, info);
        if (hid::Succeeded(result) && gTrace) {
            const std::uint32_t seq =
                buffer[1] | (std::uint32_t{buffer[2]} << 8) | (std::uint32_t{buffer[3]} << 16);
            // steady_clock is CLOCK_MONOTONIC here, the clock of every other time stamp.
            if (seq < gTrace->readNs.size()) {
                gTrace->readNs[seq] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          info.arrival.time_since_epoch())
                                          .count();
            }
        }
        return result;
    }

  private:
    hid::HidFunctions& library_;
};
extern MainForm* gForm;
extern winlayer::WindowProc gHook;

// Sits over the HID hook: runs it (and so OnRead), then notes which report the levels hold.
std::int32_t MeasuringProc(winlayer::WindowHandle hWnd, std::uint32_t msg, std::int32_t wParam,
                           std::int32_t lParam);

class PaintCounter final : public QObject {
  public:
    std::int64_t updateRequests = 0;  // repaint passes of the window
    std::int64_t formPaints = 0;
    std::int64_t barPaints = 0;
    // The pixels of the window's paint events' regions; those it painted itself are counted by
    // its repaint scheduler.
    std::int64_t formPaintedPx = 0;
    QObject* form = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) ++updateRequests;
        if (event->type() == QEvent::Paint) {
            ++(watched == form ? formPaints : barPaints);
            if (watched == form) {
                for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) {
                    formPaintedPx += std::int64_t{r.width()} * r.height();
                }
            }
        }
        return false;
    }
};

}  // namespace full_load
