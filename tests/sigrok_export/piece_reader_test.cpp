// SPDX-License-Identifier: GPL-3.0-or-later
// The recording read in pieces on several threads hands over what one reader reading the
// whole file does: every line with all its fields, and the place after it, for files whose
// rows a piece's start misjudges (a row going back, a wild one ahead, a jump, marks), bad
// lines of every kind, and pieces cut at every line; and an export read and deflated on
// several threads writes the session files one thread writes.
#include "sigrok_export/piece_reader.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recording/recording_reader.h"
#include "sigrok_export/export_recording.h"
#include "tests/recording/recording_files.h"

namespace {

using recording::Line;
using recording::Position;
using recording::RecordingFile;
using recording::RecordingReader;
using recording::testing::ScratchFolder;

constexpr const char* kHead = "# pelidron 1.0.0\n# board: USB 1784:07d8\ntime_s,A,B,C,D,E,F,G,H\n";

std::string Row(double seconds, int seed) {
    std::ostringstream row;
    row.setf(std::ios::fixed);
    row.precision(6);
    row << seconds;
    for (int c = 0; c < 8; ++c) row << ',' << (seed * (c + 3) + c * 11) % 256;
    return row.str() + "\n";
}

std::string Rows(double from, int count, double step, int seed = 0) {
    std::string text;
    for (int i = 0; i < count; ++i) text += Row(from + i * step, seed + i);
    return text;
}

struct Fixture {
    const char* what;
    std::string body;
    // Piece sizes to cut it in: every line a piece (1, 2), a few lines, more than a worker keeps.
    std::vector<std::size_t> pieces = {1, 2, 41, 300, 4096, 1u << 20};
};

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> cases;
    cases.push_back(
        {"rows and every kind of mark",
         "# 0.100000 board plugged in\n" + Rows(0.2, 40, 0.001) +
             "# 0.300000 board unplugged\n# 2.000000 board plugged in\n" + Rows(2.1, 30, 0.001, 5) +
             "# 2.200000 3 reports missing here: the queue overflowed\n" + Rows(2.2, 30, 0.001, 9) +
             "# 3.000000 no report for 812.500 ms, the stream's interval is 1.000 ms: "
             "a possible loss\n# 3.100000 something a later program marks\n" +
             Rows(3.2, 20, 0.001, 2) + "# 3.300000 replay jumped from here to 0.500000\n" +
             Rows(0.5, 40, 0.001, 7)});
    // A row earlier than the rows before it, one far ahead of those after it, a run of them:
    // a piece starting after one judges the next rows from the wrong row.
    cases.push_back({"rows going back and leaping ahead",
                     Rows(1.0, 20, 0.001) + Row(0.5, 1) + Row(0.7, 2) + Rows(1.02, 20, 0.001, 3) +
                         Row(900.0, 2) + Rows(1.04, 20, 0.001, 4) + Row(0.9, 6) + Row(0.8, 7) +
                         Row(500.0, 8) + Row(501.0, 9) + Rows(1.07, 30, 0.001, 5) +
                         "# 1.100000 replay jumped from here to 0.000000\n" + Row(700.0, 1) +
                         Rows(0.0, 30, 0.001, 6)});
    cases.push_back({"bad lines of every kind among rows",
                     Rows(0.0, 10, 0.001) + "1.0,2,3\n\n# a comment without a time\n" +
                         "0.010000,1,2,3,4,5,6,7,300\n0.011000,1,2,x,4,5,6,7,8\n" +
                         "0.012000,1,2,3,4,5,6,7,8\r\n" + std::string(5000, '7') + "\n" +
                         "0.013000,1,2,3,4,5,6,7,8\n" + std::string("0.014\0,1\n", 9) +
                         "1e9999,1,2,3,4,5,6,7,8\n" + Rows(0.015, 20, 0.001, 3) + "\n\n\n" +
                         Rows(0.04, 10, 0.001, 8) + "0.05,1,2,3"});
    // More lines than a worker keeps of one piece: the rest read by the caller.
    std::string shortBad;
    for (int i = 0; i < 40000; ++i) shortBad += (i % 5000 == 0) ? Row(i * 1e-3, i) : "x\n";
    cases.push_back(
        {"more short bad lines than a piece keeps", shortBad + Rows(40.0, 10, 0.001), {1u << 20}});
    return cases;
}

