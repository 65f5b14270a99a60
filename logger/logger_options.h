// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of pelidron-logger: --output PATTERN, --rotate-every DURATION,
// --rotate-size SIZE, --keep N, --replay FILE, --publish URL and its options, --help, --version.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/broker_url.h"
#include "logger/file_pattern.h"

namespace logger {

inline constexpr const char* kDefaultPattern = "pelidron-%Y%m%d-%H%M%S.csv";
// A file must hold its comment lines, the header and some rows.
inline constexpr std::uint64_t kSmallestRotateSize = 16 * 1024;
inline constexpr std::int64_t kLongestRotatePeriod = 366 * 86400;
inline constexpr int kBadArgumentsStatus = 2;

struct LoggerOptions {
    std::string pattern = kDefaultPattern;
    std::int64_t rotateEvery = 0;  // seconds; 0: no rotation by time
    std::uint64_t rotateSize = 0;  // bytes; 0: no rotation by size
    int keep = 0;                  // 0: no file is ever removed
    std::string replay;            // --replay: the recording played as the board; empty: the board
    struct Publish {
        fleet::BrokerUrl url;
        std::string caFile, certFile, keyFile;  // --mqtt-ca, --mqtt-cert, --mqtt-key
        std::string credentials;  // --mqtt-credentials; empty: $CREDENTIALS_DIRECTORY/mqtt if set
        std::int64_t intervalMillis = 100;  // --publish-interval
        std::uint64_t bound = 600000;       // --publish-buffer, in reports
    };
    std::optional<Publish> publish;  // --publish
};

struct LoggerCommandLine {
    enum class Action { Run, ShowText, Fail };
    Action action = Action::Run;
    // ShowText: the help or version for standard output, exit 0. Fail: one line for standard
    // error, exit 2.
    QString text;
    LoggerOptions options;
    std::optional<FilePattern> pattern;  // set with Run
};

// "10min" -> 600: a whole number with s, min, h or d; nullopt (and `error`) otherwise. Periods
// of a day or more must be whole days.
std::optional<std::int64_t> ParseDuration(std::string_view text, std::string& error);

// "100M" -> 104857600: a whole number of bytes, or with k, M or G (powers of 1024).
std::optional<std::uint64_t> ParseSize(std::string_view text, std::string& error);

// `arguments` as in main (their bytes), the program's name first.
LoggerCommandLine ParseLoggerCommandLine(const std::vector<std::string>& arguments);

}  // namespace logger
