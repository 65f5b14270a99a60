// SPDX-License-Identifier: GPL-3.0-or-later
// The sigrok export under libFuzzer: each input is a recording file, exported into session
// files of a few samples an entry. Whatever the file holds, the export ends (written or with a
// reason), every file it says it wrote is a ZIP with the version, the metadata and the eight
// channels' entries of each chunk, and the samples stay within a bound of the rows read: a
// damaged file cannot make the export write without end. Read in pieces on three threads, with
// pieces of a few bytes (piece_reader.h), and deflated on them, it writes the same samples.
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording/recording_reader.h"
#include "sigrok_export/export_recording.h"
#include "sigrok_export/session_file.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

using fuzz_files::Check;

constexpr std::size_t kChunk = 64;
// The most samples a gap between two rows can hold: a silence of 64 intervals of at least
// 1 ms splits the stretch, and the median rate is at most 20 kHz.
constexpr std::uint64_t kSamplesPerRow = 64 * 20;

std::uint64_t Rows(const std::string& path) {
    const recording::RecordingFile file = recording::RecordingFile::Open(path);
    if (!file.Ok()) return 0;
    recording::RecordingReader reader(file);
    recording::Line line;
    std::uint64_t rows = 0;
    while (reader.Next(line)) rows += line.kind == recording::Line::Kind::Row;
    return rows;
}

void CheckSessionFile(const sigrok_export::ExportedFile& written) {
    int code = 0;
    zip_t* archive = zip_open(written.path.c_str(), ZIP_RDONLY, &code);
    Check(archive != nullptr, "a file written is a ZIP");
    const std::uint64_t chunk = sigrok_export::ChunkLength(written.samples, kChunk);
    const std::uint64_t chunks = std::max<std::uint64_t>((written.samples + chunk - 1) / chunk, 1);
    Check(chunks <= sigrok_export::kMaxChunks, "a bounded number of entries");
    Check(zip_get_num_entries(archive, 0) == static_cast<zip_int64_t>(2 + 8 * chunks),
          "version, metadata and eight entries a chunk");
    zip_stat_t st;
    Check(zip_stat(archive, "analog-1-8-1", 0, &st) == 0, "the last channel's first entry");
    Check(st.size == std::min<std::uint64_t>(written.samples, chunk) * 4, "float32 a sample");
    zip_discard(archive);
}

// Each entry's name and bytes.
std::vector<std::string> Entries(const std::string& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    Check(archive != nullptr, "a file written is a ZIP");
    std::vector<std::string> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        Check(file && zip_fread(file, data.data(), st.size) == static_cast<zip_int64_t>(st.size),
              "an entry reads back whole");
        zip_fclose(file);
        entries.push_back(std::string(st.name) + "=" + data);
    }
    zip_discard(archive);
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz_files::ScratchFolder folder("export-fuzz");
    const std::string input = folder.path + "/in.csv";
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    sigrok_export::ExportRequest request;
    request.input = input;
    request.output = folder.path + "/out.sr";
    request.chunkSamples = kChunk;
    request.threads = 1;
    double last = 0;
    request.progress = [&last](double share) {
        Check(share >= last && share <= 1.0, "progress only goes forward, up to 1");
        last = share;
    };
    const sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
    if (!result.error.empty()) {
        Check(result.error.find('\n') == std::string::npos, "the reason is one line");
        return 0;
    }
    Check(!result.files.empty(), "at least one file");
    Check(result.rate >= 1, "a rate");
    std::uint64_t samples = 0;
    for (const sigrok_export::ExportedFile& written : result.files) {
        CheckSessionFile(written);
        samples += written.samples;
    }
    Check(samples <= (Rows(input) + 1) * kSamplesPerRow, "samples within a bound of the rows");

    sigrok_export::ExportRequest threaded = request;
    threaded.output = folder.path + "/threaded.sr";
    threaded.threads = 3;
    threaded.pieceBytes = 1 + size % 61;
    threaded.progress = nullptr;
    const sigrok_export::ExportResult other = sigrok_export::ExportRecording(threaded);
    Check(other.error.empty(), "written on three threads too");
    Check(other.files.size() == result.files.size(), "as many files on three threads");
    for (std::size_t i = 0; i < result.files.size(); ++i) {
        Check(other.files[i].samples == result.files[i].samples &&
                  other.files[i].endedBy == result.files[i].endedBy,
              "the same stretches on three threads");
        Check(Entries(other.files[i].path) == Entries(result.files[i].path),
              "the same entries on three threads");
    }
    Check(other.notes == result.notes, "the same notes on three threads");
    return 0;
}
