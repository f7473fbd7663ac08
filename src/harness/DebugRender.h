#pragma once
#include <QString>
#include <functional>

class FeedbackStore;
class QWidget;
class ThreadStore;

// The screenshot renderer's pieces; not for use outside src/harness.
namespace Debug {

// The demonstration threads of the three apps and the Kestrel Code projects.
void seedThreads(ThreadStore& store);

// Puts `view` into a window of its own (a floating panel whose shell is rounded to
// `radius`, or a titled window that ignores the radius), photographs the window into
// `path` and prints "wrote", the path and the view's fitting size. The window's shadow is
// part of the picture. Lets the main run loop run for at least 0.6 s.
void shoot(QWidget* view, const QString& path, bool titled, double radius);

// Photographs the window `window` gives (asked again on every attempt; none while there is
// none) into `path`, up to eight attempts 0.3 s apart. Prints "wrote", the path and the
// window's size, or "could not capture", the file name and the last attempt's reason.
void capture(const std::function<QWidget*()>& window, const QString& path);

// The six pages of the status popover and the eleven onboarding scenes, each a capture.
void renderPopover(FeedbackStore& store, const QString& out);
void renderOnboarding(const QString& out);

// Lets the main run loop run for `seconds`.
void wait(double seconds);

} // namespace Debug
