// SPDX-License-Identifier: GPL-3.0-or-later
// "Look at a recording…" on the right-button menu and `pelidron --view FILE`: a recording in the
// held view as a whole, with the look back's scroll, zoom, cursors, read-out and "Save view as
// CSV" over the file's own reports and times. The notice says which file and where the view is,
// in the file's time and the time of day from its `# started:` line. Leaving hold (Space) goes
// back to the board's history. A file that grows is followed; one cut short, replaced or removed
// while viewed is said in the notice and what was read stays on view.
//
// Called on the GUI thread. The file is read through file_view::FileSource: its summary is
// scanned on threads of their own (cancelled and joined when the view closes), which post what
// they learn here; the picture grows from the file's start as the scan goes on, and the whole
// file's at its end.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "file_view/file_source.h"
#include "lookback/view_span.h"

namespace window {

class Lookback;
class WindowHost;

class RecordingView final : public QObject {
    Q_OBJECT
  public:
    RecordingView(WindowHost& host, Lookback& lookback);
    ~RecordingView() override;

    // Holds the window and shows `path` whole (bytes as the command line gave them); the reason
    // when it cannot be opened (the view stays as it was).
    QString Open(const std::string& path);
    QString Open(const QString& path);
    // Asks for a file (the window's open dialog), then opens it; a failure said in one line.
    void AskAndOpen();
    // Back to the board's history (leaving hold does it too).
    void Close();
    bool Viewing() const { return source_ != nullptr; }
    const file_view::FileSource* Source() const { return source_.get(); }
    // Takes in what the scan learnt (posted by it; public for tests).
    void TakeIn();
    // Waits until the file as it is now has been scanned, then takes it in (tests, benchmarks).
    void WaitForScan();
    // The view's left and right edges in the file's time (µs); none when no file is on view.
    std::optional<std::pair<std::int64_t, std::int64_t>> FileSpan() const;
    // "Export the view as sigrok session…" and "Replay from here", offered on the menu while a
    // file is on view and these are set (by the program): the file (bytes as opened) and the
    // view's edges, or its left edge, in the file's time (µs). Replaying leaves the view first.
    std::function<void(const std::string& path, std::int64_t fromMicros, std::int64_t toMicros)>
        ExportStretch;
    std::function<void(const std::string& path, std::int64_t fromMicros)> ReplayFrom;
    void ExportView();
    void ReplayFromHere();

    // What was said of the file since it was opened ("cut short", "replaced"), empty if nothing.
    const QString& Said() const { return said_; }

    // Whether a file opened is followed as it grows. A followed file's newest 64 lines wait for
    // the lines after them (recording/summary_scan.h), so a finished file is not: by default
    // only a logger's `.partial` and a file written to within kRecentSeconds.
    static constexpr int kRecentSeconds = 10;
    std::optional<bool> follow;

  private:
    void Show(bool whole);
    QString PlaceText(const lookback::ViewSpan& span) const;

    WindowHost& host_;
    Lookback& lookback_;
    QString name_;      // the file's name, as the notice says it
    std::string path_;  // as opened
    std::unique_ptr<file_view::FileSource> source_;
    bool shown_ = false;
    std::uint64_t shownRevision_ = 0;  // the source's when last drawn
    QString said_;
};

}  // namespace window
