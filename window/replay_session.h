// SPDX-License-Identifier: GPL-3.0-or-later
// A replay and the HID library that reads its board, as the window (ReplayWindow, --replay)
// puts it in place of the system's boards. The library goes first, then the replay.
//
// Opened on the GUI thread, or before Qt starts (--replay); the replay's threads start when it
// is opened and wait for the window to connect. A file that cannot be replayed opens nothing.
#pragma once

#include <memory>
#include <string>

#include "hid/hid_library.h"
#include "replay/replay_engine.h"

namespace window {

class ReplaySession {
  public:
    // Opens `path` for replay (vendor and product ids of the board). Null when it cannot be
    // replayed; `error` then says why in a few words.
    static std::unique_ptr<ReplaySession> Open(const std::string& path,
                                               replay::ReplayOptions options, std::string& error);
    ~ReplaySession();

    hid::HidLibrary& Library() { return *library_; }
    replay::ReplayEngine& Engine() { return *engine_; }
    const std::string& Path() const { return path_; }
    bool Loop() const { return loop_; }

  private:
    std::unique_ptr<replay::ReplayEngine> engine_;
    std::unique_ptr<hid::HidLibrary> library_;
    std::string path_;
    bool loop_ = false;
};

}  // namespace window
