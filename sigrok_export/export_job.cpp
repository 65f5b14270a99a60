// SPDX-License-Identifier: GPL-3.0-or-later
#include "sigrok_export/export_job.h"

#include <QMetaObject>
#include <chrono>
#include <system_error>

#include "process/thread_name.h"

namespace sigrok_export {

// Runs an export on its own thread and brings progress, plan and result back as queued calls,
// which emit the signals on this object's thread. A run goes from Start to Done, which joins the
// thread and emits Finished. The cancel flag is atomic because both threads use it; running_ and
// cancelled_ are set by Start and Done alone.
ExportJob::ExportJob(QObject* parent) : QObject(parent) {}

ExportJob::~ExportJob() {
    // Must come before the join, which would otherwise last as long as the export.
    Cancel();
    // Calls it queued and did not deliver go with this object.
    if (thread_.joinable()) thread_.join();
}

bool ExportJob::Start(ExportRequest request, QString* why) {
    if (running_) {
        *why = tr("an export is still running");
        return false;
    }
    // Assigning to a std::thread that is still joinable would end the program.
    if (thread_.joinable()) thread_.join();
    cancel_ = false;
    cancelled_ = false;
    request.cancel = &cancel_;
    auto last = std::chrono::steady_clock::time_point{};
    request.progress = [this, last](double share) mutable {
        const auto now = std::chrono::steady_clock::now();
        // The final 1.0 passes whatever the time, so the display reaches its end.
        if (now - last < std::chrono::milliseconds(100) && share < 1.0) return;
        last = now;
        QMetaObject::invokeMethod(
            this, [this, share] { emit Progress(share); }, Qt::QueuedConnection);
    };
    request.planned = [this](const std::string& line) {
        QMetaObject::invokeMethod(
            this, [this, text = QString::fromStdString(line)] { emit Planned(text); },
            Qt::QueuedConnection);
    };
    try {
        thread_ = std::thread([this, request] {
            process::NameThisThread("export");
            const ExportResult result = ExportRecording(request);
            QMetaObject::invokeMethod(
                this, [this, request, result] { Done(request, result); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error& error) {
        *why =
            tr("no thread could be started for it: %1").arg(QString::fromLocal8Bit(error.what()));
        return false;
    }
    // Done cannot have run yet: it is queued to this object's event loop.
    running_ = true;
    return true;
}

void ExportJob::Cancel() {
    cancel_ = true;
}

void ExportJob::Done(const ExportRequest& request, const ExportResult& result) {
    if (thread_.joinable()) thread_.join();
    // Cleared before Finished is emitted, so that a slot can start the next run.
    running_ = false;
    QStringList summary;
    QString error = QString::fromStdString(result.error);
    if (result.error.empty()) {
        for (const std::string& line : SummaryLines(request, result))
            summary << QString::fromStdString(line);
    } else if (!result.files.empty() && !result.cancelled) {
        // As the command says it: a later file failed, the ones before it can be used.
        const auto count = result.files.size();
        error = QString::fromStdString(WholeBefore(result.error, count));
    }
    cancelled_ = result.cancelled;
    emit Finished(summary, error);
}

}  // namespace sigrok_export
