#pragma once
#include "core/Failures.h"
#include "core/Model.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

// A one-shot picture of the display under a mark, without our own windows but the kept ones.
namespace ScreenCapturer {
inline const QString noPermissionMessage = QStringLiteral(
    "Snagwise needs Screen Recording to save a picture with each comment. Turn it on in Settings.");
inline const QString noDisplayMessage = QStringLiteral("Can't find the display to capture.");

// A picture or the reason there is none.
struct Result {
    std::optional<Shot> shot;
    std::exception_ptr error;
    // The error's text as the user sees it.
    QString errorMessage() const;
};

// What a picture is taken of, noted on the main thread.
struct Target {
    quint32 displayID = 0;
    double scale = 1;
    QRectF bounds; // the display's bounds in global points
};

// A picture of the display under `at` (global points; the session passes the centre of
// the mark). Called on the main thread; the capture itself runs on the "snagwise.capture"
// queue, and `done` is called on the main thread.
void shot(const QPointF& at, const std::optional<QRectF>& mark, std::function<void(Result)> done);
// The background half: reads the shareable content, picks the kept windows and takes the
// picture. Throws.
Shot capture(const Target& target, const std::optional<QRectF>& mark);
} // namespace ScreenCapturer
