// SPDX-License-Identifier: GPL-3.0-or-later
// The logger's batches and description (fleet/fleet_format.h) as the remote board takes them:
// each report and mark at its time since the logger's origin, so that a recording made of them
// has the rows of the logger's own file.
//
// Plain functions, any thread; a payload that is not the logger's is a result (false, none).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "watch/remote_board.h"

namespace watch {

// Decodes one batch (fleet::Decode); times relative to `originNanos`. Marks the window has no
// use for (a trigger's crossing, a silence it finds again itself) are left out.
bool DecodeLoggerBatch(std::string_view payload, std::int64_t originNanos,
                       std::vector<BatchItem>& items);

// The origin (ns since the Unix epoch) a description names in its origin_ns, or none.
std::optional<std::int64_t> OriginOfDescription(std::string_view description);

}  // namespace watch
