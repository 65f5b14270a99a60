// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/full_load_probes.h"

#include "bench/bench_support.h"

namespace full_load {

// Passes each window message on through gHook, then stamps the first time a report's sequence
// number shows in the form's levels; gHook must be set before any message arrives, gTrace and
// gForm before a read notification.
Trace* gTrace = nullptr;
MainForm* gForm = nullptr;
winlayer::WindowProc gHook = nullptr;

std::int32_t MeasuringProc(winlayer::WindowHandle hWnd, std::uint32_t msg, std::int32_t wParam,
                           std::int32_t lParam) {
    const std::int32_t result = winlayer::CallWindowProcA(gHook, hWnd, msg, wParam, lParam);
    if (msg == hid::kNotifyMessage && wParam == hid::kEventRead) {
        const std::int64_t now = bench::NowNs();
        Trace& t = *gTrace;
        const std::uint32_t seq = SequenceOf(gForm->ChannelLevel);
        // Zero means not yet stamped, so the first delivery time stands: a second read still
        // showing 7 is counted below, as are sequence 0 and numbers past the end.
        if (seq < t.deliveredNs.size() && seq != 0 && t.deliveredNs[seq] == 0) {
            t.deliveredNs[seq] = now;
        } else {
            ++t.counts.readsWithoutNewLevels;
        }
    }
    return result;
}

}  // namespace full_load
