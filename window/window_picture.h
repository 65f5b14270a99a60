// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the window as it is now, at the screen's pixel ratio, with the window's notices
// left out, and the names suggested for the files the user saves.
//
// On the GUI thread. SavePng says why a picture could not be written.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

class QWidget;

namespace window {

// Grabs `window` with `leaveOut` hidden for the grab (nullptr: nothing to leave out).
QImage WindowPicture(QWidget& window, QWidget* leaveOut);

// Writes `picture` to `path` as PNG; an empty text when it did, else why not.
QString SavePng(const QImage& picture, const QString& path);

// `folder`/pelidron-YYYYMMDD-HHMMSS.`extension`
QString SuggestedFileName(const QString& folder, const QDateTime& when, const QString& extension);

}  // namespace window
