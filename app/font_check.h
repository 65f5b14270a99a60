// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the font the window's texts are set in is there. Without it Qt falls back on whatever
// fontconfig offers, which may lack the Turkish letters or, with no font at all, draw boxes.
#pragma once

#include <QFont>
#include <QString>

namespace app {

// Empty when `wanted` (family and weight) resolves to itself; otherwise one line for the user
// naming the missing font, the Debian package that carries it and the font used instead,
// without the program's name (process::Say adds it). GUI thread, once the QApplication exists.
QString MissingFontLine(const QFont& wanted, const QString& package);

}  // namespace app
