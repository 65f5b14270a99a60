// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/tick_account.h"

#include <algorithm>
#include <limits>

#include "bench/bench_support.h"

namespace bench {

namespace {

// How late each event came against a grid of `periodNs` through the earliest of them: the
// least of (t - k * period) is the grid's origin. Index k is the event's place in the grid.
std::vector<double> LatenessNs(const std::vector<std::int64_t>& at, std::int64_t periodNs) {
    std::int64_t origin = std::numeric_limits<std::int64_t>::max();
    for (std::size_t k = 0; k < at.size(); ++k) {
        origin = std::min(origin, at[k] - static_cast<std::int64_t>(k) * periodNs);
    }
    std::vector<double> late(at.size());
    for (std::size_t k = 0; k < at.size(); ++k) {
        late[k] = static_cast<double>(at[k] - static_cast<std::int64_t>(k) * periodNs - origin);
    }
    return late;
}

}  // namespace

TickAccount AccountForTicks(const std::vector<TickSeen>& ticks, std::size_t first, std::size_t end,
                            const std::vector<ReportRoad>& reports, std::int64_t tickIntervalNs,
                            std::int64_t reportPeriodNs) {
    TickAccount account;
    if (first == 0 || end <= first || end > ticks.size()) return account;
    // The span's ticks and the one before it.
    std::vector<std::int64_t> tickAt;
    for (std::size_t i = first - 1; i < end; ++i) tickAt.push_back(ticks[i].atNs);
    const std::vector<double> tickLate = LatenessNs(tickAt, tickIntervalNs);

    // The reports the span's ticks waited for, with their road complete.
    const std::uint32_t firstSeq = ticks[first - 1].seq + 1, endSeq = ticks[end - 1].seq + 2;
    std::vector<std::int64_t> pushedAt;
    std::vector<double> reader, window;
    for (std::uint32_t seq = firstSeq; seq < endSeq && seq < reports.size(); ++seq) {
        const ReportRoad& r = reports[seq];
        if (r.pushedNs == 0) break;  // not pushed before the run ended
        pushedAt.push_back(r.pushedNs);
        if (r.readNs != 0 && r.deliveredNs != 0) {
            reader.push_back(static_cast<double>(r.readNs - r.pushedNs));
            window.push_back(static_cast<double>(r.deliveredNs - r.readNs));
        }
    }
    const std::vector<double> feederLate = LatenessNs(pushedAt, reportPeriodNs);
    const double usualTick = Percentile(tickLate, 50), usualFeeder = Percentile(feederLate, 50),
                 usualReader = Percentile(reader, 50), usualWindow = Percentile(window, 50);

    // How long before a tick the report it reads usually arrived, over the ticks that read one.
    std::vector<double> margin;
    for (std::size_t i = first; i < end; ++i) {
        const std::uint32_t seq = ticks[i].seq;
        if (seq == ticks[i - 1].seq || seq >= reports.size() || reports[seq].deliveredNs == 0) {
            continue;
        }
        margin.push_back(static_cast<double>(ticks[i].atNs - reports[seq].deliveredNs));
    }
    const double usualMargin = Percentile(margin, 50);

    for (std::size_t i = first; i < end; ++i) {
        if (ticks[i].seq != ticks[i - 1].seq) continue;
        const std::uint32_t awaited = ticks[i].seq + 1;
        if (awaited < firstSeq || awaited >= reports.size() ||
            awaited - firstSeq >= pushedAt.size()) {
            ++account.causes.unknown;
            continue;
        }
        const ReportRoad& r = reports[awaited];
        if (r.readNs == 0 || r.deliveredNs == 0) {
            ++account.causes.unknown;
            continue;
        }
        // How far each was behind its usual time, against how far it had to be: the tick before
        // took this tick's report if it ran later than the report's usual arrival after it
        // (the interval less the margin); a report missed this tick if it came later than the
        // margin.
        const double tickRoom = std::max(1.0, static_cast<double>(tickIntervalNs) - usualMargin);
        const double reportRoom = std::max(1.0, usualMargin);
        const double behind[] = {
            (tickLate[i - first] - usualTick) / tickRoom,  // the tick before this one
            (feederLate[awaited - firstSeq] - usualFeeder) / reportRoom,
            (static_cast<double>(r.readNs - r.pushedNs) - usualReader) / reportRoom,
            (static_cast<double>(r.deliveredNs - r.readNs) - usualWindow) / reportRoom,
        };
        const auto worst = std::max_element(std::begin(behind), std::end(behind));
        if (*worst <= 1) {
            ++account.causes.unknown;
            continue;
        }
        std::int64_t* counts[] = {&account.causes.tickLate, &account.causes.feederLate,
                                  &account.causes.readerLate, &account.causes.windowLate};
        ++*counts[worst - std::begin(behind)];
    }

    account.tickLateP99Us = Percentile(tickLate, 99) / 1e3;
    account.tickLateMaxUs = Percentile(tickLate, 100) / 1e3;
    account.readerP99Us = Percentile(reader, 99) / 1e3;
    account.windowP99Us = Percentile(window, 99) / 1e3;
    account.feederLateP99Us = Percentile(feederLate, 99) / 1e3;
    account.marginMedianUs = usualMargin / 1e3;
    return account;
}

}  // namespace bench
