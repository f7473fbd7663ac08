#pragma once
#include "onboarding/StagePainter.h"
#include "platform/Scheduler.h"

#include <QWidget>
#include <optional>

// The demonstration stage as a widget, 384 × 236. It only supplies the time: while it is on
// screen it redraws once per display frame from the program's Clock, and it runs no timer at
// all while hidden or while it shows a fixed frame.
class StageView : public QWidget {
    Q_OBJECT
public:
    explicit StageView(QWidget* parent = nullptr);
    ~StageView() override;

    // The time to draw: a fixed stage time when one is set (whatever the motion setting), the
    // still frame when the desktop asks for reduced motion, otherwise the running loop.
    static double stageTime(std::optional<double> fixed, bool reduceMotion, double secondsSinceStart);

    void setKeys(const stage::Keys& keys);
    const stage::Keys& keys() const { return keys_; }
    // Holds the stage on one frame (the harness photographs steps this way); none runs the loop.
    void setFixedTime(std::optional<double> seconds);
    // Starts the loop again from 0.
    void restart();

    // The time of the frame shown now.
    double time() const { return t_; }
    bool ticking() const { return timer_ != 0; }
    // Seconds between redraws: one display frame of the screen the stage is on.
    double frameInterval() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The shown time moved on (once per frame that changed anything).
    void timeChanged(double t);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double currentTime() const;
    void tick();
    void startTicking();
    void stopTicking();

    stage::Keys keys_;
    std::optional<double> fixed_;
    double started_ = 0;
    double t_ = 0;
    std::optional<stage::Frame> painted_; // the frame last drawn
    bool wasHidden_ = false;
    platform::Scheduler::Id timer_ = 0;
    double interval_ = 0; // of the running timer
};
