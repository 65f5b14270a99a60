// SPDX-License-Identifier: GPL-3.0-or-later
// Writes one sigrok session file (format version 2), the ZIP that PulseView and sigrok-cli
// open: an entry `version` ("2"), an INI entry `metadata` (the rate, eight analog channels and
// their names) and per channel and chunk an entry `analog-1-N-M` of little-endian float32
// values, N the channel from 1, M the chunk from 1. Written with libzip.
//
// The samples are not held: libzip pulls each entry's data while it writes the archive, and
// the entries are added chunk by chunk (all eight channels of chunk 1, then of chunk 2, ...),
// so one chunk's levels are in memory at a time, each channel turned into floats as libzip
// reads it. libzip keeps some 400 bytes for each entry until the archive is closed, so a file
// has at most kMaxChunks chunks: past that the chunks grow, and a chunk longer than the levels
// held (kChunkSamples) is made again from the recording for each channel. With `threads`, a
// chunk held whole is deflated ahead instead, its eight entries on threads of their own while
// the next chunk's samples are made (two chunks held), and libzip copies the deflated bytes.
// Memory is the same
// for a thousand samples as for 10^12.
//
// The archive is written under a name of its own beside the target (OUT.sr.partial-XXXXXX,
// libzip's own temporary file inside it) and takes the target's name only when it is whole,
// without replacing a file that came there meanwhile unless asked to: the target is either
// complete or as it was.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "acquisition/board.h"
#include "sigrok_export/sampling.h"

namespace sigrok_export {

// 1 Mi samples: 4 MiB per entry, as libsigrok's own srzip output chunks.
inline constexpr std::size_t kChunkSamples = 1u << 20;
// 1024 chunks of 1 Mi samples: 2^30 samples (12 days at 1000 reports a second) before the chunks
// grow; 8 Ki entries, some 3.4 MB of libzip's (4096 chunks took 13.4 MB, bench/RESULTS.md).
inline constexpr std::uint64_t kMaxChunks = 1024;

// How many samples a chunk of a file of `samples` holds.
std::uint64_t ChunkLength(std::uint64_t samples, std::size_t chunkSamples,
                          std::uint64_t maxChunks = kMaxChunks);

// The samples of one file, in order.
class SampleSource {
  public:
    virtual ~SampleSource() = default;
    // Fills `out` with the next samples; empty when it did, else why not (the file is then not
    // written).
    virtual std::string Fill(std::span<acquisition::Levels> out) = 0;
    // Remembers the place (a chunk's start), and goes back to it: a chunk longer than the levels
    // held is made again for each channel.
    virtual void Mark() = 0;
    virtual void Rewind() = 0;
};

struct SessionSpec {
    std::string path;
    bool overwrite = false;  // else an existing file is an error
    std::uint32_t rate = 1;  // Hz
    std::uint64_t samples = 0;
    std::array<std::string, acquisition::kChannels> names;
    // Channel c's level L is written as values[c][L] (volts).
    std::array<std::array<float, 256>, acquisition::kChannels> values{};
    std::size_t chunkSamples = kChunkSamples;  // also the most levels held at a time
    // Above 1, a chunk's entries are deflated on this many threads of their own while the next
    // chunk's samples are made (entry_deflate.h), two chunks of levels held; a chunk longer
    // than chunkSamples is deflated by libzip as it writes, as with 1. The archive's bytes are
    // the same either way.
    unsigned threads = 1;
    std::uint64_t maxChunks = kMaxChunks;
    // Called when the archive is whole, before it takes its name: empty to go on, else why not
    // (nothing is then named).
    std::function<std::string()> beforeNaming;
};

// What WriteSessionFile says when the name was free at the start but another program made a
// file there while the archive was written (that file is left as it is).
inline constexpr const char* kTakenMeanwhile =
    "another program made a file of that name while the export ran; it is left as it is";

// Writes the file; empty when it was written, else why not.
std::string WriteSessionFile(const SessionSpec& spec, SampleSource& source);

}  // namespace sigrok_export
