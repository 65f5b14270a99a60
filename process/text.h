// SPDX-License-Identifier: GPL-3.0-or-later
// The program's texts in the language the user reads, for code without Qt: a text is written
// in English with its context, process::Translate("pelidron-logger", "cannot open %1: %2"),
// and lupdate finds it there (it is told `-tr-function-alias translate+=Translate`, see
// language/CMakeLists.txt), so that it lands in translations/*.ts beside the window's tr()
// texts. The Qt programs install the translator at start (language/language.h); without one,
// as in the Qt-free tests and tools, a text is its English source.
//
// Threads: SetTranslator once, on the main thread before any other thread starts; Translate
// and Filled from any thread (the translator must be safe to call from any, as QTranslator's
// translate() is). Nothing fails: a text the translator does not know comes back as written.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace process {

// Puts the translation of `source` (UTF-8) in `context` into `text`; false keeps the source.
using Translator = bool (*)(const char* context, const char* source, std::string& text);
void SetTranslator(Translator translator);

// `source` in the user's language. `context` and `source` are string literals, so that lupdate
// can read them.
std::string Translate(const char* context, const char* source);

// `text` with %1 ... %9 replaced by `arguments` in one pass (an argument's own "%1" stays as it
// is); a placeholder without an argument, and any other '%', stay as they are.
std::string Filled(std::string_view text, std::initializer_list<std::string_view> arguments);

}  // namespace process
