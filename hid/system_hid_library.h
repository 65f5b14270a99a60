// SPDX-License-Identifier: GPL-3.0-or-later
// The program's HID library: the system's hidraw devices, notifications posted through the
// window layer. Created on first use, lives until the program ends.
#pragma once

#include "hid/hid_library.h"

namespace hid {

HidLibrary& SystemHidLibrary();

}  // namespace hid
