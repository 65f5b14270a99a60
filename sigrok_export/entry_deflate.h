// SPDX-License-Identifier: GPL-3.0-or-later
// The analog entries of a session file deflated on threads of their own: each channel of a
// chunk turned into little-endian float32 values and deflated as libzip deflates an entry
// (raw deflate, level 9, memory level 9, which gives libzip's own bytes), with its CRC-32, so
// that libzip copies them into the archive as they are. Deflating is most of what is left of
// an export once its reading is spread over the cores (2.6 s of one core for an 8-hour file).
//
// Threads: Start and Take from one thread (the exporting one); the workers ("pel-export-zip")
// end with the object. A chunk's levels are kept by the deflater until its entries are taken.
// Deflating fails only when zlib cannot allocate its state: the entry then says why.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/board.h"

namespace sigrok_export {

struct DeflatedEntry {
    std::vector<unsigned char> bytes;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;  // bytes before deflating
    bool stored = false;     // deflating made it no smaller: `bytes` are the floats
    std::string error;       // empty unless zlib failed
};

using ChunkLevels = std::shared_ptr<const std::vector<acquisition::Levels>>;
using ChannelValues = std::array<std::array<float, 256>, acquisition::kChannels>;

// One channel of `levels` as float32 values deflated.
DeflatedEntry DeflateChannel(const std::vector<acquisition::Levels>& levels,
                             const std::array<float, 256>& values, int channel);

class ChunkDeflater {
  public:
    ChunkDeflater(unsigned threads, const ChannelValues& values);
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    // Starts deflating the channels of chunk `chunk`.
    void Start(std::uint64_t chunk, ChunkLevels levels);
    bool Started(std::uint64_t chunk) const;
    // Waits for the entries of a chunk started, one per channel.
    std::vector<DeflatedEntry> Take(std::uint64_t chunk);

  private:
    struct Job {
        ChunkLevels levels;
        std::vector<DeflatedEntry> entries;
        int next = 0;  // the next channel to give a worker
        int left = acquisition::kChannels;
    };
    void Work();

    const ChannelValues& values_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::map<std::uint64_t, Job> jobs_;
    bool quit_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace sigrok_export
