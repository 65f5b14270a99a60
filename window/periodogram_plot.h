// SPDX-License-Identifier: GPL-3.0-or-later
// The spectra of the channels chosen, overlaid on one plot: frequency from 0 to half the
// sampling rate across, the magnitude in dB (or linear) up, each channel in its colour, and
// dashed in the same colour where an ideal 8-bit converter's noise would lie in each bin of
// that channel (measure/periodogram.h). A pixel column holding several bins draws their highest.
// On the GUI thread; it only paints what it was given.
#pragma once

#include <QColor>
#include <QWidget>
#include <memory>

#include "measure/periodogram.h"

namespace window {

// Each channel's colour on the spectrum and its check box.
QColor SpectrumColor(int channel);

class SpectrumPlot final : public QWidget {
    Q_OBJECT
  public:
    explicit SpectrumPlot(QWidget* parent);

    // What to draw; null: nothing (an empty plot with its problem said by the pane).
    void SetSpectrum(std::shared_ptr<const measure::Spectrum> spectrum);
    QSize sizeHint() const override { return {720, 300}; }

    // The plot's range, for tests: the magnitude at the top and bottom.
    double Top() const { return top_; }
    double Bottom() const { return bottom_; }
    // What the dashed lines are, with how far under a full-scale sine they lie in a bin and
    // over the whole band (49.9 dB); empty without a spectrum.
    QString Legend() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::shared_ptr<const measure::Spectrum> spectrum_;
    double top_ = 0.0;
    double bottom_ = -100.0;
};

}  // namespace window
