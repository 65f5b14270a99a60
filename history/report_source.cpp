// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/report_source.h"

#include "history/fill_columns.h"

namespace history {

// Hands itself to the shared FillColumns, the fallback for sources without their own Columns.
void ReportSource::Columns(std::span<const std::int64_t> starts, std::span<Column> out) const {
    FillColumns(*this, starts, out);
}

}  // namespace history
