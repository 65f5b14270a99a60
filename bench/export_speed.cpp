// SPDX-License-Identifier: GPL-3.0-or-later
// The sigrok export's speed on a recording already on disk, one figure a process (so that its
// peak resident memory is that run's alone), for bench/export-speed.sh:
//   export_speed --index=FILE                 the seek index built over FILE (the replay's scan)
//   export_speed --export=FILE [--threads=N]  FILE exported to a folder of its own, then removed
// Each prints one record: what, seconds, MB/s of the recording, rows or samples, and the
// process's peak resident memory (getrusage).
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "recording/recording_reader.h"
#include "replay/recording_index.h"
#include "sigrok_export/export_recording.h"
#include "sigrok_export/piece_reader.h"

namespace {

std::string Option(int argc, char** argv, const char* name) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return argv[i] + prefix.size();
    }
    return {};
}

long PeakKib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Since(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string index = Option(argc, argv, "index");
    const std::string input = index.empty() ? Option(argc, argv, "export") : index;
    if (input.empty()) {
        std::fprintf(stderr, "usage: export_speed --index=FILE | --export=FILE [--threads=N]\n");
        return 2;
    }
    const double mb = static_cast<double>(std::filesystem::file_size(input)) / 1e6;
    const auto begin = std::chrono::steady_clock::now();
    if (!index.empty()) {
        const recording::RecordingFile file = recording::RecordingFile::Open(input);
        if (!file.Ok()) return 1;
        replay::RecordingIndex built;
        const std::atomic<bool> stop{false};
        replay::BuildIndex(file, built, stop);
        const double took = Since(begin);
        std::printf("index seconds=%.3f mb_s=%.0f rows=%llu peak_rss_kib=%ld\n", took, mb / took,
                    static_cast<unsigned long long>(built.Summary().rows), PeakKib());
        return 0;
    }
    char pattern[] = "/tmp/pelidron-export-speed-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    sigrok_export::ExportRequest request;
    request.input = input;
    request.output = folder + "/out.sr";
    const std::string threads = Option(argc, argv, "threads");
    request.threads = threads.empty() ? 0 : static_cast<unsigned>(std::atoi(threads.c_str()));
    const sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
    const double took = Since(begin);
    std::uint64_t samples = 0;
    std::uint64_t bytes = 0;
    for (const auto& file : result.files) {
        samples += file.samples;
        bytes += std::filesystem::file_size(file.path);
    }
    std::filesystem::remove_all(folder);
    std::printf(
        "export threads=%u seconds=%.3f mb_s=%.0f samples=%llu out_mib=%.1f "
        "peak_rss_kib=%ld error=%s\n",
        request.threads != 0 ? request.threads : sigrok_export::DefaultReadThreads(), took,
        mb / took, static_cast<unsigned long long>(samples), static_cast<double>(bytes) / (1 << 20),
        PeakKib(), result.error.empty() ? "none" : result.error.c_str());
    return result.error.empty() ? 0 : 1;
}
