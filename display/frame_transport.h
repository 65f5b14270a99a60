// SPDX-License-Identifier: GPL-3.0-or-later
// How the window's frames reach the screen, chosen before the QApplication is made.
//
// On X11 Qt puts a frame through shared memory (MIT-SHM) and, before it paints again where
// the X server may still be reading, waits for a round trip to the server. The sweep's frames
// always overlap the last one (a trace goes on from where it ended, a level bar moves about its
// value), so every frame waited: the window thread slept on the reply, Qt's X event thread and
// the X server woke for it, two writes to the server instead of one. A frame is a few narrow
// strips, a few kilobytes, so it goes over the connection instead (QT_XCB_NO_MITSHM), one write
// that nobody waits for.
#pragma once

namespace display {

// Sets QT_XCB_NO_MITSHM unless the environment has it already; other platforms ignore it.
void ChooseFrameTransport();

}  // namespace display
