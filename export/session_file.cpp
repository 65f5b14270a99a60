// SPDX-License-Identifier: GPL-3.0-or-later
#include "session_file.h"

#include <zip.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace sigrok_export {

namespace {

// Streams recorded levels into a ZIP archive through libzip callbacks. WriteSessionFile first only
// registers entries: two small buffers, then one callback source per chunk and channel. The
// samples are fetched inside zip_close, when EntryCallback passes libzip's commands to the
// EntryData the entries share. Opening a chunk's channel 0 refills the shared level buffer and the
// other channels convert from it, so entries have to be read in the order they were added.
static_assert(std::endian::native == std::endian::little,
              "the session format's floats are little-endian; this copies them as they are");

// What libzip's callbacks share: the chunk of levels in memory and why writing failed.
class EntryData {
  public:
    EntryData(const SessionSpec& spec, const FillSamples& fill) : spec_(spec), fill_(fill) {}

    // Entry of chunk `chunk`, channel `channel`: its state for one libzip source.
    struct Entry {
        EntryData* data;
        std::uint64_t chunk;
        int channel;
        std::size_t next = 0;  // the next sample of the chunk to hand over
    };

    // Channel 0 comes first in each chunk and calls fill_, which moves on through the samples with
    // each call, so its entry must be opened just once per chunk. The other channels only check
    // that their chunk is still loaded.
    zip_int64_t Open(Entry& entry) {
        entry.next = 0;
        if (entry.channel == 0) {
            loaded_ = entry.chunk;
            levels_.resize(ChunkLength(entry.chunk));
            const std::string error = fill_(levels_);
            if (!error.empty()) return Fail(error);
        } else if (loaded_ != entry.chunk) {
            // libzip writes entries in the order they were added; this is the check.
            return Fail("libzip read the chunks out of order");
        }
        return 0;
    }

    // Hands over as many whole floats as fit and keeps the position in entry.next. With length 10,
    // room is 2 and 8 bytes are returned; at the chunk's end the result is 0, which libzip takes
    // as end of data.
    zip_int64_t Read(Entry& entry, void* out, zip_uint64_t length) {
        const std::size_t room = static_cast<std::size_t>(length / sizeof(float));
        const std::size_t count = std::min(room, levels_.size() - entry.next);
        const std::array<float, 256>& values =
            spec_.values[static_cast<std::size_t>(entry.channel)];
        auto* floats = static_cast<unsigned char*>(out);
        for (std::size_t i = 0; i < count; ++i) {
            const float value =
                values[levels_[entry.next + i][static_cast<std::size_t>(entry.channel)]];
            // `out` is plain bytes with no promised float alignment, hence the bytewise copy.
            std::memcpy(floats + i * sizeof(float), &value, sizeof(float));
        }
        entry.next += count;
        return static_cast<zip_int64_t>(count * sizeof(float));
    }

    zip_uint64_t EntryBytes(std::uint64_t chunk) const {
        return ChunkLength(chunk) * sizeof(float);
    }
    std::uint64_t Chunks() const {
        // Rounds up so that a partial last chunk counts: 2500 samples in chunks of 1000 give 3499
        // / 1000 = 3. chunkSamples must not be 0.
        return (spec_.samples + spec_.chunkSamples - 1) / spec_.chunkSamples;
    }
    const std::string& Failure() const { return failure_; }
    zip_error_t* Error() { return &error_; }

  private:
    std::size_t ChunkLength(std::uint64_t chunk) const {
        // A chunk beginning past the last sample would make the unsigned subtraction below wrap.
        // Of 2500 samples in chunks of 1000, chunk 2 begins at 2000 and gets 500.
        const std::uint64_t begin = chunk * spec_.chunkSamples;
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(spec_.chunkSamples, spec_.samples - begin));
    }
    zip_int64_t Fail(const std::string& why) {
        if (failure_.empty()) failure_ = why;
        zip_error_set(&error_, ZIP_ER_READ, EIO);
        return -1;
    }

