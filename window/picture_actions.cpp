// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/picture_actions.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>

#include "display/MainForm.h"
#include "process/messages.h"
#include "window/status_indicator.h"
#include "window/window_host.h"
#include "window/window_picture.h"

namespace window {

// Adds a key and two menu entries to the host, and turns the window into an image for a PNG file
// or the clipboard. Both ways start at Picture(), which renders the form with the host's indicator
// at the moment of the call. Errors travel as text, and an empty text means success.
PictureActions::PictureActions(WindowHost& host) : QObject(&host), host_(host) {
    const QKeySequence keys(Qt::CTRL | Qt::Key_S);
    host_.AddKey(keys, [this] { SavePicture(); });
    host_.AddMenuPart({10, 0}, [this, keys](QMenu& menu) {
        menu.addAction(tr("&Save picture…"), this, &PictureActions::SavePicture)
            ->setShortcut(keys);
        menu.addAction(tr("&Copy picture"), this, &PictureActions::CopyPicture);
    });
}

QImage PictureActions::Picture() const {
    return WindowPicture(host_.Form(), host_.Indicator());
}

// Takes a fresh picture without asking for a file, and hands the error back instead of printing it
// as SavePicture does.
QString PictureActions::SavePictureTo(const QString& path) {
    return SavePng(Picture(), path);
}

void PictureActions::SavePicture() {
    // Taken now, not after the dialog, which the traces would have run on behind.
    const QImage picture = Picture();
    const QString path = host_.AskFile(tr("Save picture"), QStandardPaths::PicturesLocation,
                                       QStringLiteral("png"), tr("PNG pictures (*.png)"));
    // No path, no file: the picture already taken is dropped without a message.
    if (path.isEmpty()) return;
    const QString error = SavePng(picture, path);
    if (!error.isEmpty()) {
        process::Say(qPrintable(tr("cannot save the picture to %1: %2").arg(path, error)));
    }
}

void PictureActions::CopyPicture() {
    QGuiApplication::clipboard()->setImage(Picture());
}

}  // namespace window
