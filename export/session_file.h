// SPDX-License-Identifier: GPL-3.0-or-later
// Writes one sigrok session file (format version 2), the ZIP that PulseView and sigrok-cli
// open: an entry `version` ("2"), an INI entry `metadata` (the rate, eight analog channels and
// their names) and per channel and chunk an entry `analog-1-N-M` of little-endian float32
// values, N the channel from 1, M the chunk from 1. Written with libzip.
//
// The samples are not held: libzip pulls each entry's data while it writes the archive, and
// the entries are added chunk by chunk (all eight channels of chunk 1, then of chunk 2, ...),
// so one chunk's levels are in memory at a time, each channel turned into floats as libzip
// reads it. libzip writes into a temporary file beside the target and renames it when the
// archive is whole: the target is either complete or not there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "sampling.h"

namespace sigrok_export {

// 1 Mi samples: 4 MiB per entry, as libsigrok's own srzip output chunks.
inline constexpr std::size_t kChunkSamples = 1u << 20;

struct SessionSpec {
    std::string path;
    bool overwrite = false;  // else an existing file is an error
    std::uint32_t rate = 1;  // Hz
    std::uint64_t samples = 0;
    std::array<std::string, 8> names;
    // Channel c's level L is written as values[c][L] (volts).
    std::array<std::array<float, 256>, 8> values{};
    std::size_t chunkSamples = kChunkSamples;
};

// Fills `out` with the next samples in order; empty when it did, else why not (the file is
// then not written).
using FillSamples = std::function<std::string(std::span<Levels> out)>;

// Writes the file; empty when it was written, else why not.
std::string WriteSessionFile(const SessionSpec& spec, const FillSamples& fill);

}  // namespace sigrok_export
