// SPDX-License-Identifier: GPL-3.0-or-later
// Checks that the parts of each benchmark record add up to its whole: the ticks counted by
// how many new reports each saw against the sample clock's own count of them, the reports
// delivered and dropped against those pushed, a CPU figure's parts against the process's.
// Figures counted over different spans (a probe that went on counting after the measured
// span, say) do not add up.
//
//   bench_check FILE...
//
// Prints each record that fails, with the sums, and exits 1 if any does; 0 otherwise.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

// `whole` of a record `name` is the sum of `parts`, each of them at least 0. Applies to a
// record that has the whole and at least one of the parts (a part missing then fails).
struct Rule {
    const char* name;
    const char* whole;
    std::vector<const char*> parts;
};

const std::vector<Rule>& Rules() {
    static const std::vector<const char*> kLoadCpu = {"cpu_gui_pct", "cpu_qt_pool_pct",
                                                      "cpu_library_pct"};
    static const std::vector<Rule> kRules = {
        {"load",
         "ticks",
         {"ticks_with_0_new", "ticks_with_1_new", "ticks_with_2_new", "ticks_with_3plus_new"}},
        {"load", "ticks", {"probe_ticks"}},
        {"load",
         "ticks_with_0_new",
         {"zero_new_tick_late", "zero_new_feeder_late", "zero_new_reader_late",
          "zero_new_window_late", "zero_new_unknown"}},
        {"load", "reports", {"delivered", "dropped_reports"}},
        {"load", "cpu_pct", kLoadCpu},
        {"load_plain", "cpu_pct", kLoadCpu},
        {"load_record", "cpu_pct", kLoadCpu},
        {"floor", "cpu_pct", {"cpu_gui_pct", "cpu_poster_pct", "cpu_other_pct"}},
        {"program", "cpu_pct", {"cpu_gui_pct", "cpu_threads_pct", "cpu_ended_pct"}},
    };
    return kRules;
}

// Percentages are printed with six digits, and a part found as a remainder of clocks read
// microseconds apart may come out a hair below zero.
constexpr double kSlack = 1e-3;

// An empty string when `record` keeps `rule` (or the rule does not apply), else what is wrong.
std::string Broken(const bench::ParsedRecord& record, const Rule& rule) {
    if (record.name != rule.name) return {};
    auto value = [&](const char* key) -> const std::string* {
        auto it = record.fields.find(key);
        return it == record.fields.end() ? nullptr : &it->second;
    };
    const std::string* whole = value(rule.whole);
    bool anyPart = false;
    for (const char* part : rule.parts) anyPart = anyPart || value(part);
    if (!whole || !anyPart) return {};
    // Counts are printed as integers and must add up exactly.
    auto integer = [](const std::string& text) {
        return text.find_first_not_of("-0123456789") == std::string::npos;
    };
    bool exact = integer(*whole);
    double sum = 0;
    std::string problems, terms;
    for (const char* part : rule.parts) {
        const std::string* text = value(part);
        if (!text) {
            problems += std::string(" no ") + part + ";";
            continue;
        }
        exact = exact && integer(*text);
        const double v = std::strtod(text->c_str(), nullptr);
        if (v < -kSlack) problems += std::string(" ") + part + " is negative;";
        sum += v;
        terms += (terms.empty() ? "" : " + ") + std::string(part) + " " + *text;
    }
    const double total = std::strtod(whole->c_str(), nullptr);
    const double slack = exact ? 0 : kSlack * std::max(1.0, std::abs(total));
    if (std::abs(sum - total) > slack) {
        char text[128];
        std::snprintf(text, sizeof text, " they add up to %.6g, not %s;", sum, whole->c_str());
        problems += text;
    }
    if (problems.empty()) return {};
    return std::string(rule.whole) + " = " + terms + ":" + problems;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_check FILE...\n");
        return 2;
    }
    int records = 0, failures = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i]);
        if (!in) {
            std::fprintf(stderr, "bench_check: cannot read %s\n", argv[i]);
            return 2;
        }
        std::string line;
        while (std::getline(in, line)) {
            const auto record = bench::ParseRecord(line);
            if (!record) continue;
            ++records;
            for (const Rule& rule : Rules()) {
                const std::string broken = Broken(*record, rule);
                if (broken.empty()) continue;
                ++failures;
                std::printf("%s: %s record: %s\n  %s\n", argv[i], record->name.c_str(),
                            broken.c_str(), line.c_str());
            }
        }
    }
    if (failures == 0) std::printf("bench_check: %d records, all add up\n", records);
    return failures == 0 ? 0 : 1;
}
