// SPDX-License-Identifier: GPL-3.0-or-later
#include "process/text.h"

namespace process {

namespace {
// Looks texts up through one installed function and fills their numbered placeholders. Callers
// translate first and fill afterwards, so that the lookup sees the fixed source text.
Translator gTranslator = nullptr;
}  // namespace

void SetTranslator(Translator translator) {
    gTranslator = translator;
}

std::string Translate(const char* context, const char* source) {
    std::string text;
    if (gTranslator && gTranslator(context, source, text)) return text;
    return source;
}

std::string Filled(std::string_view text, std::initializer_list<std::string_view> arguments) {
    std::string filled;
    filled.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const std::size_t index = static_cast<std::size_t>(text[i + 1] - '1');
            // With one argument, "%2" fails this test and is copied unchanged; "%10" is taken as
            // %1 followed by a '0'.
            if (index < arguments.size()) {
                filled += arguments.begin()[index];
                ++i;
                continue;
            }
        }
        filled += c;
    }
    return filled;
}

}  // namespace process
