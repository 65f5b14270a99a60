// SPDX-License-Identifier: GPL-3.0-or-later
#include "winlayer/window_layer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <map>
#include <mutex>

namespace winlayer {
namespace {

// One event type carries every window message; the message number travels in the event.
const QEvent::Type kWindowMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class WindowMessage final : public QEvent {
  public:
    WindowMessage(std::uint32_t msg, std::int32_t wParam, std::int32_t lParam)
        : QEvent(kWindowMessageEvent), msg_(msg), wParam_(wParam), lParam_(lParam) {}
    std::uint32_t msg_;
    std::int32_t wParam_;
    std::int32_t lParam_;
};

class MessageTarget;

struct WindowSlot {
    MessageTarget* target = nullptr;
    WindowProc proc = &DefWindowProcA;
};

// The table is read by posting threads, so every access holds the lock. A slot is removed in
// the target's destructor under the same lock, so a post never reaches a dead object; Qt drops
// the events still queued for an object when it is destroyed.
std::mutex gTableMutex;
std::map<WindowHandle, WindowSlot> gTable;
WindowHandle gLastHandle = 0;

class MessageTarget final : public QObject {
  public:
    MessageTarget(QObject* window, WindowHandle handle) : QObject(window), handle_(handle) {}
    ~MessageTarget() override {
        std::lock_guard lock(gTableMutex);
        gTable.erase(handle_);
    }

    bool event(QEvent* e) override {
        if (e->type() != kWindowMessageEvent) return QObject::event(e);
        auto* m = static_cast<WindowMessage*>(e);
        WindowProc proc = nullptr;
        {
            std::lock_guard lock(gTableMutex);
            auto it = gTable.find(handle_);
            if (it == gTable.end()) return true;
            proc = it->second.proc;
        }
        proc(handle_, m->msg_, m->wParam_, m->lParam_);
        return true;
    }

  private:
    WindowHandle handle_;
};

}  // namespace

std::int32_t DefWindowProcA(WindowHandle, std::uint32_t, std::int32_t, std::int32_t) {
    return 0;
}

WindowHandle AttachWindowHandle(QObject* window) {
    std::lock_guard lock(gTableMutex);
    const WindowHandle handle = ++gLastHandle;
    // The target's constructor does not touch the table, so creating it under the lock is safe.
    gTable[handle].target = new MessageTarget(window, handle);
    return handle;
}

WindowProc SetWindowLongA(WindowHandle hWnd, std::int32_t index, WindowProc proc) {
    if (index != GWL_WNDPROC || proc == nullptr) return nullptr;
    std::lock_guard lock(gTableMutex);
    auto it = gTable.find(hWnd);
    if (it == gTable.end()) return nullptr;
    WindowProc previous = it->second.proc;
    it->second.proc = proc;
    return previous;
}

WindowProc GetWindowLongA(WindowHandle hWnd, std::int32_t index) {
    if (index != GWL_WNDPROC) return nullptr;
    std::lock_guard lock(gTableMutex);
    auto it = gTable.find(hWnd);
    return it == gTable.end() ? nullptr : it->second.proc;
}

std::int32_t CallWindowProcA(WindowProc proc, WindowHandle hWnd, std::uint32_t msg,
                             std::int32_t wParam, std::int32_t lParam) {
    return proc ? proc(hWnd, msg, wParam, lParam) : 0;
}

bool PostMessageA(WindowHandle hWnd, std::uint32_t msg, std::int32_t wParam, std::int32_t lParam) {
    std::lock_guard lock(gTableMutex);
    auto it = gTable.find(hWnd);
    if (it == gTable.end()) return false;
    // postEvent is thread-safe and takes ownership; events to one receiver keep their order.
    QCoreApplication::postEvent(it->second.target, new WindowMessage(msg, wParam, lParam));
    return true;
}

}  // namespace winlayer
