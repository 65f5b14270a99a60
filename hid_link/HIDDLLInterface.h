// SPDX-License-Identifier: GPL-3.0-or-later
// The link between a program's window and the HID library: connects the library to the window,
// hooks the window's procedure and routes the library's notifications to the device handlers
// (the window's, or the logger's, which has a window handle and no window).
//
// HIDDLLInterface, HostWindow and the handlers' names (OnPlugged, OnUnplugged, OnChanged,
// OnRead) are the ones the window's code used when the program ran on Windows with the board
// maker's library, and are kept as they were, here and in display/ and winlayer/ only; Library,
// BindLibrary and Receiver are this program's own.
//
// Threads: the thread of the event loop the window belongs to (the GUI thread, or the logger's
// one thread), which is where the library's posts arrive. A failed attach leaves the library
// disconnected and the hook in place, so HidDetach is still the way back; a failed detach still
// puts the earlier procedure back.
#pragma once

#include <cstdint>

#include "acquisition/device_handlers.h"
#include "hid/hid_functions.h"
#include "winlayer/window_layer.h"

namespace HIDDLLInterface {

inline constexpr std::uint32_t HidNotifyMessage = hid::kNotifyMessage;  // WM_APP + 200
inline constexpr std::int32_t HidEventPlugged = hid::kEventPlugged;
inline constexpr std::int32_t HidEventUnplugged = hid::kEventUnplugged;
inline constexpr std::int32_t HidEventChanged = hid::kEventChanged;
inline constexpr std::int32_t HidEventRead = hid::kEventRead;
using winlayer::GWL_WNDPROC;

// Written by HidAttach.
extern winlayer::WindowHandle HostWindow;
extern winlayer::WindowProc PreviousWindowProc;

// The handlers the hook hands the library's notifications to: the main window's in the window,
// the logger's in the logger. Set by their owner while it exists; null: none (see the hook).
extern acquisition::DeviceEventHandlers* Receiver;

// The library the program calls: the system's HID library unless another one is bound.
hid::HidFunctions& Library();
void BindLibrary(hid::HidFunctions* library);  // nullptr goes back to the system's

// Connects the library to `hostWindow`, then installs the hook. Returns Connect's result.
bool HidAttach(winlayer::WindowHandle hostWindow);
// Disconnects the library, then puts the earlier window procedure back. Returns Disconnect's
// result.
bool HidDetach();

// The hook: dispatches HidNotifyMessage to the handlers, then passes every message on to the
// previous procedure and returns its result. A read notification that comes while no
// Receiver is set is answered with a Read whose report is discarded (see hid_library.h).
std::int32_t HidWindowHook(winlayer::WindowHandle hWnd, std::uint32_t msg, std::int32_t wParam,
                           std::int32_t lParam);

}  // namespace HIDDLLInterface
