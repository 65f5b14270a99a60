// SPDX-License-Identifier: GPL-3.0-or-later
// The sigrok export's memory and time on a recording of a given size: writes a recording of
// --mib=N MiB (1000 reports a second with jitter, the board unplugged and plugged in again
// every 20 minutes, eight waveforms), then exports it in a child process of its own and prints
// one record: rows, samples, files, seconds, the child's peak resident memory and the output's
// size. Run at two sizes, the peak memory of the larger next to the smaller one's says whether
// memory grows with the file.
//   export_memory --mib=N [--keep=FOLDER]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "csv_format.h"
#include "export_recording.h"

namespace {

std::uint64_t Argument(int argc, char** argv, const char* name, std::uint64_t fallback) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            return std::strtoull(argv[i] + prefix.size(), nullptr, 10);
        }
    }
    return fallback;
}

// Writes about `bytes` of recording; returns its rows.
std::uint64_t WriteRecording(const std::string& path, std::uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    recording::RecordingHeader header{
        "pelidron", "1.0.0", 0x1784, 0x07D8, "2026-12-24T10:00:00.000+01:00", {}};
    std::string text = recording::FormatHeader(header);
    std::uint64_t written = 0;
    std::uint64_t rows = 0;
    std::int64_t micros = 0;
    constexpr std::int64_t kReplug = 20LL * 60 * 1'000'000;  // every 20 minutes
    std::int64_t nextReplug = kReplug;
    while (written + text.size() < bytes) {
        micros += 1000 + static_cast<std::int64_t>(rows * 7919 % 61) - 30;  // 1 ms, +-30 µs
        if (micros >= nextReplug) {
            recording::AppendComment(text, micros, "board unplugged");
            micros += 2'000'000;
            recording::AppendComment(text, micros, "board plugged in");
            nextReplug += kReplug;
        }
        recording::Levels levels;
        const double t = static_cast<double>(micros) / 1e6;
        for (int c = 0; c < 8; ++c) {
            levels[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(
                127.5 + 127 * std::sin(t * (c + 1) * 0.7 + c) * (c == 7 ? 0.2 : 1.0));
        }
        recording::AppendRow(text, micros, levels);
        ++rows;
        if (text.size() > (1u << 20)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            written += text.size();
            text.clear();
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = Argument(argc, argv, "mib", 16);
    char pattern[] = "/tmp/pelidron-export-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const std::string input = folder + "/in.csv";
    const std::uint64_t rows = WriteRecording(input, mib << 20);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        sigrok_export::ExportRequest request;
        request.input = input;
        request.output = folder + "/out.sr";
        const auto begin = std::chrono::steady_clock::now();
        const sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::uint64_t samples = 0, bytes = 0;
        for (const auto& file : result.files) {
            samples += file.samples;
            bytes += std::filesystem::file_size(file.path);
        }
        char line[512];
        const int length = std::snprintf(
            line, sizeof line,
            "export mib=%llu rows=%llu rate=%u files=%zu samples=%llu seconds=%.2f "
            "peak_rss_kib=%ld out_mib=%.1f error=%s\n",
            static_cast<unsigned long long>(mib), static_cast<unsigned long long>(rows),
            result.rate, result.files.size(), static_cast<unsigned long long>(samples), seconds,
            usage.ru_maxrss, static_cast<double>(bytes) / (1 << 20),
            result.error.empty() ? "none" : result.error.c_str());
        if (::write(pipeFds[1], line, static_cast<std::size_t>(length)) != length) _exit(1);
        _exit(result.error.empty() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    char buffer[512];
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer - 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got > 0) std::fwrite(buffer, 1, static_cast<std::size_t>(got), stdout);
    std::filesystem::remove_all(folder);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
