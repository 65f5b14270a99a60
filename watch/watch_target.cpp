// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/watch_target.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "fleet/broker_url.h"
#include "fleet/credentials.h"
#include "process/text.h"

namespace watch {

namespace {
// Finds the board to watch from a URL and the statuses a broker holds. ParseWatchUrl splits the
// URL into an address and path segments; ChooseBoard then calls ListBoards, which opens a
// BrokerLink for the length of one lookup and gathers statuses on the link's thread while the
// caller waits. The two threads share one mutex-guarded struct. Failures come back as an empty
// optional or false, with the reason in `error` where the function takes one.
constexpr std::size_t kMostBoards = 1000;

// Empty segments are dropped, so "/lab//m1/" gives "lab" and "m1", and an empty path gives no
// segments.
std::vector<std::string> Segments(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t at = 0;
    // `at` may equal the size after a trailing slash, which costs one more pass that adds nothing.
    // After the last segment it is size + 1 and the loop ends: for "a/b" it goes 0, 2, 4.
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at) segments.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return segments;
}

// A topic's level may hold no wildcard: the URL names topics, it does not match them.
bool PlainLevel(std::string_view level) {
    return !level.empty() && level.find_first_of("+#") == std::string_view::npos;
}
}  // namespace

// The last two segments are host and board, whatever comes before is the prefix: lab/pel/m1/b7
// gives prefix "lab/pel", host "m1", board "b7".
std::optional<BoardTopics> WatchTarget::Board() const {
    if (path.size() < 3) return std::nullopt;
    BoardTopics topics;
    // Written as i + 2 < size rather than with a subtraction, which would wrap around for an
    // unsigned size below 2.
    for (std::size_t i = 0; i + 2 < path.size(); ++i) {
        if (i > 0) topics.prefix += '/';
        topics.prefix += path[i];
    }
    topics.host = path[path.size() - 2];
    topics.board = path.back();
    return topics;
}

std::string WatchTarget::Prefix() const {
    std::string prefix;
    for (const std::string& segment : path) {
        if (!prefix.empty()) prefix += '/';
        prefix += segment;
    }
    return prefix;
}

// Fills only host, port and TLS; user and password stay empty until ReadCredentials sets them.
std::optional<WatchTarget> ParseWatchUrl(std::string_view url, bool plainAllowed,
                                         std::string& error) {
    const fleet::ParsedUrl parsed = fleet::ParseBrokerUrl(url, plainAllowed);
    if (!parsed.url) {
        error = "--watch: " + parsed.error;
        return std::nullopt;
    }
    WatchTarget target;
    target.address.host = parsed.url->host;
    target.address.port = parsed.url->port;
    target.address.tls = parsed.url->tls;
    target.path = Segments(parsed.url->prefix);
    return target;
}

std::optional<BoardTopics> BoardOfStatusTopic(std::string_view prefix, std::string_view topic) {
    // The size test must come before the index. The slash test keeps prefix "pel" from matching
    // "pelican/m1/b7/status".
    if (!topic.starts_with(prefix) || topic.size() <= prefix.size() ||
        topic[prefix.size()] != '/') {
        return std::nullopt;
    }
    const std::vector<std::string> rest = Segments(topic.substr(prefix.size() + 1));
    // Segments drops empty levels; a topic with one ("a//b") is not ours.
    if (rest.size() != 3 || rest[2] != "status" || topic.find("//") != std::string_view::npos ||
        topic.ends_with('/')) {
        return std::nullopt;
    }
    // These names go into the topics RemoteBoard subscribes to, where + or # would match other
    // boards as well.
    if (!PlainLevel(rest[0]) || !PlainLevel(rest[1])) return std::nullopt;
    return BoardTopics{std::string(prefix), rest[0], rest[1]};
}

// Only line ends at the back are trimmed: "online\r\n" is true, while "Online", " online" and an
// empty payload give none.
std::optional<bool> ParseStatus(std::string_view payload) {
    while (!payload.empty() && (payload.back() == '\n' || payload.back() == '\r')) {
        payload.remove_suffix(1);
    }
    if (payload == "online") return true;
    if (payload == "offline") return false;
    return std::nullopt;
}

