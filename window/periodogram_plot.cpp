// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/periodogram_plot.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

#include "language/language.h"
namespace window {

namespace {

// Paints the magnitude spectra of the computed channels over one grid. SetSpectrum keeps the
// shared result, derives the vertical range from it and asks for a repaint; paintEvent later reads
// that range to turn values into pixels, so spectrum and range have to change together. Legend
// turns the noise floor's figures into the text that both the painting and the accessible
// description use. The accessible interface is registered by the first plot constructed and is
// then asked for by class name.
constexpr int kLeft = 58;  // room for the magnitudes' labels
constexpr int kRight = 12;
constexpr int kTop = 8;
constexpr int kBottom = 30;  // room for the frequencies' labels

// The plot as a chart: its description is what the legend under it says, so a screen reader
// hears the noise floor the curves are read against.
class PlotInterface final : public QAccessibleWidget {
  public:
    explicit PlotInterface(SpectrumPlot* plot) : QAccessibleWidget(plot, QAccessible::Chart) {}
    QString text(QAccessible::Text t) const override {
        // The cast holds because the constructor takes nothing but a SpectrumPlot.
        const auto* plot = static_cast<const SpectrumPlot*>(widget());
        if (t == QAccessible::Name)
            return QCoreApplication::translate("window::SpectrumPlot",
                                               "Spectrum of the ticked channels");
        if (t == QAccessible::Description) {
            const QString what = QCoreApplication::translate(
                "window::SpectrumPlot",
                "Magnitude against frequency, from 0 Hz to half the sampling rate; the peaks "
                "are in the table below");
            const QString legend = plot->Legend();
            return legend.isEmpty() ? what : what + QStringLiteral("; ") + legend;
        }
        return QAccessibleWidget::text(t);
    }
};

// Qt asks with the object's class names from the most derived upwards; null declines a name and
// leaves it to other factories. The interface returned is owned by Qt's accessibility cache.
QAccessibleInterface* PlotInterfaces(const QString& className, QObject* object) {
    if (className != QLatin1String("window::SpectrumPlot")) return nullptr;
    auto* plot = qobject_cast<SpectrumPlot*>(object);
    return plot ? new PlotInterface(plot) : nullptr;
}

// A step of 1, 2 or 5 times a power of ten that cuts `range` into at most `most` parts.
double NiceStep(double range, int most) {
    // Written as a negation so that NaN is caught too. The step of 1 keeps the loops in paintEvent
    // advancing.
    if (!(range > 0.0)) return 1.0;
    // For a range of 500 in at most 8 parts, raw is 62.5 and power 10; 10, 20 and 50 are too
    // small, so 100 is taken, which makes 5 parts.
    const double raw = range / most;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) return m * power;
    }
    // For when rounding in log10 or pow leaves even 10 * power a hair under raw.
    return 10.0 * power;
}

QString Number(double value, double step) {
    // Just enough decimals to tell neighbouring labels apart: a step of 0.5 gives 1, 0.05 gives
    // ceil(1.30) = 2, and steps from 1 up give none.
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    return language::LocaleNumber(QString::number(value, 'f', std::min(decimals, 6)));
}

}  // namespace

QColor SpectrumColor(int channel) {
    static const QColor colors[acquisition::kChannels] = {
        {200, 0, 0},   {0, 90, 200},  {0, 140, 0},   {200, 110, 0},
        {130, 0, 170}, {0, 150, 150}, {120, 80, 40}, {90, 90, 90}};
    // An index outside the table takes the colour at the nearer end: -1 is drawn as channel 0.
    return colors[std::clamp(channel, 0, acquisition::kChannels - 1)];
}

