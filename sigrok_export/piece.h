// SPDX-License-Identifier: GPL-3.0-or-later
// One piece of a recording's body as a worker of PieceReader reads it (piece_reader.h): the
// lines whose starts lie in it, a good row kept in 48 bytes and any other line whole, and the
// state its rows were judged from. Set by the reader's thread when scheduled, filled by one
// worker, then read by the reader's thread (the reader's mutex orders them).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "recording/recording_reader.h"

namespace sigrok_export {

inline constexpr std::uint64_t kToTheEnd = UINT64_MAX;
// Lines a worker keeps of a piece; a piece of more (short bad lines) is finished by the caller.
inline constexpr std::size_t kPieceLines = 32 * 1024;

struct Piece {
    // Set when scheduled.
    std::uint64_t start = 0;
    std::uint64_t end = kToTheEnd;  // the first byte of the next piece's first line
    bool exact = false;             // read from `from`, with its line numbers
    recording::Position from;
    // Set by the worker.
    struct Item {
        std::int64_t micros;
        std::uint64_t offset;
        std::uint64_t next;  // Here() after it
        std::uint64_t number;
        acquisition::Levels levels;
        std::int32_t other;  // -1: a good row; else the index in `others`
    };
    recording::Position assumed;  // the state its lines were judged from
    std::vector<Item> items;
    std::vector<recording::Line> others;  // every line but a good row, its text in `texts`
    std::vector<std::string> texts;
    bool truncated = false;  // kPieceLines kept: the caller reads the rest
    bool atEnd = false;      // the file ended within it
    bool stopped = false;
    std::string readError;
    std::atomic<bool> abandon{false};
    bool claimed = false;  // under the reader's mutex
    bool done = false;
};

// Reads `p`'s lines from the file; stops at its end, at `cancel` or when it is abandoned.
void ReadPiece(int fd, std::uint64_t body, Piece& p, const std::atomic<bool>* cancel);

}  // namespace sigrok_export
