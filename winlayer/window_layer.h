// SPDX-License-Identifier: GPL-3.0-or-later
// A small window layer: every top-level window gets a 32-bit handle with a replaceable
// window procedure, and any thread may post a message to a handle.
//
// Threads: SetWindowLongA, CallWindowProcA and AttachWindowHandle belong to the GUI thread.
// PostMessageA may be called from any thread. Messages are delivered on the GUI thread, in the
// order they were posted, through the procedure that is installed at the moment of delivery.
// Nothing fails loudly: a call on an unknown handle changes nothing and says so by its result.
//
// The names here (SetWindowLongA, CallWindowProcA, PostMessageA, GWL_WNDPROC, ...) are the ones
// the window's original code called on its platform, kept here and in display/ and hid_link/
// only, so that the code above reads as it did; everything else is named in this program's own
// style.
#pragma once

#include <cstdint>

class QObject;

namespace winlayer {

using WindowHandle = std::uint32_t;

// A window procedure: handle, message number and the two 32-bit parameters; returns the
// message result.
using WindowProc = std::int32_t (*)(WindowHandle hWnd, std::uint32_t msg, std::int32_t wParam,
                                    std::int32_t lParam);

// Index of the window-procedure slot.
inline constexpr std::int32_t GWL_WNDPROC = -4;

// The procedure every window starts with: it handles nothing and returns 0.
std::int32_t DefWindowProcA(WindowHandle hWnd, std::uint32_t msg, std::int32_t wParam,
                            std::int32_t lParam);

// Gives `window` a new handle (never 0, never reused while the program runs) with
// DefWindowProcA as its procedure. Messages for the handle are delivered to a small helper
// object parented to `window`; the handle dies with `window`.
WindowHandle AttachWindowHandle(QObject* window);

// Installs `proc` as the procedure of `hWnd` when `index` is GWL_WNDPROC and returns the
// procedure it replaced. An unknown handle, another index or a null procedure changes
// nothing and returns nullptr.
WindowProc SetWindowLongA(WindowHandle hWnd, std::int32_t index, WindowProc proc);

// The procedure installed for `hWnd` when `index` is GWL_WNDPROC; nullptr otherwise.
WindowProc GetWindowLongA(WindowHandle hWnd, std::int32_t index);

// Calls `proc`; a null procedure returns 0.
std::int32_t CallWindowProcA(WindowProc proc, WindowHandle hWnd, std::uint32_t msg,
                             std::int32_t wParam, std::int32_t lParam);

// Queues a message for `hWnd`, from any thread; never blocks on the GUI thread. Returns false
// and does nothing when the handle's window is gone (or never existed).
bool PostMessageA(WindowHandle hWnd, std::uint32_t msg, std::int32_t wParam, std::int32_t lParam);

}  // namespace winlayer
