// A level bar: looks like a horizontal progress bar with the range 0 to 255 and no text, but
// setValue only stores the value and marks the bar for the next frame. QProgressBar::setValue
// repaints at once (0.7 to 0.8 ms each in the Fusion style), too slow for eight bars on every
// 1 ms sample tick.
#pragma once

#include <QWidget>

class RepaintScheduler;

class LevelBar final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int Minimum = 0;
    static constexpr int Maximum = 255;

    LevelBar(RepaintScheduler& repaints, QWidget* parent);

    int value() const { return value_; }
    // Clamped to 0..255.
    void setValue(int value);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    RepaintScheduler& repaints_;
    int value_ = Minimum;
};
