// SPDX-License-Identifier: GPL-3.0-or-later
// WCAG 2's contrast ratio of two colours (relative luminance of sRGB), and the colour in a
// picture that stands out most from a background: for text drawn with anti-aliasing, its own
// colour at the glyphs' cores.
#pragma once

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace contrast {

inline double Luminance(const QColor& colour) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
           0.0722 * linear(colour.blue());
}

inline double Ratio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline QColor MostDistinct(const QImage& picture, const QColor& background) {
    QColor best = background;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor colour = picture.pixelColor(x, y);
            if (Ratio(colour, background) > Ratio(best, background)) best = colour;
        }
    }
    return best;
}

}  // namespace contrast
