// SPDX-License-Identifier: GPL-3.0-or-later
// What bench_table's two files share: the records grouped by kind and key, the figures taken
// from them (medians, ratios run by run), and the table's sections, each printed on stdout in
// Markdown. A figure a record lacks is NAN, and a section with no records is left out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench_table {

using Fields = std::map<std::string, std::string>;

struct Group {
    std::vector<Fields> runs;

    std::optional<double> Median(const std::string& key) const {
        std::vector<double> values;
        for (const Fields& run : runs) {
            auto it = run.find(key);
            if (it != run.end()) values.push_back(std::strtod(it->second.c_str(), nullptr));
        }
        if (values.empty()) return std::nullopt;
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    double Value(const std::string& key) const { return Median(key).value_or(NAN); }
    std::size_t Runs() const { return runs.size(); }
};

// Group key: record name plus the fields that say what was measured.
std::map<std::string, Group> Load(int argc, char** argv);

std::string Format(const char* format, double a);

// The ratio of `key` of `top` to that of `bottom`, run by run, pairing the runs of the same
// round (the field round=N; run-all.sh runs the two one after the other in each round).
std::vector<double> RatiosByRound(const Group& top, const Group& bottom, const std::string& key);

double MedianOf(std::vector<double> values);

// "1.23 (1.10 to 1.41, 5 pairs)": the median of the pairs' ratios and their spread.
std::string RatioText(const std::vector<double>& ratios);

std::string Verdict(bool met, const std::string& byHowMuch);

const Group* Find(const std::map<std::string, Group>& groups, const std::string& key);

// The sections (bench_table_sections.cpp): 1, 2 to 5, 7 and 9.
void PrintClockTable(const std::map<std::string, Group>& groups);
void PrintSummary(const std::map<std::string, Group>& groups);
void PrintX11(const std::map<std::string, Group>& groups);
void PrintIdle(const std::map<std::string, Group>& groups);

}  // namespace bench_table
