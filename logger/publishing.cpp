// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/publishing.h"

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <ctime>

#include "calibration/channel_settings.h"
#include "fleet/credentials.h"
#include "fleet/fleet_format.h"
#include "process/messages.h"
#include "recording/recorder.h"

namespace logger {

namespace {

// Prepares and feeds the publisher behind --publish. AttachedBoardId, StartedNanos and Description
// work out the board's identity, a replay's time origin and the descriptive text, which Start
// takes as arguments. Start adds the host name and credentials, notes the offset between the
// clocks and starts the publisher. After that OnEntry gives each entry a number and an origin in
// nanoseconds and hands it on; it needs the publisher_ that Start made.
std::int64_t Nanos(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string HostName() {
    char name[256] = {};
    // One byte less than the array is offered, so the last zero stays even where gethostname cuts
    // a long name without ending it.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "localhost";
    return name;
}

}  // namespace

std::string AttachedBoardId(const std::string& sysfs) {
    const QDir folder(QString::fromStdString(sysfs + "/class/hidraw"));
    // Nodes are tried in name order and the first that matches is returned, so with two such
    // boards attached the result does not depend on the folder's own order.
    for (const QString& node : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile uevent(folder.filePath(node + QStringLiteral("/device/uevent")));
        if (!uevent.open(QIODevice::ReadOnly)) continue;
        QByteArray unique, physical;
        bool ours = false;
        for (const QByteArray& line : uevent.read(8192).split('\n')) {
            // The value is bus:vendor:product in hex, as in HID_ID=0003:00001784:000007D8. Only
            // the end is compared, so the bus does not matter, and toUpper makes the digits' case
            // irrelevant.
            if (line.startsWith("HID_ID=")) ours = line.toUpper().endsWith(":00001784:000007D8");
            if (line.startsWith("HID_UNIQ=")) unique = line.mid(9);
            if (line.startsWith("HID_PHYS=")) physical = line.mid(9);
        }
        // Tested after the whole text is read, so the order of the three lines does not matter.
        if (!ours) continue;
        // The physical path names the interface too (usb-0000:00:14.0-2/input0): the port is
        // what stays when the board comes back.
        if (const qsizetype slash = physical.lastIndexOf('/'); slash > 0) physical.truncate(slash);
        return fleet::BoardId(unique.toStdString(), physical.toStdString());
    }
    return {};
}

std::int64_t StartedNanos(const std::string& startedAt) {
    const QDateTime time =
        QDateTime::fromString(QString::fromStdString(startedAt), Qt::ISODateWithMs);
    // Milliseconds to nanoseconds: 1500 ms after the epoch gives 1500000000. Text without a zone
    // is read as local time; empty or unreadable text gives 0.
    return time.isValid() ? time.toMSecsSinceEpoch() * 1000000 : 0;
}

std::string Description(const std::optional<recording::ReplayedFile>& replayed) {
    const QDateTime now = QDateTime::currentDateTime();
    recording::RecordingHeader head =
        replayed ? recording::HeaderOfReplay(*replayed, now) : recording::HeaderStartedAt(now);
    // Set for a replay too, from the settings as they are now, in place of any notes the header
    // came with.
    head.notes = calibration::CommentTexts(
        calibration::LoadSettings(calibration::DefaultSettingsPath()).channels);
    std::string text = recording::FormatHeader(head);
    // The column header is the file's, not the payload's.
    if (const std::size_t columns = text.find(recording::kColumnHeader);
        columns != std::string::npos)
        text.erase(columns);
    return text;
}

std::unique_ptr<Publishing> Publishing::Start(const LoggerOptions::Publish& options,
                                              const std::string& board, std::int64_t replayOrigin,
                                              const std::string& description, std::string& error) {
    fleet::PublisherOptions settings;
    settings.url = options.url;
    settings.host = HostName();
    settings.board = board;
    settings.caFile = options.caFile;
    settings.certFile = options.certFile;
    settings.keyFile = options.keyFile;
    settings.interval = std::chrono::milliseconds(options.intervalMillis);
    settings.bound = options.bound;
    std::string credentials = options.credentials;
    // The folder systemd names for a service's credentials is used only when the options give no
    // file, and only if it holds one called mqtt. Otherwise user and password stay unset.
    if (const char* folder = std::getenv("CREDENTIALS_DIRECTORY"); credentials.empty() && folder) {
        if (QFile::exists(QString::fromLocal8Bit(folder) + QStringLiteral("/mqtt")))
            credentials = std::string(folder) + "/mqtt";
    }
    if (!credentials.empty()) {
        fleet::Credentials read;
        if (!fleet::ReadCredentials(credentials, read, error)) return nullptr;
        settings.user = std::move(read.user);
        settings.password = std::move(read.password);
    }
    // Built before settings is moved into the publisher below, since it reads settings.host. The
    // added lines follow directly on the comment lines that Description leaves.
    settings.description = description + "# publishing: host " + fleet::TopicLevel(settings.host) +
                           ", board " + fleet::TopicLevel(board) + ", every " +
                           std::to_string(options.intervalMillis) + " ms\n" +
                           "# origin_ns: " + std::to_string(replayOrigin) + "\n";
    auto publishing = std::unique_ptr<Publishing>(new Publishing);
    // Added to a steady time, this gives a realtime one: with realtime at 1000 s and monotonic at
    // 40 s it is 960 s, so a start at steady 50 s becomes 1010 s.
    publishing->clockOffset_ = Nanos(CLOCK_REALTIME) - Nanos(CLOCK_MONOTONIC);
    publishing->replayOrigin_ = replayOrigin;
    publishing->publisher_ = std::make_unique<fleet::Publisher>(
        std::move(settings), [](const std::string& line) { process::Say(line); });
    // The publisher returns its problem as text, empty on success; on failure the half-made object
    // is destroyed on return.
    error = publishing->publisher_->Start();
    if (!error.empty()) return nullptr;
    return publishing;
}

// A given `start` is a point on the steady clock and is shifted by clockOffset_; without one the
// entry counts from the replayed file's origin. next_ has no lock here, so calls must not overlap.
void Publishing::OnEntry(const recording::Entry& entry,
                         std::optional<std::chrono::steady_clock::time_point> start) {
    // steady_clock is CLOCK_MONOTONIC: a board's times are its arrivals on the realtime clock
    // as it stood when the logger began, so a clock step later moves no report.
    const std::int64_t origin =
        start ? clockOffset_ +
                    std::chrono::duration_cast<std::chrono::nanoseconds>(start->time_since_epoch())
                        .count()
              : replayOrigin_;
    const fleet::Item item = fleet::FromEntry(entry, origin, next_);
    if (item.kind == fleet::Item::Kind::Report) ++next_;
    // Missing reports use up numbers as well: after report 10, a gap of 3 takes 11 to 13 and the
    // next report is 14. Other kinds of item leave the count alone.
    if (item.kind == fleet::Item::Kind::Missing) next_ += item.count;
    publisher_->Add(item);
}

}  // namespace logger
