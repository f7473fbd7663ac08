#include "onboarding/StageTimeline.h"

#include "controls/Tween.h"

#include <algorithm>
#include <cmath>

namespace stage {

double clamp01(double x) {
    if (std::isnan(x))
        return 0;
    return Tween::ease(Tween::Curve::linear, x);
}

double ramp(double t, double a, double b) {
    return clamp01((t - a) / (b - a));
}

double easeOutCubic(double x) {
    return Tween::ease(Tween::Curve::easeOut, x);
}

double easeInOutQuad(double p) {
    return Tween::ease(Tween::Curve::easeInOutQuad, p);
}

namespace {

// An entrance eased out from a to b, then a linear exit from c to d, inside the half-open
// window [from, to); nothing outside it.
double shown(double t, double from, double to, double a, double b, double c, double d) {
    if (t < from || t >= to)
        return 0;
    return easeOutCubic(ramp(t, a, b)) * (1 - ramp(t, c, d));
}

bool within(double t, double from, double to) {
    return t >= from && t < to;
}

} // namespace

bool sameLook(const Frame& a, const Frame& b) {
    return a.pageOpacity == b.pageOpacity && a.keys == b.keys && a.firstKeyDown == b.firstKeyDown &&
           a.secondKeyDown == b.secondKeyDown && a.pillEntrance == b.pillEntrance &&
           a.pillOpacity == b.pillOpacity && a.count == b.count && a.holdBadge == b.holdBadge &&
           a.pointer == b.pointer && a.pointerAt == b.pointerAt && a.clicking == b.clicking &&
           a.highlight == b.highlight && a.marked == b.marked && a.card == b.card && a.typed == b.typed &&
           a.caret == b.caret && a.savePressed == b.savePressed && a.panelEntrance == b.panelEntrance &&
           a.panel == b.panel && a.threadOn == b.threadOn && a.sendPressed == b.sendPressed &&
           a.toast == b.toast;
}

Frame frameAt(double t) {
    if (!std::isfinite(t))
        t = 0;
    Frame f;
    f.t = t;

    // The two-second phase, truncated toward zero.
    const int phase = int(std::trunc(t / 2));
    f.activeRow = std::clamp(phase, 0, 3);
    f.rowProgress = ramp(t, 2.0 * f.activeRow, 2.0 * f.activeRow + 2);

    f.keys = phase == 0 ? easeOutCubic(ramp(t, 0, 0.25)) * (1 - ramp(t, 1.7, 1.95)) : 0;
    f.firstKeyDown = within(t, 0.45, 0.63);
    f.secondKeyDown = within(t, 0.80, 0.98);

    f.pillEntrance = easeOutCubic(ramp(t, 1.0, 1.35));
    f.pillOpacity = phase < 3 ? f.pillEntrance : 1 - ramp(t, 6.0, 6.25);
    if (t >= 2.0)
        f.count = t < 3.6 ? 1 : t < 5.8 ? 2 : 3;

    f.holdBadge = shown(t, 2.0, 4.0, 2.0, 2.2, 3.8, 4.0);

    f.pointer = shown(t, 2.0, 4.2, 2.05, 2.2, 4.0, 4.2);
    const double c = easeInOutQuad(ramp(t, 2.2, 3.0));
    f.pointerAt = QPointF(70 + 126 * c, 215 - 53 * c);
    f.clicking = within(t, 3.4, 3.54);

    f.highlight = shown(t, 2.75, 6.0, 2.75, 2.95, 5.8, 6.0);
    f.marked = t >= 3.4;

    f.card = shown(t, 4.0, 6.0, 4.0, 4.25, 5.75, 5.95);
    f.typed = int(std::round(commentLength * clamp01(t - 4.35))); // halves away from zero
    // Steady while typing, otherwise a quarter second on and a quarter second off. The steady
    // stretch is half-open like every window of the loop, so the caret already stands in the
    // empty field at the moment typing starts.
    f.caret = int(std::floor(4 * t)) % 2 == 0 || within(t, 4.35, 5.35);
    f.savePressed = within(t, 5.5, 5.65);

    f.panelEntrance = t >= 6.0 ? easeOutCubic(ramp(t, 6.05, 6.4)) : 0;
    f.panel = f.panelEntrance * (1 - ramp(t, 7.85, 8.0));
    f.threadOn = t >= 6.7;
    f.sendPressed = within(t, 7.1, 7.25);

    f.toast = t >= 7.25 ? easeOutCubic(ramp(t, 7.25, 7.45)) * (1 - ramp(t, 7.85, 8.0)) : 0;

    f.pageOpacity = t >= 6.0 ? 1 - 0.45 * f.panelEntrance : 1 - 0.55 * f.keys;
    return f;
}

double loopTime(double secondsSinceStart) {
    if (!std::isfinite(secondsSinceStart) || secondsSinceStart < 0)
        return 0;
    return std::fmod(secondsSinceStart, loop);
}

} // namespace stage
