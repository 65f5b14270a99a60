// SPDX-License-Identifier: GPL-3.0-or-later
// From a report's publication to the watching window's trace, over the loopback: a publisher
// makes 1000 reports a second and sends them in batches of 100 ms (the logger's default) to a
// Mosquitto of its own; the real window (offscreen) watches the board through WatchWindow, and
// each report's latency is taken to the first sample tick of the window after its handlers got
// it (the tick that draws it). The anchor, in the same run and on the same broker: a bare
// subscriber's receipt of the same batches (the broker's own round trip).
//
//   watch_latency [--seconds=N]   (default 20)
// Prints "watch_latency key=value ..." records (bench_support.h): p50, p99 and worst in ms of
//   publication → bare subscriber (anchor), publication → handlers, publication → trace, the
//   report's own time → trace (its wait for the batch included), and the ratio of the p99s.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "display/MainForm.h"
#include "fleet/fleet_format.h"
#include "hid/library_switch.h"
#include "hid_link/HIDDLLInterface.h"
#include "tests/hid/fake_hid_library.h"
#include "tests/watch/test_broker.h"
#include "watch/broker_link.h"
#include "window/watch_window.h"
#include "window/window_host.h"

namespace {

constexpr std::int64_t kOrigin = 1767225600000000000;
constexpr int kBatchMs = 100;
const watch::BoardTopics kBoard{"bench", "m1", "B1"};

std::uint64_t SequenceOf(const std::uint8_t* levels) {
    return levels[0] | (std::uint64_t{levels[1]} << 8) | (std::uint64_t{levels[2]} << 16);
}

// The window's handlers: when each report came, by its number.
struct Arrivals final : acquisition::ReportObserver {
    explicit Arrivals(std::size_t count) : at(count, 0) {}
    void OnReport(const std::array<std::uint8_t, hid::kReadBufferSize>& report,
                  const hid::ReportInfo&) override {
        const std::uint64_t n = SequenceOf(report.data() + 1);
        if (n < at.size() && at[n] == 0) at[n] = bench::NowNs();
        last = n;
    }
    void OnBoardPlugged(std::chrono::steady_clock::time_point,
                        std::optional<std::int64_t>) override {}
    void OnBoardUnplugged(std::chrono::steady_clock::time_point,
                          std::optional<std::int64_t>) override {}
    std::vector<std::int64_t> at;
    std::uint64_t last = 0;
};

void Print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms.empty() ? -1.0 : ms[std::size_t(q * (ms.size() - 1))];
    };
    std::printf("watch_latency what=%s count=%zu p50_ms=%.2f p99_ms=%.2f worst_ms=%.2f\n", what,
                ms.size(), at(0.5), at(0.99), ms.empty() ? -1.0 : ms.back());
}

