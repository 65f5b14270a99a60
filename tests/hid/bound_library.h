// SPDX-License-Identifier: GPL-3.0-or-later
// Binds a library for HidAttach and HidDetach, from before a window exists until after it is
// gone; for the tests of the window and what lies on it (they link pelidron::hid_link).
#pragma once

#include "hid_link/HIDDLLInterface.h"

namespace hid::testing {

struct BoundLibrary {
    explicit BoundLibrary(hid::HidFunctions& library) { HIDDLLInterface::BindLibrary(&library); }
    ~BoundLibrary() { HIDDLLInterface::BindLibrary(nullptr); }
    BoundLibrary(const BoundLibrary&) = delete;
    BoundLibrary& operator=(const BoundLibrary&) = delete;
};

}  // namespace hid::testing
