// SPDX-License-Identifier: GPL-3.0-or-later
// The memory anchor: a bare Qt window of the main window's client size, shown and left to run.
//
//   bare_window --seconds=S
//
// Prints: rss program=bare_window peak_rss_kib=...
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "bench/bench_support.h"

int main(int argc, char** argv) {
    const bench::Options options(argc, argv);
    const double seconds = options.Number("seconds", 30);
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(1000, 700);
    window.show();
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &app,
                       &QCoreApplication::quit);
    app.exec();
    bench::Record("rss")
        .Add("program", std::string("bare_window"))
        .Add("seconds", seconds)
        .Add("peak_rss_kib", static_cast<std::int64_t>(bench::PeakRssKiB()))
        .Print();
    return 0;
}
