#pragma once
#include <QImage>
#include <QList>
#include <QRectF>

namespace platform {

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    virtual bool preflight() const = 0; // may the program take pictures of the screen?
    virtual bool request() = 0;         // ask for the permission; true when granted
    // One display's picture, leaving out the program's own windows except those in
    // keptWindows. Throws ScreenCapturer::Failure.
    virtual QImage capture(quint32 displayID, const QList<quint32>& keptWindows) = 0;
};

} // namespace platform
