#pragma once
#include <QColor>
#include <algorithm>
#include <cmath>

// The relative luminance of a colour (sRGB channels made linear) and the contrast ratio
// of two colours, from 1 (the same) to 21 (black on white), as WCAG defines them.
inline double luminance(const QColor& c) {
    const auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

inline double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