std::optional<std::vector<ListedBoard>> ListBoards(const BrokerAddress& address,
                                                   const std::string& prefix, std::string& error,
                                                   std::chrono::milliseconds wait,
                                                   std::chrono::milliseconds quiet) {
    using Clock = std::chrono::steady_clock;
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool subscribed = false;
        std::string refused;
        Clock::time_point last{};
        std::map<std::string, ListedBoard> boards;  // by name: sorted, and a board once
    };
    // Both callbacks hold a reference of their own, so the state lives as long as either the
    // link's callbacks or this function needs it.
    auto shared = std::make_shared<Shared>();
    BrokerLink::Setup setup;
    setup.address = address;
    // Each + stands for exactly one level, here the host and the board.
    setup.topics = {prefix + "/+/+/status"};
    setup.message = [shared, prefix](std::string_view topic, std::string_view payload) {
        const std::optional<BoardTopics> board = BoardOfStatusTopic(prefix, topic);
        const std::optional<bool> online = ParseStatus(payload);
        std::lock_guard lock(shared->mutex);
        // Set before the payload is judged, so a message that is not listed also restarts the
        // quiet period.
        shared->last = Clock::now();
        if (!board || !online) return;
        // One entry per board, and no more than a menu can show: a broker that names more
        // boards is not listed whole.
        if (shared->boards.size() >= kMostBoards && !shared->boards.contains(board->Name())) {
            return;
        }
        // A later status replaces the earlier one, so the list shows the last state received.
        shared->boards[board->Name()] = ListedBoard{*board, *online};
    };
    setup.connected = [shared](bool ok, const std::string& why) {
        {
            std::lock_guard lock(shared->mutex);
            if (ok) {
                shared->subscribed = true;
                // The quiet period starts with the subscription. Without this, `last` would still
                // be the clock's epoch and the wait could end before the first status arrives.
                shared->last = Clock::now();
            } else {
                shared->refused = why;
            }
        }
        shared->changed.notify_all();
    };
    std::unique_ptr<BrokerLink> link = BrokerLink::Start(std::move(setup), error);
    if (!link) return std::nullopt;
    const Clock::time_point end = Clock::now() + wait;
    std::unique_lock lock(shared->mutex);
    // Ends on a refusal, on `quiet` without a message once subscribed, or at `wait`. With the
    // defaults, a subscription at 100 ms and a last status at 150 ms end it at about 450 ms.
    while (Clock::now() < end) {
        if (!shared->refused.empty()) break;
        if (shared->subscribed && Clock::now() - shared->last >= quiet) break;
        // Releases the mutex while waiting, so the callbacks can get in. Messages do not notify
        // and silence has no event, hence the short timeout that checks the clock again.
        shared->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    // Once subscribed, the lookup counts as a success even if `wait` cut it short or nothing came;
    // an empty list means no status was seen, not that the broker was out of reach.
    if (!shared->subscribed) {
        error =
            !shared->refused.empty()
                ? process::Filled(process::Translate("watch", "the broker at %1 refused: %2"),
                                  {address.host, shared->refused})
                : process::Filled(process::Translate("watch", "no answer from the broker at %1:%2"),
                                  {address.host, std::to_string(address.port)});
        lock.unlock();
        return std::nullopt;
    }
    std::vector<ListedBoard> boards;
    for (const auto& [name, board] : shared->boards) boards.push_back(board);
    // Released before Stop, since a callback on the link's thread may be waiting for this mutex.
    lock.unlock();
    link->Stop();
    return boards;
}

std::string BoardListText(const std::vector<ListedBoard>& boards) {
    if (boards.empty()) return process::Translate("watch", "none");
    std::string text;
    for (const ListedBoard& board : boards) {
        if (!text.empty()) text += ", ";
        text += process::Filled(board.online ? process::Translate("watch", "%1 (online)")
                                             : process::Translate("watch", "%1 (offline)"),
                                {board.topics.Name()});
    }
    return text;
}

// Tries the whole path as a prefix first, then its last two segments as host and board. For
// lab/m1/b7 that means lab/m1/b7/+/+/status, then lab/+/+/status. Each lookup makes its own
// connection and may take the full default wait, so the caller can block for about twice 3
// seconds.
std::optional<BoardTopics> ChooseBoard(const WatchTarget& target, const BrokerAddress& address,
                                       std::string& error) {
    const std::string prefix = target.Prefix();
    const std::optional<std::vector<ListedBoard>> under = ListBoards(address, prefix, error);
    if (!under) {
        error = "--watch: " + error;
        return std::nullopt;
    }
    // Any board found here, even an offline one, settles the meaning of the path as a prefix; the
    // second reading is not tried.
    if (!under->empty()) {
        const ListedBoard* online = nullptr;
        std::size_t count = 0;
        for (const ListedBoard& board : *under) {
            if (board.online) {
                online = &board;
                ++count;
            }
        }
        // Offline boards do not compete: one online and two offline picks the online one. With
        // none or several online the choice is left to the user, who gets the list.
        if (count == 1) return online->topics;
        error = process::Filled(
            process::Translate("watch",
                               "--watch: %1 boards online under %2; name one as %2/MACHINE/BOARD: "
                               "%3"),
            {std::to_string(count), prefix, BoardListText(*under)});
        return std::nullopt;
    }
    const std::optional<BoardTopics> named = target.Board();
    if (!named) {
        error = process::Filled(
            process::Translate("watch", "--watch: no board has published a status under %1"),
            {prefix});
        return std::nullopt;
    }
    const std::optional<std::vector<ListedBoard>> beside =
        ListBoards(address, named->prefix, error);
    if (!beside) {
        error = "--watch: " + error;
        return std::nullopt;
    }
    for (const ListedBoard& board : *beside) {
        // Prefix, host and board must all be equal, but the state is not looked at: a board named
        // in full may be offline and is still chosen.
        if (board.topics == *named) return named;
    }
    error = process::Filled(
        process::Translate("watch", "--watch: no board %1 under %2; the boards there: %3"),
        {named->Name(), named->prefix, BoardListText(*beside)});
    return std::nullopt;
}

// `address` changes only after a successful read; on failure it keeps the user and password it
// had.
bool ReadCredentials(const std::string& path, BrokerAddress& address, std::string& error) {
    fleet::Credentials credentials;
    if (!fleet::ReadCredentials(path, credentials, error)) return false;
    address.user = std::move(credentials.user);
    address.password = std::move(credentials.password);
    return true;
}

}  // namespace watch
