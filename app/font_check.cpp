// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/font_check.h"

#include <QFontInfo>

namespace app {

QString MissingFontLine(const QFont& wanted, const QString& package) {
    // QFontInfo tells the font that is really used, after fontconfig's substitutions.
    const QFontInfo used(wanted);
    const bool bold = wanted.weight() >= QFont::Bold;
    if (used.family().compare(wanted.family(), Qt::CaseInsensitive) == 0 &&
        (used.weight() >= QFont::Bold) == bold) {
        return {};
    }
    const QString name = wanted.family() + (bold ? QStringLiteral(" Bold") : QString());
    const QString instead = used.family().isEmpty()
                                ? QStringLiteral("no font is installed at all")
                                : QStringLiteral("using %1 instead").arg(used.family());
    return QStringLiteral("the font \"%1\" is missing (Debian package %2); %3")
        .arg(name, package, instead);
}

}  // namespace app
