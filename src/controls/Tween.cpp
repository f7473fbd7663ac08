/*
 * Turns clock time into an eased fraction while a repeating timer repaints the owner. A nonzero
 * timer_ is what counts as running, and progress() is computed from the start time at each call,
 * so late ticks cost frames but not timing. Without timers, or with reduced motion, nothing starts
 * and progress() stays at 1.
 */
#include "controls/Tween.h"

#include "controls/Easing.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kFrame = 1.0 / 60.0;

bool canAnimate() {
    return sys::hasTimers() && !sys::reduceMotion();
}
} // namespace

double Tween::ease(Curve curve, double t) {
    switch (curve) {
    case Curve::linear:
        return Easing::clamp(t);
    case Curve::easeOut:
        // The standard ease-out timing curve (0, 0, 0.58, 1), close enough as a cubic.
        return Easing::easeOutCubic(t);
    case Curve::easeInOut:
        return Easing::easeInOutCubic(t);
    case Curve::easeInOutQuad:
        // The onboarding stage's pointer travels on it.
        return Easing::easeInOutQuad(t);
    }
    return Easing::clamp(t);
}

void Tween::start(double seconds, Curve curve) {
    stop();
    duration_ = seconds;
    curve_ = curve;
    breathing_ = false;
    if (!canAnimate() || seconds <= 0)
        return;
    started_ = sys::clock().monotonic();
    timer_ = sys::scheduler().every(kFrame, [this] { tick(); });
}

void Tween::startBreathing(double seconds, Curve curve) {
    start(seconds, curve);
    // Set after start(), which clears the flag; it stays false when start() did not run a timer.
    breathing_ = running();
}

void Tween::stop() {
    // The destructor also comes through here, possibly when no platform is left to cancel with.
    if (timer_ != 0 && Platform::hasCurrent() && Platform::current().scheduler)
        sys::scheduler().cancel(timer_);
    timer_ = 0;
    breathing_ = false;
}

double Tween::elapsed() const {
    return sys::clock().monotonic() - started_;
}

double Tween::progress() const {
    if (!running())
        return 1.0;
    const double t = elapsed() / duration_;
    if (breathing_) {
        // t = 1.25 is a quarter into the way back, so 2 - 1.25 = 0.75 is eased.
        const double phase = std::fmod(t, 2.0);
        return ease(curve_, phase <= 1.0 ? phase : 2.0 - phase);
    }
    return ease(curve_, t);
}

void Tween::tick() {
    // update() queues the paint, so the last one comes after the stop() below and shows progress
    // 1.
    if (owner_)
        owner_->update();
    if (!breathing_ && elapsed() >= duration_)
        stop();
}
