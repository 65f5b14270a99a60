// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/window_picture.h"

#include <QDir>
#include <QImageWriter>
#include <QPixmap>
#include <QWidget>

namespace window {

// Grabs a window into an image with one widget left out, writes an image as PNG, and builds
// time-stamped file paths; the functions share no state.
QImage WindowPicture(QWidget& window, QWidget* leaveOut) {
    // Remembered so that a widget that was already hidden is not shown by the restore after the
    // grab.
    const bool shown = leaveOut && leaveOut->isVisible();
    if (shown) leaveOut->setVisible(false);
    QImage picture = window.grab().toImage();
    if (shown) leaveOut->setVisible(true);
    return picture;
}

QString SavePng(const QImage& picture, const QString& path) {
    QImageWriter writer(path, "png");
    return writer.write(picture) ? QString() : writer.errorString();
}

QString SuggestedFileName(const QString& folder, const QDateTime& when, const QString& extension) {
    // Zero-padded fields, largest unit first, make names sort by time; `extension` comes without
    // its dot.
    return QDir(folder).filePath(QStringLiteral("pelidron-") +
                                 when.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                                 QStringLiteral(".") + extension);
}

}  // namespace window
