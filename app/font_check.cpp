// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/font_check.h"

#include <QFontInfo>

#include "language/language.h"

namespace app {

QString MissingFontLine(const QFont& wanted, const QString& package) {
    // QFontInfo tells the font that is really used, after fontconfig's substitutions.
    const QFontInfo used(wanted);
    const bool bold = wanted.weight() >= QFont::Bold;
    // Weights are compared only as bold or not, so Medium in place of Normal passes, while a bold
    // font that resolves to its family's regular weight counts as missing.
    if (used.family().compare(wanted.family(), Qt::CaseInsensitive) == 0 &&
        (used.weight() >= QFont::Bold) == bold) {
        return {};
    }
    const QString name = wanted.family() + (bold ? QStringLiteral(" Bold") : QString());
    const QString instead =
        used.family().isEmpty()
            ? language::Translate("pelidron", "no font is installed at all")
            : language::Translate("pelidron", "using %1 instead").arg(used.family());
    // One arg() call with three texts fills the places in a single pass, so a % in a font's name
    // is not taken for a place.
    return language::Translate("pelidron", "the font \"%1\" is missing (Debian package %2); %3")
        .arg(name, package, instead);
}

}  // namespace app
