#pragma once
#include "platform/Scheduler.h"

#include <QPointer>
#include <QWidget>
#include <functional>

// A small animation driven by the program's Clock and Scheduler, so tests move it with
// the fake clock. While it runs it repaints its widget on every frame tick; `progress()`
// is the eased fraction the widget paints with (1 when idle, so a widget that never
// animated paints its end state).
class Tween {
public:
    enum class Curve { linear, easeOut, easeInOut, easeInOutQuad };

    explicit Tween(QWidget* owner) : owner_(owner) {}
    ~Tween() { stop(); }
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    // Runs once from 0 to 1 over `seconds`.
    void start(double seconds, Curve curve);
    // Runs for ever, back and forth between 0 and 1, each way taking `seconds`.
    void startBreathing(double seconds, Curve curve);
    void stop();
    bool running() const { return timer_ != 0; }
    double progress() const;

    // The curves, for painting code that eases by itself.
    static double ease(Curve curve, double t);

private:
    void tick();
    double elapsed() const;

    QPointer<QWidget> owner_;
    platform::Scheduler::Id timer_ = 0;
    double started_ = 0;
    double duration_ = 0;
    Curve curve_ = Curve::linear;
    bool breathing_ = false;
};
