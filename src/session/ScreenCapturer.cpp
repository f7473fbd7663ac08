/*
 * Takes a still picture of one display, in two halves. The calling half, shot(), checks
 * permission, finds the display and copies its identifier, scale and frame into a Target, so the
 * queued half never reads the screen list. There, capture() matches that identifier against the
 * shareable content, builds the window filter and returns the image with its bounds. Success and
 * failure both come back as a Result posted through the scheduler.
 */
#include "session/ScreenCapturer.h"

#include "core/Failures.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/ScreenCapture.h"
#include "platform/SerialQueue.h"
#include "session/ReviewableWindows.h"
#include "session/ScreenLookup.h"

#include <algorithm>

namespace ScreenCapturer {

QString Result::errorMessage() const {
    if (!error)
        return {};
    return describeError(error, QStringLiteral("The picture could not be taken."));
}

Shot capture(const Target& target, const std::optional<QRectF>& mark) {
    auto& service = *Platform::current().screenCapture;
    const platform::ShareableContent content = service.shareableContent();
    const auto display = std::find_if(content.displays.begin(), content.displays.end(),
                                      [&](const auto& d) { return d.id == target.displayID; });
    // The display was chosen earlier, on the calling thread, and may be gone by now. The throw
    // ends up in Result::error.
    if (display == content.displays.end())
        throw Failure(noDisplayMessage);
    platform::CaptureFilter filter;
    filter.displayID = display->id;
    const qint64 self = sys::env().pid();
    for (const auto& app : content.apps) {
        if (app.pid == self)
            filter.excludedApps.append(app.pid);
    }
    // Excluding our process drops all its windows; these exceptions bring the kept ones back.
    filter.exceptedWindows = ReviewableWindows::kept(content.windows, mark);
    // Points become pixels, fractions cut off: 1366 points at scale 1.25 is 1707.5, so 1707.
    const QSize pixels(int(display->width * target.scale), int(display->height * target.scale));
    QImage image = service.screenshot(filter, pixels);
    return Shot{std::move(image), target.bounds};
}

void shot(const QPointF& at, const std::optional<QRectF>& mark, std::function<void(Result)> done) {
    auto& platform = Platform::current();
    auto fail = [&](const QString& message) {
        platform.scheduler->post([done, error = std::make_exception_ptr(Failure(message))] {
            done(Result{std::nullopt, error});
        });
    };
    if (!platform.screenCapture->preflight()) {
        // The system shows its request; the next capture after the user agrees succeeds.
        platform.screenCapture->request();
        fail(noPermissionMessage);
        return;
    }
    const auto display = ScreenLookup::containing(at);
    if (!display) {
        fail(noDisplayMessage);
        return;
    }
    const Target target{ScreenLookup::displayID(*display), display->scale, display->frame};
    auto* scheduler = platform.scheduler;
    platform.queues->named(QStringLiteral("snagwise.capture"))->async([scheduler, target, mark, done] {
        Result result;
        try {
            result.shot = capture(target, mark);
        } catch (...) {
            result.error = std::current_exception();
        }
        scheduler->post([done, result] { done(result); });
    });
}

} // namespace ScreenCapturer
