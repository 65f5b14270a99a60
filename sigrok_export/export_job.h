// SPDX-License-Identifier: GPL-3.0-or-later
// An export run for the window ("Export recording…"): ExportRecording on a thread of its own,
// so that a long recording never holds up the GUI thread. What the thread learns reaches the
// window only as queued signals: the share done (at most ten times a second) and the result.
#pragma once

#include <QObject>
#include <atomic>
#include <thread>

#include "sigrok_export/export_recording.h"

namespace sigrok_export {

class ExportJob final : public QObject {
    Q_OBJECT
  public:
    explicit ExportJob(QObject* parent = nullptr);
    ~ExportJob() override;  // cancels a run and waits for its thread

    // Starts exporting; false (and nothing started) while a run is going or when no thread
    // can be had, with the reason in `why`.
    bool Start(ExportRequest request, QString* why);
    // Asks the run to stop; Finished follows, with "cancelled" (in the user's language) as its
    // error's reason, and Cancelled() true if the run did stop for it.
    void Cancel();
    bool Cancelled() const { return cancelled_; }
    bool Running() const { return running_; }

  signals:
    void Progress(double share);
    // What the run will write, before it writes (PlanLine).
    void Planned(const QString& line);
    // The run has ended (its thread joined); `summary` is SummaryLines when it wrote every
    // file, else empty, and `error` says why not (and how many files before it are whole).
    void Finished(const QStringList& summary, const QString& error);

  private:
    void Done(const ExportRequest& request, const ExportResult& result);

    std::thread thread_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
    bool cancelled_ = false;  // the run last finished stopped because it was asked to
};

}  // namespace sigrok_export
