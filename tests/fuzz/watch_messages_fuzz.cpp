// SPDX-License-Identifier: GPL-3.0-or-later
// What a watching window takes from a broker: messages on the board's topics (the status, the
// description and its origin, the batches) handed to a remote board, and the status topics and
// credentials file read when the boards are listed. The input is a run of messages, each one
// byte for its topic and a payload up to the next 0xFF byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fleet/credentials.h"
#include "watch/logger_batches.h"
#include "watch/remote_board.h"
#include "watch/watch_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    watch::RemoteBoard::Setup setup;
    setup.board = {"lab", "bench1", "A1B2C3"};
    setup.decode = &watch::DecodeLoggerBatch;
    setup.origin = &watch::OriginOfDescription;
    const auto board = watch::RemoteBoard::Unconnected(setup);
    const std::string topics[] = {setup.board.Status(), setup.board.Description(),
                                  setup.board.Reports(), "lab/other/board/status"};
    std::size_t at = 0;
    while (at < input.size()) {
        const std::string& topic = topics[static_cast<std::uint8_t>(input[at]) % 4];
        const std::size_t end = std::min(input.find('\xff', at + 1), input.size());
        const std::string_view payload = input.substr(at + 1, end - std::min(end, at + 1));
        board->Take(topic, payload);
        (void)watch::BoardOfStatusTopic("lab", payload);
        (void)watch::ParseStatus(payload);
        std::string error;
        fleet::Credentials credentials;
        (void)fleet::ParseCredentials(payload, credentials, error);
        at = end + 1;
    }
    (void)board->Status();
    return 0;
}
