// SPDX-License-Identifier: GPL-3.0-or-later
// A command line's bytes as text and back, whatever their encoding (command_line.h says how).
#include <QString>
#include <string>

#include "app/command_line.h"

namespace app {

QString ArgumentText(const char* bytes) {
    QString text;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    while (*p) {
        const unsigned char lead = *p;
        // Length and first continuation byte's range of each valid UTF-8 form; overlong forms,
        // surrogates and values past U+10FFFF are not valid and are kept as bytes.
        int length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead == 0xE0)
            length = 3, low = 0xA0;
        else if (lead == 0xED)
            length = 3, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            length = 3;
        else if (lead == 0xF0)
            length = 4, low = 0x90;
        else if (lead == 0xF4)
            length = 4, high = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3)
            length = 4;
        bool valid = length > 0;
        for (int i = 1; valid && i < length; ++i) {
            const unsigned char c = p[i];
            valid = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        }
        if (!valid) {
            text += QChar(char16_t(0xDC00 + lead));
            ++p;
            continue;
        }
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int i = 1; i < length; ++i) code = (code << 6) | (p[i] & 0x3F);
        text += QString::fromUcs4(&code, 1);
        p += length;
    }
    return text;
}

std::string ArgumentBytes(const QString& text) {
    std::string bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
            bytes += static_cast<char>(unit - 0xDC00);
            continue;
        }
        // Everything else as UTF-8, a surrogate pair as one character.
        qsizetype length = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            length = 2;
        }
        bytes += text.mid(i, length).toStdString();
        i += length - 1;
    }
    return bytes;
}

}  // namespace app
