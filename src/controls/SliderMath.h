#pragma once
#include <QString>

// Where the slider's knob sits for a value, and which value a pointer position picks.
namespace SliderMath {

constexpr double knob = 16; // knob diameter

// The knob centre's x from the control's left edge. Values outside the range land outside
// the track (the knob is not clamped). An empty range, or a control no wider than its
// knob, has nowhere to move: the knob rests at the start.
double knobCenter(double value, double low, double high, double width);

// The value under x: linear along the track between the knob's end positions, clamped to
// the range, not rounded. An empty range or a too-narrow control gives the low bound.
double valueAt(double x, double low, double high, double width);

// The default caption: two decimals and " s" ("0.30 s").
QString defaultFormat(double value);

} // namespace SliderMath
