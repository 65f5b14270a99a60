// SPDX-License-Identifier: GPL-3.0-or-later
// The orders names are sorted in: byte by byte (LC_COLLATE=C: ls, a shell's glob, Python's
// sorted) and the collations of en_US.UTF-8 and tr_TR.UTF-8 (ls and sort in such a session),
// which pass over '-' and '.' at first and put digits before letters. A locale the machine has
// not generated is made with localedef (the locales package) into a folder of the test's own,
// read through LOCPATH.
#pragma once

#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <filesystem>
#include <string>
#include <vector>

namespace logger::testing {

struct Collation {
    std::string name;
    locale_t locale = nullptr;  // nullptr: bytes

    bool Less(const std::string& a, const std::string& b) const {
        if (!locale) return a < b;
        return ::strcoll_l(a.c_str(), b.c_str(), locale) < 0;
    }
};

class Collations {
  public:
    // C, en_US.UTF-8, tr_TR.UTF-8; `error` says which could not be had.
    static const Collations& All() {
        static const Collations all;
        return all;
    }
    const std::vector<Collation>& List() const { return list_; }
    const std::string& Error() const { return error_; }

  private:
    Collations() {
        list_.push_back({"C", nullptr});
        for (const char* name : {"en_US", "tr_TR"}) {
            const std::string full = std::string(name) + ".UTF-8";
            locale_t locale = ::newlocale(LC_COLLATE_MASK, full.c_str(), nullptr);
            if (!locale) locale = Generated(name, full);
            if (!locale) {
                error_ += full + " cannot be had (localedef -i " + name + " -f UTF-8 failed); ";
                continue;
            }
            list_.push_back({full, locale});
        }
    }
    ~Collations() {
        for (const Collation& c : list_) {
            if (c.locale) ::freelocale(c.locale);
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    locale_t Generated(const std::string& name, const std::string& full) {
        if (folder_.empty()) {
            char pattern[] = "/tmp/pelidron-locales-XXXXXX";
            if (!::mkdtemp(pattern)) return nullptr;
            folder_ = pattern;
        }
        const std::string command =
            "localedef -i " + name + " -f UTF-8 " + folder_ + "/" + full + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return nullptr;
        // glibc reads LOCPATH at each newlocale; the other locales are still found after it.
        const char* old = std::getenv("LOCPATH");
        const std::string saved = old ? old : "";
        ::setenv("LOCPATH", folder_.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
        // glibc 2.36's newlocale keeps the list of folders it makes of LOCPATH (45 bytes).
        __lsan_disable();
#endif
        locale_t locale = ::newlocale(LC_COLLATE_MASK, full.c_str(), nullptr);
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
        if (old) {
            ::setenv("LOCPATH", saved.c_str(), 1);
        } else {
            ::unsetenv("LOCPATH");
        }
        return locale;
    }

    std::vector<Collation> list_;
    std::string folder_;
    std::string error_;
};

}  // namespace logger::testing