struct Handed {
    std::vector<Line> lines;
    std::vector<std::string> texts;
    std::vector<Position> after;
    Position end;
    bool operator==(const Handed&) const = default;
};

bool operator==(const Line& a, const Line& b) {
    return a.kind == b.kind && a.micros == b.micros && a.levels == b.levels && a.count == b.count &&
           a.to == b.to && a.number == b.number && a.offset == b.offset && a.error == b.error &&
           a.field == b.field && a.fields == b.fields;
}

template <typename Reader>
Handed ReadAll(Reader& reader, std::size_t most = SIZE_MAX) {
    Handed handed;
    Line line;
    while (handed.lines.size() < most && reader.Next(line)) {
        handed.lines.push_back(line);
        // A row's text is the reader's own business; the marks', notes' and bad lines' count.
        handed.texts.emplace_back(line.kind == Line::Kind::Row ? "" : line.text);
        handed.after.push_back(reader.Here());
    }
    handed.end = reader.Here();
    return handed;
}

std::string Write(const ScratchFolder& folder, const std::string& name, const std::string& text) {
    const std::string path = folder.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(PieceReader, HandsOverWhatOneReaderDoesWhereverThePiecesAreCut) {
    ScratchFolder folder;
    for (const Fixture& fixture : Fixtures()) {
        const std::string path = Write(folder, "in.csv", kHead + fixture.body);
        const RecordingFile file = RecordingFile::Open(path);
        ASSERT_TRUE(file.Ok()) << fixture.what << ": " << file.Error();
        RecordingReader one(file);
        const Handed expected = ReadAll(one);
        ASSERT_GT(expected.lines.size(), 40u) << fixture.what;
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            for (std::size_t bytes : fixture.pieces) {
                sigrok_export::PieceReader pieces(file, threads, bytes);
                const Handed got = ReadAll(pieces);
                ASSERT_EQ(got.lines.size(), expected.lines.size())
                    << fixture.what << ", " << threads << " threads, pieces of " << bytes;
                for (std::size_t i = 0; i < got.lines.size(); ++i) {
                    ASSERT_TRUE(got.lines[i] == expected.lines[i] &&
                                got.texts[i] == expected.texts[i] &&
                                got.after[i] == expected.after[i])
                        << fixture.what << ", " << threads << " threads, pieces of " << bytes
                        << ": line " << expected.lines[i].number << " differs";
                }
            }
        }
    }
}

TEST(PieceReader, ASeekBackOrAheadReadsOnAsOneReaderDoes) {
    ScratchFolder folder;
    const Fixture fixture = Fixtures()[1];
    const RecordingFile file = RecordingFile::Open(Write(folder, "in.csv", kHead + fixture.body));
    ASSERT_TRUE(file.Ok());
    RecordingReader one(file);
    const Handed whole = ReadAll(one);
    ASSERT_GT(whole.lines.size(), 120u);
    // Places kept after a line: earlier than where the reader is, just ahead, far ahead.
    struct Case {
        std::size_t readFirst;
        std::size_t seekAfter;
    };
    for (const Case c : {Case{100, 10}, Case{10, 12}, Case{10, 60}, Case{5, 110}, Case{120, 0}}) {
        for (std::size_t bytes : {1u, 97u, 4096u}) {
            sigrok_export::PieceReader pieces(file, 4, bytes);
            ReadAll(pieces, c.readFirst);
            pieces.Seek(whole.after[c.seekAfter]);
            const Handed rest = ReadAll(pieces);
            ASSERT_EQ(rest.lines.size(), whole.lines.size() - c.seekAfter - 1)
                << c.readFirst << " then " << c.seekAfter << ", pieces of " << bytes;
            for (std::size_t i = 0; i < rest.lines.size(); ++i) {
                ASSERT_TRUE(rest.lines[i] == whole.lines[c.seekAfter + 1 + i] &&
                            rest.after[i] == whole.after[c.seekAfter + 1 + i])
                    << c.readFirst << " then " << c.seekAfter << ", pieces of " << bytes
                    << ": line " << whole.lines[c.seekAfter + 1 + i].number;
            }
        }
    }
}

