/*
 * Answers screen capture calls from public fields: permission, content, failures and a fill colour
 * are set beforehand, and counts and the last arguments are read afterwards. The mutex covers the
 * content and screenshot calls, but not the permission calls and their count.
 */
#pragma once
#include "platform/Errors.h"
#include "platform/ScreenCapture.h"

#include <QColor>
#include <mutex>
#include <optional>

namespace platform {

// Synthetic pictures of the requested size; scripted content and failures.
class FakeScreenCapture : public ScreenCapture {
public:
    FakeScreenCapture() { content.displays.append(ShareableDisplay{1, 1440, 900}); }

    bool preflight() const override { return granted; }
    bool request() override {
        ++requests;
        return granted;
    }
    ShareableContent shareableContent() override {
        std::lock_guard lock(mutex);
        if (contentFailure)
            throw UserFacingError(*contentFailure);
        return content;
    }
    QImage screenshot(const CaptureFilter& filter, QSize pixelSize) override {
        std::lock_guard lock(mutex);
        // Counted and recorded before a failure is thrown, so a failed capture still shows its
        // filter and size.
        ++captures;
        lastFilter = filter;
        lastSize = pixelSize;
        if (failure)
            throw UserFacingError(*failure);
        QImage img(pixelSize, QImage::Format_ARGB32);
        img.fill(fill);
        return img;
    }

    // Hold this when changing the content, failures or fill while another thread may capture.
    std::mutex mutex;
    bool granted = true;
    int requests = 0;
    int captures = 0;
    ShareableContent content;
    CaptureFilter lastFilter;
    QSize lastSize;
    std::optional<QString> contentFailure;
    std::optional<QString> failure;
    QColor fill{200, 200, 200};
};

} // namespace platform
