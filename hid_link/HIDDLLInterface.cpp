// SPDX-License-Identifier: GPL-3.0-or-later
#include "hid_link/HIDDLLInterface.h"

#include "hid/system_hid_library.h"

namespace HIDDLLInterface {

// Couples a window to the HID library by swapping its window procedure for a hook. Library
// notifications reach the hook as window messages, which it turns into calls on Receiver before
// the saved procedure runs. This state is shared and unlocked, so one window is served at a time.
winlayer::WindowHandle HostWindow = 0;
winlayer::WindowProc PreviousWindowProc = nullptr;
acquisition::DeviceEventHandlers* Receiver = nullptr;

namespace {
hid::HidFunctions* gBoundLibrary = nullptr;
using hid::Succeeded;
}  // namespace

hid::HidFunctions& Library() {
    return gBoundLibrary ? *gBoundLibrary : hid::SystemHidLibrary();
}

void BindLibrary(hid::HidFunctions* library) {
    // Swap only while detached: HidDetach disconnects whatever Library() returns then, not what
    // HidAttach connected.
    gBoundLibrary = library;
}

bool HidAttach(winlayer::WindowHandle hostWindow) {
    HostWindow = hostWindow;
    // The system's library posts its first events during Connect; the event loop delivers them
    // after this function has installed the hook.
    const bool connected = Succeeded(Library().Connect(HostWindow));
    // Attaching twice without a detach would save the hook as its own predecessor, and it would
    // call itself endlessly.
    PreviousWindowProc = winlayer::SetWindowLongA(HostWindow, GWL_WNDPROC, &HidWindowHook);
    return connected;
}

bool HidDetach() {
    const bool disconnected = Succeeded(Library().Disconnect());
    winlayer::SetWindowLongA(HostWindow, GWL_WNDPROC, PreviousWindowProc);
    return disconnected;
}

std::int32_t HidWindowHook(winlayer::WindowHandle hWnd, std::uint32_t msg, std::int32_t wParam,
                           std::int32_t lParam) {
    if (msg == HidNotifyMessage && !Receiver && wParam == HidEventRead) {
        // The library posts a bounded number of read notifications and counts one as answered
        // only by a Read; one passed on unread would hold its place for good.
        std::uint8_t discarded[hid::kReadBufferSize];
        Library().Read(static_cast<std::uint32_t>(lParam), discarded);
    }
    if (msg == HidNotifyMessage && Receiver) {
        // Handles travel as signed values: 0x80000001 arrives as -2147483647, and the cast
        // restores it.
        const auto handle = static_cast<std::uint32_t>(lParam);
        switch (wParam) {
            case HidEventPlugged:
                Receiver->OnPlugged(handle);
                break;
            case HidEventUnplugged:
                Receiver->OnUnplugged(handle);
                break;
            case HidEventChanged:
                Receiver->OnChanged();
                break;
            case HidEventRead:
                Receiver->OnRead(handle);
                break;
            default:
                break;
        }
    }
    return winlayer::CallWindowProcA(PreviousWindowProc, hWnd, msg, wParam, lParam);
}

}  // namespace HIDDLLInterface
