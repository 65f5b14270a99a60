// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/statistics_csv.h"

#include <cstdio>

namespace measure {

namespace {

// The minus is dropped only when no other digit than 0 is left after rounding: -0.0004 to three
// decimals becomes 0.000, while -0.010 keeps its sign.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    // -0.000 reads as 0.000.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// The format must take exactly one double. A missing value gives a word, so that it cannot be read
// as a measured 0.
std::string Optional(const std::optional<double>& value, const char* format) {
    if (!value) return "none";
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

}  // namespace

std::string CsvField(const std::string& text) {
    // Line ends force quotes too, as a bare one would split the row. The text a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string CsvHeader() {
    return "channel,last,minimum,maximum,mean,rms,ac_rms,peak_to_peak,unit,count_size,frequency,"
           "frequency_unit,duty_cycle,duty_unit,reports,first_s,last_s,flags";
}

std::string CsvRow(const Measurement& m, int channel) {
    const ChannelFigures& f = m.channels[channel];
    std::string row(1, acquisition::ChannelLetter(channel));
    // Each call puts its comma first, so the row must already hold the channel's letter.
    const auto add = [&row](const std::string& field) {
        row += ',';
        row += field;
    };
    // Both branches must add 17 fields after the letter to match the header; here 13 blanks run
    // from last to duty_unit.
    if (m.Empty()) {
        // Nothing measured: every figure left empty, the count and the flags still said.
        for (int i = 0; i < 13; ++i) add("");
        add("0");
        add("");
        add("");
        add(CsvField(Describe(m.flags)));
        return row;
    }
    const int d = f.decimals;
    add(Fixed(f.last, d));
    add(Fixed(f.minimum, d));
    add(Fixed(f.maximum, d));
    add(Fixed(f.mean, d + 1));
    add(Fixed(f.rms, d + 1));
    add(Fixed(f.acRms, d + 1));
    add(Fixed(f.peakToPeak, d));
    add(CsvField(f.unit));
    add(calibration::FormatNumber(f.countSize));
    add(Optional(f.hertz, "%.6g"));
    add("Hz");
    add(Optional(f.dutyPercent, "%.1f"));
    add("%");
    add(std::to_string(m.reports));
    // Six decimals keep every microsecond: 1234567 is written 1.234567.
    add(Fixed(static_cast<double>(m.firstMicros) / 1e6, 6));
    add(Fixed(static_cast<double>(m.lastMicros) / 1e6, 6));
    add(CsvField(Describe(m.flags)));
    return row;
}

std::string CsvText(const Measurement& m) {
    std::string text = CsvHeader() + "\n";
    // The report count, times and flags belong to the whole measurement and repeat in each row.
    for (int k = 0; k < kChannels; ++k) text += CsvRow(m, k) + "\n";
    return text;
}

}  // namespace measure
