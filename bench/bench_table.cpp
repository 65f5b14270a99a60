// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the records the benchmark programs printed and prints the results table (Markdown).
//
//   bench_table FILE...
//
// Records of the same kind and key (e.g. three full-load runs) are summarised by the median of
// each figure; the table says how many runs there were. Ratios are taken between figures of
// the same run of run-all.sh, measured side by side.
#include "bench/bench_table.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "bench/bench_support.h"

namespace bench_table {

// Group key: record name plus the fields that say what was measured.
std::map<std::string, Group> Load(int argc, char** argv) {
    std::map<std::string, Group> groups;
    for (int i = 1; i < argc; ++i) {
        // A file that cannot be opened gives no lines and adds nothing; main stops only when no
        // file gave a record.
        std::ifstream in(argv[i]);
        std::string line;
        while (std::getline(in, line)) {
            std::optional<bench::ParsedRecord> record = bench::ParseRecord(line);
            if (!record) continue;
            Fields& fields = record->fields;
            std::string key = record->name;
            // The parts are joined in this fixed order, whatever their order in the record, and a
            // part that is missing leaves no gap: a clock record with kind=qtimer and interval=10
            // becomes "clock qtimer 10".
            for (const char* part : {"kind", "interval", "mode", "program", "case"}) {
                auto it = fields.find(part);
                if (it != fields.end()) key += " " + it->second;
            }
            // The floor that repaints a sweep step's strips (section 9): "floor idle repaint".
            if (auto it = fields.find("repaint"); it != fields.end() && it->second == "1") {
                key += " repaint";
            }
            // Runs on another Qt platform than offscreen, or on a busy machine, are their own
            // groups (section 7): "load xcb", "load xcb nice0".
            if (auto it = fields.find("platform");
                it != fields.end() && it->second != "offscreen") {
                // Offscreen adds nothing to the key, so "load" is the offscreen group. The
                // platform comes after the repaint mark: "floor idle repaint xcb".
                key += " " + it->second;
            }
            // Last in the key, as PrintX11 expects it: "load xcb nice19-nopriority".
            if (auto it = fields.find("busy"); it != fields.end()) key += " " + it->second;
            // Moves the fields out of the record, so it has to come after the key has been built
            // from them.
            groups[key].runs.push_back(std::move(fields));
        }
    }
    return groups;
}

// `format` must hold exactly one conversion, for a double; a literal percent sign is written
// twice. Results longer than 255 characters are cut off.
std::string Format(const char* format, double a) {
    char text[256];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

// The ratio of `key` of `top` to that of `bottom`, run by run, pairing the runs of the same
// round (the field round=N; run-all.sh runs the two one after the other in each round).
std::vector<double> RatiosByRound(const Group& top, const Group& bottom, const std::string& key) {
    std::vector<double> ratios;
    for (const Fields& a : top.runs) {
        auto round = a.find("round");
        // Without a round there is no telling which run was its neighbour, so the run is left out
        // of the pairs.
        if (round == a.end()) continue;
        for (const Fields& b : bottom.runs) {
            auto other = b.find("round");
            if (other == b.end() || other->second != round->second) continue;
            // Both runs of a pair must have `key`: at() throws when it is missing, where Median
            // would pass over the run.
            const double denominator = std::strtod(b.at(key).c_str(), nullptr);
            // A pair whose lower figure is 0 gives no ratio, so there may be fewer ratios than
            // rounds.
            if (denominator > 0) {
                ratios.push_back(std::strtod(a.at(key).c_str(), nullptr) / denominator);
            }
            // One partner is enough: a run of `top` adds at most one ratio, even if `bottom` has
            // the round twice.
            break;
        }
    }
    return ratios;
}

// Takes the values by copy because it sorts them, and the callers still need the pairs for their
// spread. NaN says there were none.
double MedianOf(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "1.23 (1.10 to 1.41, 5 pairs)": the median of the pairs' ratios and their spread.
std::string RatioText(const std::vector<double>& ratios) {
    // Has to come before the next line: for an empty vector minmax_element returns end iterators,
    // which must not be dereferenced.
    if (ratios.empty()) return "-";
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    char text[96];
    // Ratios of 1.4, 1.1 and 1.2 print as "1.20 (1.10 to 1.40, 3 pairs)".
    std::snprintf(text, sizeof text, "%.2f (%.2f to %.2f, %zu pair%s)", MedianOf(ratios), *low,
                  *high, ratios.size(), ratios.size() == 1 ? "" : "s");
    return text;
}

// Callers work out `byHowMuch` in either case; when the goal is met it is dropped, so a negative
// distance is not shown.
std::string Verdict(bool met, const std::string& byHowMuch) {
    return met ? "met" : "missed (" + byHowMuch + ")";
}

// The pointer leads into the map itself and holds as long as the map lives unchanged; main keeps
// it const while the sections print.
const Group* Find(const std::map<std::string, Group>& groups, const std::string& key) {
    auto it = groups.find(key);
    return it == groups.end() ? nullptr : &it->second;
}

}  // namespace bench_table

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_table FILE...\n");
        return 2;
    }
    const auto groups = bench_table::Load(argc, argv);
    if (groups.empty()) {
        std::fprintf(stderr, "bench_table: no records\n");
        return 1;
    }
    bench_table::PrintClockTable(groups);
    bench_table::PrintSummary(groups);
    bench_table::PrintX11(groups);
    bench_table::PrintIdle(groups);
    return 0;
}