double P99(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[std::size_t(0.99 * (ms.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::sscanf(argv[i], "--seconds=%d", &seconds) != 1 || seconds < 1) {
            std::fprintf(stderr, "watch_latency [--seconds=N]\n");
            return 2;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    watch::testing::Broker broker("watch-latency");
    watch::testing::Publisher publisher(broker.Port());
    publisher.Publish(kBoard.Description(), "# origin_ns: " + std::to_string(kOrigin) + "\n", true);
    publisher.Publish(kBoard.Status(), "online", true);

    const std::size_t count = static_cast<std::size_t>(seconds) * 1000;
    std::vector<std::int64_t> madeAt(count, 0);       // the report's own time
    std::vector<std::int64_t> publishedAt(count, 0);  // its batch's publication
    std::vector<std::atomic<std::int64_t>> anchorAt(count);

    // The anchor: a bare subscriber on the same topic.
    watch::BrokerLink::Setup anchorSetup;
    anchorSetup.address.host = "127.0.0.1";
    anchorSetup.address.port = broker.Port();
    anchorSetup.topics = {kBoard.Reports()};
    std::atomic<bool> anchorReady{false};
    anchorSetup.connected = [&](bool ok, const std::string&) { anchorReady = ok; };
    anchorSetup.message = [&](std::string_view, std::string_view payload) {
        const std::int64_t now = bench::NowNs();
        // The batch's first report's number: "seq=N" in its first line.
        const std::size_t at = payload.find(" seq=");
        if (at == std::string_view::npos) return;
        const std::uint64_t n = std::strtoull(payload.data() + at + 5, nullptr, 10);
        for (std::uint64_t k = n; k < n + kBatchMs && k < count; ++k) anchorAt[k] = now;
    };
    std::string error;
    auto anchor = watch::BrokerLink::Start(anchorSetup, error);
    if (!anchor) {
        std::fprintf(stderr, "watch_latency: %s\n", error.c_str());
        return 1;
    }

    hid::testing::FakeHidLibrary boards;
    hid::LibrarySwitch library(&boards);
    HIDDLLInterface::BindLibrary(&library);
    Arrivals arrivals(count);
    std::vector<std::int64_t> ticks;  // when the form drew a sample
    {
        MainForm form(library);
        form.show();
        window::WindowHost host(form);
        window::WatchWindow watching(host, library, boards, {}, false);
        host.Reports().Add(&arrivals);
        watch::BrokerAddress address;
        address.host = "127.0.0.1";
        address.port = broker.Port();
        if (!watching.Watch(address, kBoard).isEmpty()) return 1;
        while (!anchorReady || !watching.Session()->Board().Status().connected) {
            app.processEvents(QEventLoop::AllEvents, 10);
        }
        // Each sample the form draws moves its traces one column: looked at every millisecond.
        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        int column = form.Traces[1].X;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (form.Traces[1].X != column) {
                column = form.Traces[1].X;
                ticks.push_back(bench::NowNs());
            }
        });
        poll.start(1);

        std::atomic<bool> done{false};
        std::thread producer([&] {
            std::int64_t next = bench::NowNs();
            fleet::Batch batch{kBoard.host, kBoard.board, {}};
            for (std::uint64_t n = 0; n < count; ++n) {
                next += 1000000;
                std::this_thread::sleep_until(
                    std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
                fleet::Item item;
                item.sequence = n;
                item.nanos = kOrigin + static_cast<std::int64_t>(n) * 1000000;
                item.levels = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16)};
                madeAt[n] = bench::NowNs();
                batch.items.push_back(item);
                if (batch.items.size() == kBatchMs) {
                    const std::int64_t now = bench::NowNs();
                    for (const fleet::Item& sent : batch.items) publishedAt[sent.sequence] = now;
                    publisher.Publish(kBoard.Reports(), fleet::Encode(batch));
                    batch.items.clear();
                }
            }
            done = true;
        });
        while (!done || arrivals.last + 1 < count) {
            app.processEvents(QEventLoop::AllEvents, 5);
            if (done && bench::NowNs() - publishedAt[count - 1] > 2000000000) break;
        }
        const std::int64_t end = bench::NowNs() + 50000000;
        while (bench::NowNs() < end) app.processEvents(QEventLoop::AllEvents, 5);
        producer.join();
        host.Reports().Remove(&arrivals);
    }
    HIDDLLInterface::BindLibrary(nullptr);
    anchor->Stop();

    std::vector<double> toAnchor, toHandlers, toTrace, fromReport;
    std::size_t lost = 0;
    for (std::size_t n = 0; n < count; ++n) {
        if (anchorAt[n] > 0) toAnchor.push_back((anchorAt[n] - publishedAt[n]) / 1e6);
        if (arrivals.at[n] == 0) {
            ++lost;
            continue;
        }
        toHandlers.push_back((arrivals.at[n] - publishedAt[n]) / 1e6);
        const auto tick = std::lower_bound(ticks.begin(), ticks.end(), arrivals.at[n]);
        if (tick == ticks.end()) continue;
        toTrace.push_back((*tick - publishedAt[n]) / 1e6);
        fromReport.push_back((*tick - madeAt[n]) / 1e6);
    }
    Print("anchor_broker_round_trip", toAnchor);
    Print("publication_to_handlers", toHandlers);
    Print("publication_to_trace", toTrace);
    Print("report_to_trace", fromReport);
    std::printf("watch_latency what=summary reports=%zu lost=%zu p99_ratio_trace_to_anchor=%.1f\n",
                count, lost, P99(toTrace) / std::max(P99(toAnchor), 1e-3));
    return 0;
}
