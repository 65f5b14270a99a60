// SPDX-License-Identifier: GPL-3.0-or-later
// A test's local time zone and clock: TZ set to a POSIX zone string (no tzdata needed), and
// times written as UTC.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace logger::testing {

// Sets TZ for as long as it lives, then puts the old one back.
class LocalZone {
  public:
    explicit LocalZone(const std::string& zone) {
        if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~LocalZone() {
        if (hadOld_) {
            ::setenv("TZ", old_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

  private:
    std::string old_;
    bool hadOld_ = false;
};

// "2026-03-29 01:00:00" in UTC.
inline std::time_t Utc(const std::string& text) {
    std::tm tm{};
    ::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    return ::timegm(&tm);
}

inline std::string UtcText(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Zones as POSIX TZ strings, with their 2026 changes in UTC.
// Berlin: CET/CEST, forward 2026-03-29 01:00, back 2026-10-25 01:00.
inline constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// New York: forward 2026-03-08 07:00, back 2026-11-01 06:00.
inline constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
// India: +05:30 all year, so full hours fall on :30 of UTC.
inline constexpr const char* kKolkata = "IST-5:30";
// Lord Howe Island: +10:30, +11 in summer; half an hour back at 02:00 on 2026-04-05
// (15:00 UTC on the 4th).
inline constexpr const char* kLordHowe = "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0";
// Chile before 2019 style: -04/-03, the clock goes forward at 24:00 on the first Saturday of
// September (2026-09-06 04:00 UTC), so that day has no midnight.
inline constexpr const char* kNoMidnight = "<-04>4<-03>,M9.1.6/24,M4.1.6/24";

}  // namespace logger::testing
