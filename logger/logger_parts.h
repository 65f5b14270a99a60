// SPDX-License-Identifier: GPL-3.0-or-later
// What the logger's files (logger.cpp, logger_board.cpp, logger_files.cpp) share: the wall
// clock's second and a path or reason in the locale's encoding. Only they include it.
#pragma once

#include <time.h>

#include <QString>
#include <ctime>
#include <string>

namespace logger {

// time() reads the coarse clock, which can be a few milliseconds behind the one the rotation's
// timerfd fires on: at a round time it would still give the second before.
inline std::time_t WallNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

inline std::string Local(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

}  // namespace logger