SpectrumPlot::SpectrumPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SpectrumPlot"));
    // A static local is initialised once, so further plots do not register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&PlotInterfaces);
        return true;
    }();
    (void)installed;
    setMinimumSize(360, 180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Null or a spectrum that is not Ok leaves both ends of the range at 0; paintEvent then stops
// after the frame, before it would divide by the range.
void SpectrumPlot::SetSpectrum(std::shared_ptr<const measure::Spectrum> spectrum) {
    spectrum_ = std::move(spectrum);
    // The range: the highest bin or full scale at the top; in dB, 20 dB under the lowest floor
    // at the bottom, so that the floor is always in sight.
    top_ = 0.0;
    bottom_ = 0.0;
    if (spectrum_ && spectrum_->Ok()) {
        const bool db = spectrum_->options.scale == measure::SpectrumScale::Decibels;
        double high = -std::numeric_limits<double>::infinity();
        double low = std::numeric_limits<double>::infinity();
        for (const measure::ChannelSpectrum& c : spectrum_->channels) {
            if (!c.computed) continue;
            // Starting from full scale keeps the top at or above it even when the bins are all
            // quiet. Bins that are NaN or infinite are passed over, as one of them would spoil the
            // range.
            high = std::max(high, c.fullScale);
            for (const float m : c.magnitude) {
                if (std::isfinite(m)) high = std::max(high, static_cast<double>(m));
            }
            low = std::min(low, c.floorPerBin);
        }
        // Both are still infinite when no channel was computed; the range then becomes 0 to 1
        // below.
        if (std::isfinite(high) && std::isfinite(low)) {
            if (db) {
                // Rounded outwards to whole tens: a high of -3.2 gives a top of 0, a low of -70.3
                // gives floor(-9.03) * 10 = -100.
                top_ = std::ceil(high / 10.0) * 10.0;
                bottom_ = std::floor((low - 20.0) / 10.0) * 10.0;
            } else {
                top_ = high * 1.05;
                bottom_ = 0.0;
            }
        }
        // yOf divides by top_ - bottom_, so an empty range is widened to 1.
        if (!(top_ > bottom_)) top_ = bottom_ + 1.0;
    }
    update();
}

QString SpectrumPlot::Legend() const {
    if (!spectrum_ || !spectrum_->Ok()) return {};
    // The same for every channel: the gain cancels in the ratios.
    for (const measure::ChannelSpectrum& c : spectrum_->channels) {
        if (!c.computed) continue;
        const bool db = spectrum_->options.scale == measure::SpectrumScale::Decibels;
        // How many dB a floor lies under full scale. Magnitudes already in dB are subtracted;
        // linear ones go through their ratio, so 1000 over 1 gives 60 dB.
        const auto under = [&](double floor) {
            return db ? c.fullScale - floor : 20.0 * std::log10(c.fullScale / floor);
        };
        return tr("ideal 8-bit converter's noise in a bin: %1 dB under full scale (%2 dB over the "
                  "band)")
            .arg(language::LocaleNumber(QString::number(under(c.floorPerBin), 'f', 1)),
                 language::LocaleNumber(QString::number(under(c.floorTotal), 'f', 1)));
    }
    return {};
}

void SpectrumPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // A QRect's right() and bottom() are its last pixels, left + width - 1 and top + height - 1,
    // hence the width - 1 and height - 1 in the scales below.
    const QRect plot(kLeft, kTop, width() - kLeft - kRight, height() - kTop - kBottom);
    painter.setPen(QColor(120, 120, 120));
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    if (!spectrum_ || !spectrum_->Ok() || plot.width() < 2 || plot.height() < 2) return;
    const measure::Spectrum& s = *spectrum_;
    const double nyquist = s.grid.rateHz / 2.0;
    if (!(nyquist > 0.0)) return;
    const bool db = s.options.scale == measure::SpectrumScale::Decibels;
    // Values that are not finite land on the bottom edge and the others are clamped into the
    // range, so the path gets no infinite coordinates. Pixels count downwards, so bottom_ maps to
    // plot.bottom() and top_ to plot.top().
    const auto yOf = [&](double value) {
        const double v = std::clamp(std::isfinite(value) ? value : bottom_, bottom_, top_);
        return plot.bottom() - (v - bottom_) / (top_ - bottom_) * (plot.height() - 1);
    };
    const auto xOf = [&](double hertz) {
        return plot.left() + hertz / nyquist * (plot.width() - 1);
    };

    // The grid and its labels.
    const QFontMetrics metrics(font());
    // Lines in dB are at least 10 apart; a range of 100 dB gives 100 / 8 = 12.5 and so a step of
    // 20. The linear range starts at 0, so its top is its length.
    const double yStep = db ? std::max(10.0, NiceStep(top_ - bottom_, 8)) : NiceStep(top_, 6);
    // Starts at the first multiple of the step inside the range: bottom_ -90 with step 20 gives
    // ceil(-4.5) * 20 = -80. The 1e-9 keeps the topmost line when repeated adding has drifted just
    // past top_.
    for (double v = std::ceil(bottom_ / yStep) * yStep; v <= top_ + 1e-9; v += yStep) {
        const int y = static_cast<int>(std::lround(yOf(v)));
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(plot.left() + 1, y, plot.right() - 1, y);
        painter.setPen(Qt::black);
        const QString label = Number(v, yStep);
        painter.drawText(kLeft - 4 - metrics.horizontalAdvance(label), y + metrics.ascent() / 2,
                         label);
    }
    const double xStep = NiceStep(nyquist, 8);
    for (double f = 0.0; f <= nyquist + 1e-9; f += xStep) {
        const int x = static_cast<int>(std::lround(xOf(f)));
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(x, plot.top() + 1, x, plot.bottom() - 1);
        painter.setPen(Qt::black);
        const QString label = Number(f, xStep);
        painter.drawText(x - metrics.horizontalAdvance(label) / 2,
                         plot.bottom() + 3 + metrics.ascent(), label);
    }
    painter.drawText(plot.right() - metrics.horizontalAdvance(QStringLiteral("Hz")), height() - 3,
                     QStringLiteral("Hz"));

    // Set after the axis labels, which lie outside the frame. It stays in force to the end, for
    // the legend too.
    painter.setClipRect(plot.adjusted(1, 1, -1, -1));
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int k = 0; k < acquisition::kChannels; ++k) {
        const measure::ChannelSpectrum& c = s.channels[static_cast<std::size_t>(k)];
        if (!c.computed || c.magnitude.empty()) continue;
        const QColor color = SpectrumColor(k);
        // The floor of an ideal 8-bit converter in one bin, dashed.
        QPen floorPen(color, 1, Qt::DashLine);
        painter.setPen(floorPen);
        const double floorY = yOf(c.floorPerBin);
        painter.drawLine(QPointF(plot.left(), floorY), QPointF(plot.right(), floorY));
        // One point a pixel column: the highest bin in it.
        QPainterPath path;
        const std::size_t bins = c.magnitude.size();
        const int columns = plot.width();
        std::size_t bin = 0;
        for (int col = 0; col < columns && bin < bins; ++col) {
            // The last bin this column may take. With 1025 bins on 512 columns, column 0 reaches
            // 2.0 and takes bins 0 to 2, column 1 reaches 4.0 and takes bins 3 and 4.
            const double upTo = (col + 1.0) / columns * (bins - 1);
            double high = -std::numeric_limits<double>::infinity();
            const std::size_t first = bin;
            // `bin == first` gives each column at least one bin. With fewer bins than columns the
            // bins run out early, but x comes from the bin's frequency, not from the column, so
            // the curve still spans the plot.
            while (bin < bins && (bin == first || static_cast<double>(bin) <= upTo)) {
                // std::max keeps its first argument when the second is NaN, so such a bin is
                // ignored; a column of nothing else stays at minus infinity and is drawn at the
                // bottom.
                high = std::max(high, static_cast<double>(c.magnitude[bin]));
                ++bin;
            }
            const QPointF at(xOf(s.BinFrequency(first)), yOf(high));
            if (col == 0) {
                path.moveTo(at);
            } else {
                path.lineTo(at);
            }
        }
        painter.setPen(QPen(color, 1.2));
        painter.drawPath(path);
    }
    // What the dashed lines are, in the plot's top right corner.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QString legend = Legend();
    // The 60 pixels are for the dashed sample and the margins; a narrower plot gets the text
    // without its figures.
    if (metrics.horizontalAdvance(legend) > plot.width() - 60) {
        legend = tr("ideal 8-bit converter's noise in a bin");
    }
    const int textWidth = metrics.horizontalAdvance(legend);
    const int y = plot.top() + 6 + metrics.ascent();
    const int x = plot.right() - 8 - textWidth;
    // An almost opaque backing keeps the text readable over the curves. It starts 34 pixels left
    // of the text to take in the dashed sample, which runs from x - 30 to x - 6.
    painter.fillRect(x - 34, plot.top() + 4, textWidth + 38, metrics.height() + 4,
                     QColor(255, 255, 255, 220));
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawLine(x - 30, y - metrics.ascent() / 2, x - 6, y - metrics.ascent() / 2);
    painter.setPen(Qt::black);
    painter.drawText(x, y, legend);
}

}  // namespace window
