// SPDX-License-Identifier: GPL-3.0-or-later
#include "sigrok_export/session_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "process/text.h"
#include "sigrok_export/entry_deflate.h"

namespace sigrok_export {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the session format's floats are little-endian; this copies them as they are");

// What libzip's callbacks share: the levels in memory and why writing failed.
class EntryData {
  public:
    EntryData(const SessionSpec& spec, SampleSource& source)
        : spec_(spec),
          source_(source),
          chunk_(sigrok_export::ChunkLength(spec.samples, spec.chunkSamples, spec.maxChunks)),
          held_(std::min<std::uint64_t>(chunk_, spec.chunkSamples)) {
        if (spec.threads > 1 && spec.samples > 0 && chunk_ <= held_)
            deflater_ = std::make_unique<ChunkDeflater>(spec.threads, spec.values);
    }

    // Entry of chunk `chunk`, channel `channel`: its state for one libzip source.
    struct Entry {
        EntryData* data;
        std::uint64_t chunk;
        int channel;
        std::uint64_t next = 0;  // the next sample of the chunk to hand over
    };

    zip_int64_t Open(Entry& entry) {
        entry.next = 0;
        if (deflater_) return Ready(entry.chunk);
        if (entry.channel == 0) {
            loaded_ = entry.chunk;
            source_.Mark();
            return Load(entry.chunk, 0);
        }
        // libzip writes entries in the order they were added; this is the check.
        if (loaded_ != entry.chunk) return Fail("libzip read the chunks out of order");
        if (first_ == 0 && levels_.size() == ChunkLength(entry.chunk)) return 0;  // all held
        source_.Rewind();
        return Load(entry.chunk, 0);
    }

    zip_int64_t Read(Entry& entry, void* out, zip_uint64_t length) {
        if (deflater_) {
            if (entry.chunk != loaded_) return Fail("libzip read the chunks out of order");
            const DeflatedEntry& deflated = deflated_[static_cast<std::size_t>(entry.channel)];
            const std::size_t count = static_cast<std::size_t>(
                std::min<std::uint64_t>(length, deflated.bytes.size() - entry.next));
            std::memcpy(out, deflated.bytes.data() + entry.next, count);
            entry.next += count;
            return static_cast<zip_int64_t>(count);
        }
        if (entry.next == ChunkLength(entry.chunk)) return 0;
        if (entry.next == first_ + levels_.size() && Load(entry.chunk, entry.next) < 0) return -1;
        const std::uint64_t room = length / sizeof(float);
        const std::size_t count =
            static_cast<std::size_t>(std::min(room, first_ + levels_.size() - entry.next));
        const std::size_t from = static_cast<std::size_t>(entry.next - first_);
        const std::array<float, 256>& values =
            spec_.values[static_cast<std::size_t>(entry.channel)];
        auto* floats = static_cast<unsigned char*>(out);
        for (std::size_t i = 0; i < count; ++i) {
            const float value = values[levels_[from + i][static_cast<std::size_t>(entry.channel)]];
            std::memcpy(floats + i * sizeof(float), &value, sizeof(float));
        }
        entry.next += count;
        return static_cast<zip_int64_t>(count * sizeof(float));
    }

    // What libzip is told of an entry before it writes it; deflated ahead, its deflated size
    // and CRC, so that it copies the bytes as they are.
    zip_int64_t Stat(Entry& entry, zip_stat_t* st) {
        zip_stat_init(st);
        st->size = EntryBytes(entry.chunk);
        st->valid |= ZIP_STAT_SIZE;
        if (!deflater_) return 0;
        if (Ready(entry.chunk) < 0) return -1;
        const DeflatedEntry& deflated = deflated_[static_cast<std::size_t>(entry.channel)];
        if (deflated.stored) return 0;  // libzip tries to deflate them, then stores them
        st->comp_size = deflated.bytes.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = deflated.crc;
        st->valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        return 0;
    }

    zip_uint64_t EntryBytes(std::uint64_t chunk) const {
        return ChunkLength(chunk) * sizeof(float);
    }
    std::uint64_t Chunks() const { return (spec_.samples + chunk_ - 1) / chunk_; }
    const std::string& Failure() const { return failure_; }
    zip_error_t* Error() { return &error_; }

