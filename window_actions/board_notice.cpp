// SPDX-License-Identifier: GPL-3.0-or-later
#include "board_notice.h"

namespace {

// Turns a board status into the word, tooltip text and fault flag of the window's notice, and
// builds the line for standard error when no board is attached. Notice and line share one waiting
// text: the line puts the program's name before it, the notice starts it with a capital.
const QString kProgram = QStringLiteral("pelidron: ");

QString WaitingText() {
    return QStringLiteral(
               "waiting for the board (USB %1:%2) to be plugged in; to try the program "
               "without it, start the virtual board: sudo pelidron-board")
        .arg(DeviceVendorID, 4, 16, QLatin1Char('0'))
        .arg(DeviceProductID, 4, 16, QLatin1Char('0'));
}

// A line as the library prints it, as a sentence of its own.
QString Sentence(QString text) {
    if (text.startsWith(kProgram)) text.remove(0, kProgram.size());
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

BoardNotice NoticeOf(const BoardStatus& status) {
    using Kind = hid::ReadProblem::Kind;
    switch (status.state) {
        case BoardStatus::State::Read:
            return {};
        case BoardStatus::State::Absent:
            return {QStringLiteral("NO BOARD"), Sentence(WaitingText()), false};
        case BoardStatus::State::Unread:
            break;
    }
    // Only Unread gets this far: the board is there, so both results below carry the fault flag,
    // and the tooltip needs some text even when the problem came without a line.
    QString reason = Sentence(QString::fromStdString(status.problem.line));
    if (reason.isEmpty()) reason = QStringLiteral("The board cannot be opened.");
    if (status.problem.kind == Kind::NoAccess) return {QStringLiteral("NO ACCESS"), reason, true};
    return {QStringLiteral("OPEN FAILED"), reason, true};
}

QString WaitingForBoardLine() {
    return kProgram + WaitingText();
}
