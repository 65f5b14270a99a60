// SPDX-License-Identifier: GPL-3.0-or-later
// A Measurement as CSV, for `pelidron --measure` and the "Measurements" window's "Copy as CSV":
// a header line, then one row a channel, A to H:
//   channel,last,minimum,maximum,mean,rms,ac_rms,peak_to_peak,unit,count_size,frequency,
//   frequency_unit,duty_cycle,duty_unit,reports,first_s,last_s,flags
// Values in the channel's unit (the `unit` column) with calibration::Decimals' decimals (the
// mean, RMS and σ with one more), the count's size as its shortest exact text, the frequency to
// 6 significant digits in Hz and the duty cycle in % to 0.1, or "none" for both; `first_s` and
// `last_s` are the first and last report's times in seconds (microseconds, as a recording writes
// them), `flags` is Describe(SpanFlags), empty when nothing happened. A field holding a comma or
// a double quote (a unit may) is quoted. Lines end with LF. Thread: any; no state.
#pragma once

#include <string>

#include "measure/statistics.h"

namespace measure {

std::string CsvHeader();                                // without its line end
std::string CsvRow(const Measurement& m, int channel);  // without its line end
std::string CsvText(const Measurement& m);              // the header and eight rows
// CSV's quoting of one field: as it is, or in double quotes with each quote doubled.
std::string CsvField(const std::string& text);

}  // namespace measure