  private:
    std::uint64_t ChunkLength(std::uint64_t chunk) const {
        return std::min(chunk_, spec_.samples - chunk * chunk_);
    }
    // Samples [from, from + held_) of `chunk`, the next ones the source gives.
    zip_int64_t Load(std::uint64_t chunk, std::uint64_t from) {
        first_ = from;
        levels_.resize(static_cast<std::size_t>(std::min(held_, ChunkLength(chunk) - from)));
        if (levels_.empty()) return 0;
        const std::string error = source_.Fill(levels_);
        return error.empty() ? 0 : Fail(error);
    }
    // Chunk `chunk`'s entries deflated, and the next chunk's started: its samples are made
    // while the workers deflate.
    zip_int64_t Ready(std::uint64_t chunk) {
        if (chunk == loaded_) return 0;
        if (loaded_ != UINT64_MAX ? chunk != loaded_ + 1 : chunk != 0)
            return Fail("libzip read the chunks out of order");
        for (std::uint64_t c = chunk; c < std::min(chunk + 2, Chunks()); ++c) {
            if (deflater_->Started(c)) continue;
            auto levels = std::make_shared<std::vector<acquisition::Levels>>(
                static_cast<std::size_t>(ChunkLength(c)));
            if (const std::string error = source_.Fill(*levels); !error.empty()) return Fail(error);
            deflater_->Start(c, std::move(levels));
        }
        deflated_ = deflater_->Take(chunk);
        loaded_ = chunk;
        for (const DeflatedEntry& entry : deflated_) {
            if (!entry.error.empty()) return Fail(entry.error);
        }
        return 0;
    }
    zip_int64_t Fail(const std::string& why) {
        if (failure_.empty()) failure_ = why;
        zip_error_set(&error_, ZIP_ER_READ, EIO);
        return -1;
    }

    const SessionSpec& spec_;
    SampleSource& source_;
    const std::uint64_t chunk_;  // samples a chunk
    const std::uint64_t held_;   // samples in memory at most
    std::vector<acquisition::Levels> levels_;
    std::uint64_t first_ = 0;  // levels_[0] is this sample of the chunk
    std::uint64_t loaded_ = UINT64_MAX;
    std::string failure_;
    zip_error_t error_{};
    std::unique_ptr<ChunkDeflater> deflater_;  // deflating ahead on threads of its own
    std::vector<DeflatedEntry> deflated_;      // chunk loaded_'s entries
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
            if (entry.data->Stat(entry, static_cast<zip_stat_t*>(data)) < 0) return -1;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(entry.data->Error(), data, length);
        case ZIP_SOURCE_SUPPORTS:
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
    return zip_strerror(archive);
}

std::string Reason(int error) {
    return std::strerror(error);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file of the export's own beside `path`, made new (never one that is there), with the mode
// any new file gets (0666 less the umask), which libzip's temporary file inside it copies.
struct OwnFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::string error;
};

OwnFile MakeOwnFile(const std::string& path) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // ".partial-XXXXXX" and libzip's ".XXXXXX" after it: a name the target may have (up to
    // NAME_MAX bytes) is cut short for them, at a character's start, or no file could be made.
    constexpr std::size_t kAdded = sizeof ".partial-XXXXXX" - 1 + sizeof ".XXXXXX" - 1;
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t stem = path.size();
    if (stem - nameStart + kAdded > NAME_MAX) {
        stem = nameStart + (NAME_MAX - kAdded);
        while (stem > nameStart && (static_cast<unsigned char>(path[stem]) & 0xC0) == 0x80) --stem;
    }
    std::random_device seed;
    std::mt19937 random(seed());
    OwnFile own;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path.substr(0, stem) + ".partial-";
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            own.error = Reason(errno);
            return own;
        }
        struct stat st {};
        const bool known = ::fstat(fd, &st) == 0;
        own.error = known ? "" : Reason(errno);
        ::close(fd);
        if (!known) {
            ::unlink(name.c_str());
            return own;
        }
        own.path = name;
        own.device = st.st_dev;
        own.inode = st.st_ino;
        return own;
    }
    own.error = process::Translate("sigrok_export", "no free name for a temporary file beside it");
    return own;
}

