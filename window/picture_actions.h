// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the window, joined to it: "Save picture…" (Ctrl+S) and "Copy picture" on the
// menu. A picture is the window as it is now, without the notice.
//
// Called on the GUI thread. A picture that cannot be saved says why in one line on stderr; the
// window and the clipboard are left as they were.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

namespace window {

class WindowHost;

class PictureActions final : public QObject {
    Q_OBJECT
  public:
    explicit PictureActions(WindowHost& host);

    void SavePicture();  // "Save picture…", Ctrl+S: asks for a file
    void CopyPicture();  // "Copy picture"

    // Saves Picture() as PNG; an empty text when it was saved, else why not.
    QString SavePictureTo(const QString& path);
    QImage Picture() const;

  private:
    WindowHost& host_;
};

}  // namespace window