    const SessionSpec& spec_;
    const FillSamples& fill_;
    std::vector<Levels> levels_;
    // Matches no real chunk, so a channel above 0 opened before any fill is rejected.
    std::uint64_t loaded_ = UINT64_MAX;
    std::string failure_;
    zip_error_t error_{};
};

zip_int64_t EntryCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& entry = *static_cast<EntryData::Entry*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            return entry.data->Open(entry);
        case ZIP_SOURCE_READ:
            return entry.data->Read(entry, data, length);
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) return -1;
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = entry.data->EntryBytes(entry.chunk);
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(entry.data->Error(), data, length);
        case ZIP_SOURCE_SUPPORTS:
            // No seek command is offered, so libzip has to read each entry from front to back.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(entry.data->Error(), ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

std::string Metadata(const SessionSpec& spec) {
    // libsigrok reads nothing from [global]; its own files name their sigrok version there.
    std::string text = "[global]\nwritten by=pelidron\n\n[device 1]\n";
    text += "samplerate=" + std::to_string(spec.rate) + " Hz\n";
    text += "total analog=" + std::to_string(spec.names.size()) + "\n";
    for (std::size_t c = 0; c < spec.names.size(); ++c) {
        text += "analog" + std::to_string(c + 1) + "=" + spec.names[c] + "\n";
    }
    return text;
}

std::string ZipReason(zip_t* archive) {
    // The text belongs to the archive, so it is copied before the caller discards the archive.
    return zip_strerror(archive);
}

}  // namespace

std::string WriteSessionFile(const SessionSpec& spec, const FillSamples& fill) {
    int code = 0;
    const int flags = ZIP_CREATE | ZIP_TRUNCATE | (spec.overwrite ? 0 : ZIP_EXCL);
    zip_t* archive = zip_open(spec.path.c_str(), flags, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (code == ZIP_ER_EXISTS) reason = "it exists";
        return reason;
    }
    // Must live until zip_close: with a last argument of 0, zip_source_buffer neither copies nor
    // frees these bytes.
    const std::string metadata = Metadata(spec);
    auto add = [archive](const char* name, zip_source_t* source) {
        if (!source) return false;
        if (zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add takes over the source only on success; after a failure it is still ours
            // to free.
            zip_source_free(source);
            return false;
        }
        return true;
    };
    if (!add("version", zip_source_buffer(archive, "2", 1, 0)) ||
        !add("metadata", zip_source_buffer(archive, metadata.data(), metadata.size(), 0))) {
        const std::string reason = ZipReason(archive);
        zip_discard(archive);
        return reason;
    }

    EntryData data(spec, fill);
    // An empty session still has its channels' entries, which sigrok-cli looks for.
    const std::uint64_t chunks = std::max<std::uint64_t>(data.Chunks(), 1);
    std::vector<EntryData::Entry> entries;
    // libzip keeps pointers to the elements, so the vector must not reallocate: 3 chunks of 8
    // channels reserve 24 places up front.
    entries.reserve(static_cast<std::size_t>(chunks) * spec.names.size());
    for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
        for (int channel = 0; channel < static_cast<int>(spec.names.size()); ++channel) {
            entries.push_back({&data, chunk, channel});
            const std::string name =
                "analog-1-" + std::to_string(channel + 1) + "-" + std::to_string(chunk + 1);
            if (!add(name.c_str(), zip_source_function(archive, EntryCallback, &entries.back()))) {
                const std::string reason = ZipReason(archive);
                zip_discard(archive);
                return reason;
            }
        }
    }
    // The callbacks run in here. A failed close leaves the archive open, hence the discard; fill's
    // own reason is preferred because libzip knows only a read error.
    if (zip_close(archive) < 0) {
        std::string reason = data.Failure().empty() ? ZipReason(archive) : data.Failure();
        zip_discard(archive);
        return reason;
    }
    return {};
}

}  // namespace sigrok_export
