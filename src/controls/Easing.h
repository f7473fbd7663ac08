#pragma once

// The easing curves every animation of the program runs on: the control kit's tweens, the
// floating panels' motion and the onboarding stage. Each takes the elapsed fraction and
// limits it to 0...1 first (a value that is not finite counts as 0).
namespace Easing {
double clamp(double x);
double easeOutCubic(double x);
double easeInOutCubic(double x);
// Gentler at both ends than the cubic.
double easeInOutQuad(double x);
double easeOutQuart(double x);
double easeInOutQuart(double x);
} // namespace Easing
