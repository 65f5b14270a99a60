// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/replay_session.h"

#include "acquisition/board.h"
#include "process/messages.h"
#include "winlayer/window_layer.h"

namespace window {

// Builds a replay engine from a file and a HID library on that engine's device source, and keeps
// both for the window; the library is made second and goes first, since it reads from the engine.
std::unique_ptr<ReplaySession> ReplaySession::Open(const std::string& path,
                                                   replay::ReplayOptions options,
                                                   std::string& error) {
    auto session = std::unique_ptr<ReplaySession>(new ReplaySession);
    replay::ReplayEngine::Setup setup;
    setup.options = options;
    setup.vendorId = acquisition::kVendorId;
    setup.productId = acquisition::kProductId;
    // Holds its own copy of path, because lines may come from the replay's thread after Open has
    // returned.
    setup.tell = [path](const std::string& line) {
        // From the replay's thread.
        process::Say("replay of " + path + ": " + line);
    };
    session->engine_ = replay::ReplayEngine::Open(path, std::move(setup), error);
    if (!session->engine_) return nullptr;
    session->library_ = std::make_unique<hid::HidLibrary>(session->engine_->TakeDeviceSource(),
                                                          &winlayer::PostMessageA);
    session->path_ = path;
    session->loop_ = options.loop;
    return session;
}

// library_ is still null when the engine could not be opened.
ReplaySession::~ReplaySession() {
    if (library_) library_->Disconnect();
}

}  // namespace window
