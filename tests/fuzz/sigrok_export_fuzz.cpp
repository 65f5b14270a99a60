// SPDX-License-Identifier: GPL-3.0-or-later
// The sigrok export under libFuzzer: each input is a recording file, exported into session
// files of a few samples an entry. Whatever the file holds, the export ends (written or with a
// reason), every file it says it wrote is a ZIP with the version, the metadata and the eight
// channels' entries of each chunk, and the samples stay within a bound of the rows read: a
// damaged file cannot make the export write without end.
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
    return 0;
}
