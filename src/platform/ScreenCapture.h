#pragma once
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

namespace platform {

// What can be captured right now, in global points.
struct ShareableDisplay {
    quint32 id = 0;
    double width = 0; // points
    double height = 0;
};
struct ShareableApp {
    qint64 pid = 0;
    QString bundleID;
};
struct ShareableWindow {
    quint32 id = 0;
    qint64 pid = 0;
    QRectF frame; // global points
};
struct ShareableContent {
    QList<ShareableDisplay> displays;
    QList<ShareableApp> apps;
    QList<ShareableWindow> windows;
};

// One display, leaving out every window of the excluded applications except the
// excepted windows.
struct CaptureFilter {
    quint32 displayID = 0;
    QList<qint64> excludedApps; // process ids
    QList<quint32> exceptedWindows;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    virtual bool preflight() const = 0; // may the program take pictures of the screen?
    virtual bool request() = 0;         // shows the system's request; not awaited
    // The two below run on a background queue and throw on failure (the error's message
    // is shown to the user unchanged).
    virtual ShareableContent shareableContent() = 0;
    // One picture of the filter's display at the given pixel size, without the cursor.
    virtual QImage screenshot(const CaptureFilter& filter, QSize pixelSize) = 0;
};

} // namespace platform
