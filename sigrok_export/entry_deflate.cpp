// SPDX-License-Identifier: GPL-3.0-or-later
#include "sigrok_export/entry_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "process/text.h"
#include "process/thread_name.h"

namespace sigrok_export {

namespace {

// Turns one channel of a chunk into the body of a ZIP entry: levels become floats through a
// 256-entry table, and the floats are deflated and given a CRC-32. ChunkDeflater does this on
// worker threads. Start files a job under its chunk number, workers claim its channels one by one,
// and Take waits for the last one and removes the job. One mutex guards the jobs and the quit
// flag; it is let go while a channel is deflated, so channels run side by side.
static_assert(std::endian::native == std::endian::little,
              "the session format's floats are little-endian; this copies them as they are");

// libzip's deflate: its default level is zlib's best, with the most memory.
constexpr int kLevel = Z_BEST_COMPRESSION;
constexpr int kMemLevel = 9;
constexpr std::size_t kBlockSamples = 16 * 1024;  // 64 KiB of floats at a time

}  // namespace

DeflatedEntry DeflateChannel(const std::vector<acquisition::Levels>& levels,
                             const std::array<float, 256>& values, int channel) {
    DeflatedEntry entry;
    entry.size = levels.size() * sizeof(float);
    z_stream z{};
    // Negative window bits give raw deflate without zlib's header and trailer, as a ZIP entry
    // holds it.
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        entry.error =
            process::Translate("sigrok_export", "zlib could not start deflating (out of memory)");
        return entry;
    }
    std::vector<float> block(kBlockSamples);
    uLong crc = crc32(0, nullptr, 0);
    const auto c = static_cast<std::size_t>(channel);
    std::size_t done = 0;
    int status = Z_OK;
    // The body runs once even for no levels: count is 0 and Z_FINISH closes an empty stream.
    // 40,000 levels take three rounds, of 16,384, 16,384 and 7,232.
    do {
        const std::size_t count = std::min(kBlockSamples, levels.size() - done);
        for (std::size_t i = 0; i < count; ++i) block[i] = values[levels[done + i][c]];
        done += count;
        const auto* bytes = reinterpret_cast<const Bytef*>(block.data());
        // Taken over the floats, not the deflated bytes, so it holds for the stored form too.
        crc = crc32(crc, bytes, static_cast<uInt>(count * sizeof(float)));
        z.next_in = const_cast<Bytef*>(bytes);
        z.avail_in = static_cast<uInt>(count * sizeof(float));
        const int flush = done == levels.size() ? Z_FINISH : Z_NO_FLUSH;
        // zlib must take the whole block before it is refilled: a full output buffer may mean that
        // more is pending, and Z_FINISH answers Z_OK until the stream has ended.
        do {
            // Room starts at 64 KiB and doubles once less than 16 KiB is free: with 50,000 bytes
            // written it goes to 128 KiB. next_out is set after this, as resize may move the
            // buffer.
            if (entry.bytes.size() - z.total_out < 16 * 1024) {
                entry.bytes.resize(std::max<std::size_t>(64 * 1024, entry.bytes.size() * 2));
            }
            z.next_out = entry.bytes.data() + z.total_out;
            z.avail_out = static_cast<uInt>(entry.bytes.size() - z.total_out);
            status = deflate(&z, flush);
        } while (z.avail_out == 0 || (flush == Z_FINISH && status == Z_OK));
    } while (done < levels.size());
    entry.crc = static_cast<std::uint32_t>(crc);
    deflateEnd(&z);
    if (z.total_out < entry.size) {
        entry.bytes.resize(z.total_out);
        entry.bytes.shrink_to_fit();
        return entry;
    }
    // No smaller deflated: libzip then stores the floats as they are, and so it is given them.
    entry.stored = true;
    entry.bytes.resize(static_cast<std::size_t>(entry.size));
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const float value = values[levels[i][c]];
        std::memcpy(entry.bytes.data() + i * sizeof(float), &value, sizeof(float));
    }
    return entry;
}

ChunkDeflater::ChunkDeflater(unsigned threads, const ChannelValues& values) : values_(values) {
    // At least one worker, or Take would wait for ever.
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) workers_.emplace_back([this] { Work(); });
}

ChunkDeflater::~ChunkDeflater() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that a worker about to sleep cannot miss it.
        quit_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ChunkDeflater::Start(std::uint64_t chunk, ChunkLevels levels) {
    {
        std::lock_guard lock(mutex_);
        Job& job = jobs_[chunk];
        job.levels = std::move(levels);
        job.entries.resize(acquisition::kChannels);
    }
    work_.notify_all();
}

bool ChunkDeflater::Started(std::uint64_t chunk) const {
    std::lock_guard lock(mutex_);
    return jobs_.count(chunk) != 0;
}

std::vector<DeflatedEntry> ChunkDeflater::Take(std::uint64_t chunk) {
    std::unique_lock lock(mutex_);
    const auto at = jobs_.find(chunk);
    if (at == jobs_.end()) return {};
    // The iterator outlives the wait, as Start's inserts leave a map's other nodes in place.
    done_.wait(lock, [&] { return at->second.left == 0; });
    std::vector<DeflatedEntry> entries = std::move(at->second.entries);
    jobs_.erase(at);
    return entries;
}

void ChunkDeflater::Work() {
    process::NameThisThread("export-zip");
    std::unique_lock lock(mutex_);
    for (;;) {
        Job* job = nullptr;
        work_.wait(lock, [&] {
            if (quit_) return true;
            // The earliest chunk first: it is the one libzip waits for.
            for (auto& [chunk, j] : jobs_) {
                if (j.next < acquisition::kChannels) {
                    job = &j;
                    return true;
                }
            }
            return false;
        });
        if (quit_) return;
        const int channel = job->next++;
        // This shared copy keeps the levels alive while the lock is off.
        const ChunkLevels levels = job->levels;
        lock.unlock();
        DeflatedEntry entry =
            DeflateChannel(*levels, values_[static_cast<std::size_t>(channel)], channel);
        lock.lock();
        // The job is still there: Take cannot erase it before left reaches 0, and this channel is
        // not yet counted.
        job->entries[static_cast<std::size_t>(channel)] = std::move(entry);
        if (--job->left == 0) {
            job->levels.reset();
            done_.notify_all();
        }
    }
}

}  // namespace sigrok_export
