// SPDX-License-Identifier: GPL-3.0-or-later
// One line of a recording's body as the program hands it to be written (recording::AppendEntry,
// RecordWriter::Add): a row of levels, or a mark of what happened between two rows. Plain data.
#pragma once

#include <cstdint>

#include "acquisition/board.h"

namespace recording {

struct Entry {
    enum class Kind : std::uint8_t {
        Report,
        Dropped,
        Unplugged,
        Plugged,
        Silence,
        Unread,
        Jump,
        Trigger
    };
    Kind kind = Kind::Report;
    acquisition::Levels levels{};
    std::int64_t micros = 0;  // since the recording started; Jump: where the replay jumped from
    // Dropped, Unread: how many reports are missing here. Silence: how long no report came (us).
    // Trigger: the channel, 0 (A) to 7 (H).
    std::uint64_t count = 0;
    // Silence: the stream's usual interval between reports (us). Trigger: 1 rising, 0 falling.
    std::uint64_t interval = 0;
    // Jump: where the replay went, the time the rows after it go on from. Trigger: the level
    // crossed, in thousandths of a count (TriggerMark).
    std::int64_t to = 0;
};

}  // namespace recording
