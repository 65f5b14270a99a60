// SPDX-License-Identifier: GPL-3.0-or-later
#include "system_hid_library.h"

#include "hid_library.h"
#include "hidraw_device_source.h"
#include "window_layer.h"

namespace hid {

// Builds one library over hidraw, posting through win::PostMessageA; if threads race on the first
// call, one constructs it.
HidLibrary& SystemHidLibrary() {
    static HidLibrary library(std::make_unique<HidrawDeviceSource>(), &win::PostMessageA);
    return library;
}

}  // namespace hid
