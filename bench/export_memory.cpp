// SPDX-License-Identifier: GPL-3.0-or-later
// The sigrok export's memory and time on a recording of a given size: writes a recording of
// --mib=N MiB (1000 reports a second with jitter, the board unplugged and plugged in again
// every 20 minutes, eight waveforms), then exports it in a child process of its own and prints
// one record: rows, samples, files, seconds, the child's peak resident memory and the output's
// size. Run at two sizes, the peak memory of the larger next to the smaller one's says whether
// memory grows with the file.
//   export_memory --mib=N [--max-chunks=N]
// With --sparse-rate=HZ it writes instead the recording of a --rate bomb, 2001 rows 639 s apart
// (63 KB, 1.28e12 samples at 1 MHz), and exports it at HZ with --allow-large, cancelled after
// --seconds=S (default 5) if not done: the peak memory against the samples asked for says
// whether memory grows with them.
//   export_memory --sparse-rate=HZ [--seconds=S]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "acquisition/board.h"
#include "recording/csv_format.h"
#include "sigrok_export/export_recording.h"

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
            recording::AppendComment(text, micros, recording::kUnplugged);
            micros += 2'000'000;
            recording::AppendComment(text, micros, recording::kPlugged);
            nextReplug += kReplug;
        }
        acquisition::Levels levels;
        const double t = static_cast<double>(micros) / 1e6;
        for (int c = 0; c < acquisition::kChannels; ++c) {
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

// The --rate bomb's recording: rows 639 s apart, one stretch (the median interval is theirs).
std::uint64_t WriteSparseRecording(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    recording::RecordingHeader header{
        "pelidron", "1.0.0", 0x1784, 0x07D8, "2026-12-24T10:00:00.000+01:00", {}};
    std::string text = recording::FormatHeader(header);
    constexpr std::uint64_t kRows = 2001;
    for (std::uint64_t row = 0; row < kRows; ++row) {
        acquisition::Levels levels;
        for (int c = 0; c < acquisition::kChannels; ++c)
            levels[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(row * (c + 1));
        recording::AppendRow(text, static_cast<std::int64_t>(row) * 639'000'000, levels);
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return kRows;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = Argument(argc, argv, "mib", 16);
    const std::uint64_t sparseRate = Argument(argc, argv, "sparse-rate", 0);
    const std::uint64_t seconds = Argument(argc, argv, "seconds", 5);
    // Fewer chunks a file than the export's own 1024: each chunk longer than the 1 Mi samples
    // held, so made again for each channel (what past 2^30 samples costs).
    const std::uint64_t maxChunks = Argument(argc, argv, "max-chunks", 0);
    char pattern[] = "/tmp/pelidron-export-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const std::string input = folder + "/in.csv";
    const std::uint64_t rows =
        sparseRate != 0 ? WriteSparseRecording(input) : WriteRecording(input, mib << 20);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        sigrok_export::ExportRequest request;
        request.input = input;
        request.output = folder + "/out.sr";
        request.maxChunks = maxChunks;
        std::atomic<bool> cancel{false};
        std::uint64_t planned = 0;
        std::thread timer;
        if (sparseRate != 0) {
            request.rate = static_cast<std::uint32_t>(sparseRate);
            request.allowLarge = true;
            request.cancel = &cancel;
            request.planned = [&planned](const std::string& line) {
                // "IN: 1 file, N samples at ..."
                const std::size_t at = line.find(" file");
                const std::size_t comma = line.find(", ", at);
                if (comma != std::string::npos)
                    planned = std::strtoull(line.c_str() + comma + 2, nullptr, 10);
            };
            timer = std::thread([&cancel, seconds] {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
                while (!cancel && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                cancel = true;
            });
        }
        const auto begin = std::chrono::steady_clock::now();
        sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (timer.joinable()) {
            cancel = true;
            timer.join();
        }
        const bool cancelled = result.error.ends_with(": cancelled");
        if (cancelled) result.error.clear();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::uint64_t samples = 0, bytes = 0;
        for (const auto& file : result.files) {
            samples += file.samples;
            bytes += std::filesystem::file_size(file.path);
        }
        if (sparseRate != 0) samples = planned;
        char line[512];
        const int length = std::snprintf(
            line, sizeof line,
            "export mib=%llu rows=%llu rate=%u files=%zu samples=%llu seconds=%.2f "
            "peak_rss_kib=%ld out_mib=%.1f cancelled=%s error=%s\n",
            static_cast<unsigned long long>(mib), static_cast<unsigned long long>(rows),
            sparseRate != 0 ? static_cast<unsigned>(sparseRate) : result.rate, result.files.size(),
            static_cast<unsigned long long>(samples), took, usage.ru_maxrss,
            static_cast<double>(bytes) / (1 << 20), cancelled ? "yes" : "no",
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
