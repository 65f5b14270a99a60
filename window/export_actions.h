// SPDX-License-Identifier: GPL-3.0-or-later
// "Export recording…" on the window's menu: asks for a recording and a sigrok session file,
// exports it on the export's own thread (sigrok_export::ExportJob) with a progress dialog that
// can cancel it, and says what was written in a message box and on stderr.
//
// Called on the GUI thread. A failed export says why (message box, stderr); a cancelled one
// keeps the session files finished before it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "sigrok_export/export_job.h"

class QProgressDialog;

namespace window {

class WindowHost;

class ExportActions final : public QObject {
    Q_OBJECT
  public:
    explicit ExportActions(WindowHost& host);

    void ExportRecording();  // "Export recording…"
    // "Export the view as sigrok session…" (a recording on view, window/recording_view.h):
    // asks for the session file, then exports the rows of `input` from and up to the two times
    // of the file (µs).
    void ExportStretch(const QString& input, std::int64_t fromMicros, std::int64_t toMicros);

    // The most samples it writes; 0: the export's own bound (tests make it small).
    std::uint64_t ExportMaxSamples = 0;

    // The export started by "Export recording…"; its Finished follows each run.
    sigrok_export::ExportJob& Exporter() { return exporter_; }

  private:
    void Start(const QString& input, std::optional<std::int64_t> fromMicros,
               std::optional<std::int64_t> toMicros);
    void ExportFinished(const QStringList& summary, const QString& error);

    WindowHost& host_;
    sigrok_export::ExportJob exporter_;
    QProgressDialog* progress_ = nullptr;  // while an export runs
    bool cancelled_ = false;               // by the dialog's Cancel
};

}  // namespace window
