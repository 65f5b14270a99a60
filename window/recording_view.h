// SPDX-License-Identifier: GPL-3.0-or-later
// "Look at a recording…" on the right-button menu and `pelidron --view FILE`: a recording in the
// held view as a whole, with the look back's scroll, zoom, cursors, read-out and "Save view as
// CSV" over the file's own reports and times. The notice says which file and where the view is,
// in the file's time and the time of day from its `# started:` line. Leaving hold (Space) goes
// back to the board's history. A file that grows is followed (looked at every second); one cut
// short or replaced while viewed is said in the notice and what was read stays on view.
//
// Called on the GUI thread. The file is read through a history::ReportSource; until the file's
// own summary source takes its place (MakeSource), the reports are read into a history of
// their number in memory (16 bytes a row, read again whole as the file grows).
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "history/report_source.h"
#include "recording/csv_format.h"

namespace window {

class Lookback;
class WindowHost;

class RecordingView final : public QObject {
    Q_OBJECT
  public:
    // A recording opened for the view: its source and what its head says.
    struct Opened {
        std::unique_ptr<history::ReportSource> source;
        recording::RecordingHeader head;
        std::uint64_t bytes = 0;  // read of the file
        std::uint64_t badLines = 0;
    };
    // Opens `path`; none with the reason in `error`.
    using SourceMaker =
        std::function<std::optional<Opened>(const std::string& path, std::string& error)>;
    static std::optional<Opened> ReadWhole(const std::string& path, std::string& error);

    RecordingView(WindowHost& host, Lookback& lookback);
    ~RecordingView() override;

    // Holds the window and shows `path` whole; the reason when it cannot be read (the view
    // stays as it was).
    QString Open(const QString& path);
    // Asks for a file (the window's open dialog), then opens it; a failure said in one line.
    void AskAndOpen();
    // Back to the board's history (leaving hold does it too).
    void Close();
    bool Viewing() const { return opened_.source != nullptr; }
    const QString& Path() const { return path_; }
    // Whether the file grew, was cut short or replaced (the timer asks every second).
    void Follow();
    // What was said of the file since it was opened ("cut short", "replaced"), empty if nothing.
    const QString& Said() const { return said_; }

    SourceMaker MakeSource = &RecordingView::ReadWhole;

  private:
    void Show(bool whole);
    QString PlaceText(std::int64_t leftMicros, std::int64_t rightMicros,
                      std::int64_t spanMicros) const;

    WindowHost& host_;
    Lookback& lookback_;
    QString path_;
    Opened opened_;
    std::uint64_t inode_ = 0;
    std::uint64_t device_ = 0;
    QString said_;
    QTimer follow_;
};

}  // namespace window
