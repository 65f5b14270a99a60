// SPDX-License-Identifier: GPL-3.0-or-later
// "Save view as CSV": the reports on view, in the recording's format, written by a record
// writer on a thread of its own. Called on the GUI thread. A file that cannot be opened is
// refused at once with its reason; a regular file is written beside its name and put in its
// place only when whole, so that a failure (or the window's end cutting it short) leaves the
// file there as it was; a FIFO, a device or a link is written as it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "history/history_csv.h"
#include "lookback/held_view.h"
#include "process/messages.h"
#include "recording/record_file.h"
#include "recording/recorder.h"

namespace lookback {

namespace {

// A saved view is written at once, so the recording's 3 s for a FIFO reader that takes nothing
// more would run from the save on and cut a long view short for a reader that is merely slow.
// It gets until the next save or the window's end instead, whose wait for it is bounded.
constexpr std::chrono::hours kSaveDrainLimit{24 * 365};

// Where a view for the regular file (or free name) `name` is written until it is whole: a new
// file beside it, so that the file there stays as it was if the save fails or the window's end
// cuts it short (that one is then left beside it). -1 for a FIFO, a device or a link, which
// are written as they are, or where the folder takes no new file.
int OpenBeside(const std::string& name, std::string& written) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT) return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        written = name + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        const int fd =
            ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

QString HeldView::SaveViewTo(const QString& path) {
    FinishSaving();
    const ViewSpan span = moved_ ? span_ : SweepSpan();
    // A replay's view keeps the file's times, as a recording of the replay does.
    const bool ofReplay = replayTimes_ && replayTimes_->fileMicros &&
                          replayTimes_->fileMicros(span.LeftMicros()).has_value();
    std::vector<recording::Entry> entries =
        history::SpanEntries(*history_, span.LeftMicros(), span.rightMicros,
                             ofReplay ? replayTimes_->fileMicros : history::FileTimeFn{});
    const std::string name = path.toLocal8Bit().toStdString();
    recording::RecordWriter::Options options;
    recording::OpenedFile file;
    std::string beside;
    file.fd = OpenBeside(name, beside);
    if (file.fd >= 0) {
        options.renameFrom = beside;
        options.renameTo = name;
        options.replaceWhenWhole = true;
    } else {
        file = recording::OpenRecordFile(name, true);
        if (file.fd < 0) return QString::fromStdString(file.error);
    }
    const QDateTime start = WallAt(span.LeftMicros());
    options.capacity = entries.size() + 1;
    savingTo_ = path;
    recording::RecordingHeader header = ofReplay
                                            ? recording::HeaderOfReplay(replayTimes_->file, start)
                                            : recording::HeaderStartedAt(start);
    header.notes = calibration::CommentTexts(channels_);  // as a recording notes them
    std::string error;
    saver_ = recording::RecordWriter::Start(
        file.fd, recording::FormatHeader(header),
        [path](const std::string& reason) {
            // On the writer's thread; one line, as for a picture that cannot be saved.
            if (!reason.empty()) {
                process::Say(qPrintable(tr("cannot save the view to %1: %2")
                                            .arg(path, QString::fromStdString(reason))));
            }
        },
        options, error);
    if (!saver_) {
        if (!beside.empty() && options.replaceWhenWhole) {
            ::unlink(beside.c_str());
        } else {
            recording::RemoveUnwritten(name, file);
        }
        return QString::fromStdString(error);
    }
    for (const recording::Entry& entry : entries) saver_->Add(entry);
    saver_->RequestStop(kSaveDrainLimit);
    return QString();
}

QString HeldView::FinishSaving() {
    if (!saver_) return QString();
    saver_->Finish();
    const QString reason = QString::fromStdString(saver_->FinalReason());
    // Its own line comes from the writer's thread, except for a writer left behind.
    if (saver_->LeftBehind()) {
        process::Say(qPrintable(tr("cannot save the view to %1: %2").arg(savingTo_, reason)));
    }
    saver_.reset();
    return reason;
}

}  // namespace lookback
