/*
 * Maps a clamped time fraction to an eased one; each curve runs from 0 to 1.
 */
#include "controls/Easing.h"

#include <algorithm>
#include <cmath>

namespace Easing {

double clamp(double x) {
    // Without this, positive infinity would be limited to 1 instead of 0.
    if (!std::isfinite(x))
        return 0;
    return std::min(1.0, std::max(0.0, x));
}

double easeOutCubic(double x) {
    return 1 - std::pow(1 - clamp(x), 3);
}

double easeInOutCubic(double x) {
    x = clamp(x);
    // Both halves give 0.5 at x = 0.5, so the curve has no jump.
    return x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2;
}

double easeInOutQuad(double x) {
    x = clamp(x);
    return x < 0.5 ? 2 * x * x : 1 - std::pow(2 - 2 * x, 2) / 2;
}

double easeOutQuart(double x) {
    return 1 - std::pow(1 - clamp(x), 4);
}

double easeInOutQuart(double x) {
    x = clamp(x);
    return x < 0.5 ? 8 * x * x * x * x : 1 - std::pow(2 - 2 * x, 4) / 2;
}

} // namespace Easing
