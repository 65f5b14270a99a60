// SPDX-License-Identifier: GPL-3.0-or-later
// The surface sets the pixels of a line itself instead of stroking it with QPainter; what it
// draws must be what QPainter::drawLines draws on the same image, pixel for pixel, for the
// window's traces and for any other line, pen and scale it may be given.
#include "display/chart_surface.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPainter>
#include <fstream>
#include <random>

namespace {

const QColor kBack(214, 223, 247);
const QSize kSize(120, 90);

QImage Reference(const std::vector<std::vector<QLine>>& batches, const QPen& pen, qreal scale) {
    QImage image(kSize * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(kBack);
    for (const auto& lines : batches) {
        QPainter painter(&image);
        painter.setPen(pen);
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
    return image;
}

// Where two images first differ, or "" when they are the same.
std::string FirstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                return "device pixel " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return "";
}

// Eight traces stepping one pixel right per batch, as the window's ticks draw them, with the
// jumps a signal makes (full scale up and down), steps at and beyond the edges, and a few
// odd lines: vertical, leftwards, long.
std::vector<std::vector<QLine>> Batches(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> height(-4, kSize.height() + 4);
    std::vector<std::vector<QLine>> batches;
    std::vector<int> y(8);
    for (int& v : y) v = height(random);
    for (int x = -2; x < kSize.width() + 2; ++x) {
        std::vector<QLine> lines;
        for (int& v : y) {
            const int next = x % 17 == 0 ? (v < kSize.height() / 2 ? kSize.height() : 0)
                                         : std::clamp(v + height(random) / 8 - 5, -3, 95);
            lines.emplace_back(x, v, x + 1, next);
            v = next;
        }
        batches.push_back(std::move(lines));
    }
    batches.push_back({QLine(30, 10, 30, 80), QLine(90, 40, 20, 45), QLine(0, 0, 119, 89),
                       QLine(60, 60, 60, 60), QLine(119, 5, 121, 20)});
    return batches;
}

struct Case {
    const char* name;
    int width;
    Qt::PenCapStyle cap;
    qreal scale;
    QColor colour;
};

class ChartSurfaceLines : public testing::TestWithParam<Case> {};

TEST_P(ChartSurfaceLines, DrawsWhatQPainterDraws) {
    const Case& c = GetParam();
    const QPen pen(c.colour, c.width, Qt::SolidLine, c.cap, Qt::MiterJoin);
    for (unsigned seed : {1u, 2u, 3u}) {
        const auto batches = Batches(seed);
        ChartSurface surface(kSize, c.scale, kBack);
        for (const auto& lines : batches) surface.DrawLines(lines, pen);
        EXPECT_EQ(FirstDifference(surface.Image(), Reference(batches, pen, c.scale)), "")
            << c.name << ", seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    PensAndScales, ChartSurfaceLines,
    testing::Values(Case{"the window's traces", 2, Qt::SquareCap, 1, QColor(255, 0, 0)},
                    Case{"the traces at scale 2", 2, Qt::SquareCap, 2, QColor(255, 0, 0)},
                    Case{"the traces at scale 3", 2, Qt::SquareCap, 3, QColor(255, 0, 0)},
                    Case{"one pixel, flat ends", 1, Qt::FlatCap, 1, QColor(0, 0, 255)},
                    Case{"three pixels, round ends", 3, Qt::RoundCap, 1, QColor(0, 128, 0)},
                    Case{"scale 1.5 (QPainter draws)", 2, Qt::SquareCap, 1.5, QColor(255, 0, 0)},
                    Case{"half transparent (QPainter draws)", 2, Qt::SquareCap, 1,
                         QColor(255, 0, 0, 128)}),
    [](const testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

// The resident set of this process, from /proc/self/statm (its second field, in pages).
std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A surface nobody draws on or looks at (the held view's, until the sweep is held) is no memory;
// once looked at it is all background, as a cleared one is, and a clear keeps its look.
TEST(ChartSurface, IsMemoryOnlyOnceDrawnOnOrLookedAt) {
    const QSize window(1000, 700);
    const std::size_t before = ResidentBytes();
    std::vector<ChartSurface> surfaces;
    for (int i = 0; i < 16; ++i) surfaces.emplace_back(window, 1, kBack);
    const std::size_t made = ResidentBytes();
    const std::size_t imageBytes = std::size_t{1000} * 700 * 4;
    EXPECT_LT(made - before, imageBytes) << "resident " << before << " -> " << made;

    QImage blank(window, QImage::Format_ARGB32_Premultiplied);
    blank.fill(kBack);
    EXPECT_EQ(FirstDifference(surfaces[0].Image(), blank), "");
    surfaces[1].Clear();
    EXPECT_EQ(FirstDifference(surfaces[1].Image(), blank), "");
    const QLine line(10, 10, 11, 40);
    surfaces[2].DrawLines({&line, 1}, QPen(Qt::red, 2, Qt::SolidLine, Qt::SquareCap));
    EXPECT_EQ(surfaces[2].Image().pixelColor(10, 20), QColor(Qt::red));
    surfaces[2].Clear();
    EXPECT_EQ(FirstDifference(surfaces[2].Image(), blank), "");
    EXPECT_GT(ResidentBytes() - made, 2 * imageBytes) << "the measure sees the images made";
    // A new scale before the image is made: made at that scale.
    surfaces[3].SetDevicePixelRatio(2);
    EXPECT_EQ(surfaces[3].Image().size(), window * 2);
    EXPECT_EQ(surfaces[3].DevicePixelRatio(), 2);
}

// A copy of the image taken before a draw keeps what it showed.
TEST(ChartSurface, CopyOfTheImageDoesNotChangeWithLaterDraws) {
    ChartSurface surface(kSize, 1, kBack);
    const QImage before = surface.Image();
    const QLine line(10, 10, 11, 40);
    surface.DrawLines({&line, 1}, QPen(Qt::red, 2, Qt::SolidLine, Qt::SquareCap));
    EXPECT_EQ(surface.Image().pixelColor(10, 20), QColor(Qt::red));
    QImage blank(kSize, QImage::Format_ARGB32_Premultiplied);
    blank.fill(kBack);
    EXPECT_EQ(FirstDifference(before, blank), "");
}

}  // namespace

int main(int argc, char** argv) {
    // Also when CTest lists the tests, which it does without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