// Each entry's name, its bytes as read back, and what the archive says of it.
struct EntryRead {
    std::string name;
    std::string data;
    std::uint64_t compressedSize = 0;
    std::uint32_t crc = 0;
    bool operator==(const EntryRead&) const = default;
};

std::vector<EntryRead> Entries(const std::string& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    EXPECT_NE(archive, nullptr) << path << ": libzip error " << code;
    std::vector<EntryRead> entries;
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        EntryRead entry{st.name, std::string(st.size, '\0'), st.comp_size, st.crc};
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        EXPECT_EQ(zip_fread(file, entry.data.data(), st.size), static_cast<zip_int64_t>(st.size))
            << path << " " << st.name << " (the CRC is checked at its end)";
        zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    zip_discard(archive);
    return entries;
}

TEST(PieceReader, AnExportOnSeveralThreadsWritesTheFilesOneThreadWrites) {
    ScratchFolder folder;
    // Stretches ended by marks and a pause, bad lines, a row going back; 3000 and more samples.
    const std::string body = Fixtures()[0].body + Rows(5.0, 3000, 0.001, 4) + Fixtures()[2].body +
                             Rows(20.0, 2500, 0.001, 1) + Row(19.0, 3) + Rows(22.6, 2000, 0.001);
    const std::string input = Write(folder, "in.csv", kHead + body);
    struct Case {
        unsigned threads;
        std::size_t pieceBytes;
        std::size_t chunkSamples;
        std::uint64_t maxChunks;
    };
    const Case one{1, 0, 1000, 0};
    const std::vector<Case> cases = {
        {2, 1, 1000, 0}, {4, 37, 1000, 0},     {8, 4096, 1000, 0},
        {3, 0, 1000, 0}, {4, 97, 1u << 20, 0},  // every file one chunk
        {4, 97, 400, 2},  // chunks longer than the levels held: libzip deflates them
    };
    const auto exportWith = [&](const Case& c, const std::string& name) {
        sigrok_export::ExportRequest request;
        request.input = input;
        request.output = folder.File(name);
        request.overwrite = true;
        std::filesystem::create_directories(folder.File(name.substr(0, name.find('/'))));
        request.threads = c.threads;
        request.pieceBytes = c.pieceBytes;
        request.chunkSamples = c.chunkSamples;
        request.maxChunks = c.maxChunks;
        const sigrok_export::ExportResult result = sigrok_export::ExportRecording(request);
        EXPECT_EQ(result.error, "") << name;
        std::vector<std::string> lines = sigrok_export::SummaryLines(request, result);
        for (const sigrok_export::ExportedFile& file : result.files) {
            for (const EntryRead& entry : Entries(file.path)) {
                lines.push_back(file.path.substr(file.path.rfind('/') + 1) + " " + entry.name +
                                " " + std::to_string(entry.data.size()) + " " +
                                std::to_string(entry.compressedSize) + " " +
                                std::to_string(entry.crc) + " " +
                                std::to_string(std::hash<std::string>{}(entry.data)));
            }
        }
        return lines;
    };
    for (const Case& c : cases) {
        Case single = one;
        single.chunkSamples = c.chunkSamples;
        single.maxChunks = c.maxChunks;
        std::vector<std::string> expected = exportWith(single, "one/out.sr");
        std::vector<std::string> got = exportWith(c, "many/out.sr");
        ASSERT_GT(expected.size(), 30u);
        for (std::string& line : expected) {
            for (std::size_t at; (at = line.find("/one/")) != std::string::npos;)
                line.replace(at, 5, "/many/");
        }
        EXPECT_EQ(got, expected) << c.threads << " threads, pieces of " << c.pieceBytes
                                 << ", chunks of " << c.chunkSamples;
    }
}

}  // namespace
