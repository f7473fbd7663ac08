#pragma once
#include "platform/Scheduler.h"

#include <QColor>
#include <QWidget>

// An indeterminate progress indicator: a ring of spokes whose bright spoke goes round once
// a second. It ticks from the program's Scheduler only while it is shown, and reads the
// Clock when it paints, so tests see a still frame until they advance the fake clock.
class SWSpinner : public QWidget {
    Q_OBJECT
public:
    // `mini` is the small control size (12 points across), otherwise 16.
    explicit SWSpinner(bool mini = true, QWidget* parent = nullptr);
    ~SWSpinner() override;

    void setTint(const QColor& tint);
    QColor tint() const { return tint_; }
    bool ticking() const { return timer_ != 0; }

    static constexpr int spokes = 8;
    static constexpr double turn = 1.0; // seconds per round
    qreal side() const { return mini_ ? 12 : 16; }
    // Which spoke is brightest at `seconds` on the monotonic clock.
    static int leadSpoke(double seconds);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void stopTicking();

    bool mini_;
    QColor tint_;
    platform::Scheduler::Id timer_ = 0;
};
