// SPDX-License-Identifier: GPL-3.0-or-later
#include "hid/system_hid_library.h"

#include "hid/hid_library.h"
#include "hid/hidraw_device_source.h"
#include "winlayer/window_layer.h"

namespace hid {

// The local static is built once even if first calls race; its destructor calls Disconnect at
// program exit.
HidLibrary& SystemHidLibrary() {
    static HidLibrary library(std::make_unique<HidrawDeviceSource>(), &winlayer::PostMessageA);
    return library;
}

}  // namespace hid
