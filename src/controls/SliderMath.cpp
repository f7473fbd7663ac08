/*
 * Linear maps between value and knob centre that answer degenerate input before dividing by it.
 */
#include "controls/SliderMath.h"

#include <algorithm>
#include <cmath>

namespace SliderMath {
namespace {
bool degenerate(double low, double high, double width) {
    // Written as !(width > knob) so that a NaN width counts as degenerate too.
    return !(high != low) || !std::isfinite(high - low) || !(width > knob);
}
} // namespace

double knobCenter(double value, double low, double high, double width) {
    if (degenerate(low, high, width) || !std::isfinite(value))
        return knob / 2;
    return (width - knob) * (value - low) / (high - low) + knob / 2;
}

double valueAt(double x, double low, double high, double width) {
    if (degenerate(low, high, width))
        return low;
    double t = (x - knob / 2) / (width - knob);
    // A NaN or infinite x counts as the start; clamp alone would let NaN through.
    t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
    return low + (high - low) * t;
}

QString defaultFormat(double value) {
    return QString::asprintf("%.2f s", value);
}

} // namespace SliderMath