// Takes the file away if it still is the one made.
void RemoveOwnFile(const OwnFile& own) {
    struct stat st {};
    if (::lstat(own.path.c_str(), &st) == 0 && st.st_dev == own.device && st.st_ino == own.inode)
        ::unlink(own.path.c_str());
}

// The archive's data on the disk before it takes its name, so that a crash leaves the old file
// or the new one, never an empty one.
std::string SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Reason(errno);
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    return synced ? std::string() : Reason(error);
}

// Renames `from` to `to`; without `replace` never over a file that is there.
std::string TakeName(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? std::string() : Reason(errno);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno == EEXIST) return kTakenMeanwhile;
    if (errno != EINVAL && errno != ENOSYS) return Reason(errno);
    // A file system without RENAME_NOREPLACE (some network ones): a link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno == EEXIST ? kTakenMeanwhile : Reason(errno);
    ::unlink(from.c_str());
    return {};
}

}  // namespace

std::uint64_t ChunkLength(std::uint64_t samples, std::size_t chunkSamples,
                          std::uint64_t maxChunks) {
    const std::uint64_t least = (samples + maxChunks - 1) / std::max<std::uint64_t>(maxChunks, 1);
    return std::max<std::uint64_t>({least, chunkSamples, 1});
}

std::string WriteSessionFile(const SessionSpec& spec, SampleSource& source) {
    struct stat there {};
    // The export looked before it began: a file there now came meanwhile.
    if (!spec.overwrite && ::lstat(spec.path.c_str(), &there) == 0) return kTakenMeanwhile;
    OwnFile own = MakeOwnFile(spec.path);
    if (!own.error.empty()) return own.error;
    auto failed = [&own](std::string reason) {
        RemoveOwnFile(own);
        return reason;
    };
    int code = 0;
    zip_t* archive = zip_open(own.path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        return failed(reason);
    }
    const std::string metadata = Metadata(spec);
    auto add = [archive](const char* name, zip_source_t* source) {
        if (!source) return false;
        if (zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            return false;
        }
        return true;
    };
    if (!add("version", zip_source_buffer(archive, "2", 1, 0)) ||
        !add("metadata", zip_source_buffer(archive, metadata.data(), metadata.size(), 0))) {
        const std::string reason = ZipReason(archive);
        zip_discard(archive);
        return failed(reason);
    }

    EntryData data(spec, source);
    // An empty session still has its channels' entries, which sigrok-cli looks for.
    const std::uint64_t chunks = std::max<std::uint64_t>(data.Chunks(), 1);
    std::vector<EntryData::Entry> entries;
    entries.reserve(static_cast<std::size_t>(chunks) * spec.names.size());
    for (std::uint64_t chunk = 0; chunk < chunks; ++chunk) {
        for (int channel = 0; channel < static_cast<int>(spec.names.size()); ++channel) {
            entries.push_back({&data, chunk, channel});
            const std::string name =
                "analog-1-" + std::to_string(channel + 1) + "-" + std::to_string(chunk + 1);
            if (!add(name.c_str(), zip_source_function(archive, EntryCallback, &entries.back()))) {
                const std::string reason = ZipReason(archive);
                zip_discard(archive);
                return failed(reason);
            }
        }
    }
    if (zip_close(archive) < 0) {
        std::string reason = data.Failure().empty() ? ZipReason(archive) : data.Failure();
        zip_discard(archive);
        return failed(reason);
    }
    // libzip renamed its temporary file over the one made: that is the export's file now.
    struct stat closed {};
    if (::lstat(own.path.c_str(), &closed) == 0) {
        own.device = closed.st_dev;
        own.inode = closed.st_ino;
    }
    if (std::string reason = SyncFile(own.path); !reason.empty()) return failed(reason);
    if (spec.beforeNaming) {
        if (std::string reason = spec.beforeNaming(); !reason.empty()) return failed(reason);
    }
    if (std::string reason = TakeName(own.path, spec.path, spec.overwrite); !reason.empty())
        return failed(reason);
    // The new name on the disk too; a folder that cannot be synced (FAT) still has it.
    const int folder = ::open(FolderOf(spec.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

}  // namespace sigrok_export
