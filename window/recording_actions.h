// SPDX-License-Identifier: GPL-3.0-or-later
// Recording, joined to the window: "Record…" and "Stop recording" on the menu, Ctrl+R, and
// --record's file at start. The recording takes every report the handlers read (first of the
// host's observers), notes the window's calibration and the replayed file in its head, and ends
// with the window's Unload, so closing the window (or a signal that closes it) leaves the file
// complete.
//
// Called on the GUI thread (the recorder's writer thread is its own). A file that cannot be
// opened or written stops only the recording (the rows before are kept): the notice says why,
// one line on stderr too, and the window reads on.
#pragma once

#include <QObject>
#include <QString>

#include "recording/recorder.h"

namespace window {

class WindowHost;

class RecordingActions final : public QObject {
    Q_OBJECT
  public:
    explicit RecordingActions(WindowHost& host);
    ~RecordingActions() override;  // the recording ends, everything written

    // Starts recording into an opened file (--record); `path` names it in messages. False when
    // it could not start (the notice and a line on stderr say why; `fd` is closed then).
    bool StartRecording(int fd, const QString& path);

    void Record();           // "Record…": asks for a file, then records into it
    void StopRecording();    // "Stop recording"
    void ToggleRecording();  // Ctrl+R

    recording::Recorder& Recorder() { return recorder_; }

  private:
    void RecordingStopped(const QString& reason);

    WindowHost& host_;
    recording::Recorder recorder_;
};

}  // namespace window
