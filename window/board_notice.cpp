// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/board_notice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Set by packaging/CMakeLists.txt: the installed example recording relative to the installed
// program's directory, and the one in the source tree for a program run from its build tree.
#ifndef PELIDRON_EXAMPLE_FROM_BINDIR
#define PELIDRON_EXAMPLE_FROM_BINDIR ""
#endif
#ifndef PELIDRON_EXAMPLE_SOURCE
#define PELIDRON_EXAMPLE_SOURCE ""
#endif
#ifndef PELIDRON_BOARD_BUILT
#define PELIDRON_BOARD_BUILT ""
#endif

namespace window {

namespace {

// Put before the line for standard error and taken off again by Sentence() for the tooltip, so
// both must use the same text.
const QString kProgram = QStringLiteral("pelidron: ");

// isFile() is needed as well, since directories usually carry the execute permission too.
bool IsProgram(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// `file`'s name when the PATH finds this very file by it, else its whole path.
QString Command(const QString& file, const QString& path) {
    // Canonical paths are compared, so a link on the PATH that leads to the wanted file counts as
    // the same file. For /opt/x/pelidron, a different pelidron found first in /usr/bin gives the
    // whole path, as the bare name would start the other one. With nothing found on the PATH the
    // whole path is given too.
    const QFileInfo wanted(file);
    for (const QString& dir : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QFileInfo found(QDir(dir).filePath(wanted.fileName()));
        if (!IsProgram(found.filePath())) continue;
        // The first on the PATH is the one a shell runs.
        return found.canonicalFilePath() == wanted.canonicalFilePath() ? wanted.fileName()
                                                                       : wanted.absoluteFilePath();
    }
    return wanted.absoluteFilePath();
}

QString WaitingText() {
    // The files and the PATH are looked at in the first call; later calls reuse the text.
    static const QString ways = [] {
        // On Linux this link leads to the running executable, whatever name or directory it was
        // started from.
        const QFileInfo self(QStringLiteral("/proc/self/exe"));
        const QFileInfo exe(self.symLinkTarget());
        return TryWithoutBoardText(FindTryWithoutBoard(
            exe.absolutePath(), exe.fileName(), QStringLiteral(PELIDRON_EXAMPLE_FROM_BINDIR),
            QStringLiteral(PELIDRON_EXAMPLE_SOURCE), QStringLiteral(PELIDRON_BOARD_BUILT),
            qEnvironmentVariable("PATH")));
    }();
    // Both ids are written as four hexadecimal digits with leading zeros, the form USB tools use:
    // 0x7d8 becomes 07d8.
    return QCoreApplication::translate("window::BoardNotice",
                                       "waiting for the board (USB %1:%2) to be plugged in")
               .arg(acquisition::DeviceVendorID, 4, 16, QLatin1Char('0'))
               .arg(acquisition::DeviceProductID, 4, 16, QLatin1Char('0')) +
           ways;
}

// A line as the library prints it, as a sentence of its own.
QString Sentence(QString text) {
    // The prefix goes first, or its own letter would be the one raised: "pelidron: no answer"
    // becomes "No answer". The check for empty text comes before text[0], which needs a character
    // to exist.
    if (text.startsWith(kProgram)) text.remove(0, kProgram.size());
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

// A board that is read gives an empty notice, and an absent one is no fault. Unread leaves the
// switch and is worded from the problem the library reported, with a general sentence if its line
// is empty.
BoardNotice NoticeOf(const acquisition::BoardStatus& status) {
    using Kind = hid::ReadProblem::Kind;
    switch (status.state) {
        case acquisition::BoardStatus::State::Read:
            return {};
        case acquisition::BoardStatus::State::Absent:
            return {QCoreApplication::translate("window::BoardNotice", "NO BOARD"),
                    Sentence(WaitingText()), false};
        case acquisition::BoardStatus::State::Unread:
            break;
    }
    QString reason = Sentence(QString::fromStdString(status.problem.line));
    if (reason.isEmpty()) {
        reason = QCoreApplication::translate("window::BoardNotice", "The board cannot be opened.");
    }
    if (status.problem.kind == Kind::NoAccess) {
        return {QCoreApplication::translate("window::BoardNotice", "NO ACCESS"), reason, true};
    }
    return {QCoreApplication::translate("window::BoardNotice", "OPEN FAILED"), reason, true};
}

// The same text as the tooltip for an absent board, but with the program's prefix and without the
// capital letter.
QString WaitingForBoardLine() {
    return kProgram + WaitingText();
}

// Looks for the board and the example separately, and takes the first candidate that exists for
// each; one not found stays empty, which TryWithoutBoardText() reads as "leave out". The program's
// own file is not checked, since it is the one running.
TryWithoutBoard FindTryWithoutBoard(const QString& programDir, const QString& programName,
                                    const QString& exampleFromBinDir, const QString& sourceExample,
                                    const QString& builtBoard, const QString& path) {
    TryWithoutBoard ways;
    const QDir bin(programDir);
    ways.program = Command(bin.filePath(programName), path);
    // The order decides: the program beside this one is preferred to the one in the build tree,
    // and the loop stops at the first that can be run.
    for (const QString& board : {bin.filePath(QStringLiteral("pelidron-board")), builtBoard}) {
        if (!board.isEmpty() && IsProgram(board)) {
            ways.board = Command(QDir::cleanPath(board), path);
            break;
        }
    }
    // filePath() puts a relative path below the program's directory and leaves an absolute one as
    // it is. From /usr/bin, ../share/a gives /usr/bin/../share/a, which cleanPath() shortens to
    // /usr/share/a.
    for (const QString& example :
         {exampleFromBinDir.isEmpty() ? QString() : bin.filePath(exampleFromBinDir),
          sourceExample}) {
        if (!example.isEmpty() && QFileInfo(example).isFile()) {
            ways.example = QDir::cleanPath(QFileInfo(example).absoluteFilePath());
            break;
        }
    }
    return ways;
}

// Each result starts with "; " because it is appended straight to the sentence about waiting for
// the board.
QString TryWithoutBoardText(const TryWithoutBoard& ways) {
    // First what needs neither root nor hardware, then the virtual board, which needs both
    // root and the uhid module.
    QStringList tries;
    if (!ways.example.isEmpty()) {
        tries << QCoreApplication::translate(
                     "window::BoardNotice",
                     "replay the example recording (Ctrl+O in the window): %1 --replay %2")
                     .arg(ways.program, ways.example);
    }
    if (!ways.board.isEmpty()) {
        tries << QCoreApplication::translate("window::BoardNotice",
                                             "start the virtual board (root and the uhid "
                                             "module): sudo modprobe uhid && sudo %1")
                     .arg(ways.board);
    }
    if (tries.isEmpty()) {
        return QCoreApplication::translate(
            "window::BoardNotice", "; to try the program without it, replay a recording (Ctrl+O)");
    }
    if (tries.size() == 1) {
        return QCoreApplication::translate("window::BoardNotice",
                                           "; to try the program without it, %1")
            .arg(tries[0]);
    }
    // At most two entries were added, so here there are exactly two. One arg() call fills both: in
    // chained calls, a percent sign and digit inside a path could be taken for a place marker.
    return QCoreApplication::translate("window::BoardNotice",
                                       "; to try the program without it, %1, or %2")
        .arg(tries[0], tries[1]);
}

}  // namespace window
