#pragma once
#include "core/Errors.h"
#include "platform/ScreenCapture.h"

#include <optional>

namespace platform {

class FakeScreenCapture : public ScreenCapture {
public:
    bool preflight() const override { return granted; }
    bool request() override {
        ++requests;
        return granted;
    }
    QImage capture(quint32 displayID, const QList<quint32>& keptWindows) override {
        ++captures;
        lastKept = keptWindows;
        if (failure)
            throw ScreenCapturer::Failure(*failure);
        QImage img(size, QImage::Format_ARGB32);
        img.fill(fill);
        return img;
    }

    bool granted = true;
    int requests = 0;
    int captures = 0;
    QList<quint32> lastKept;
    std::optional<QString> failure;
    QSize size{2880, 1800};
    QColor fill{200, 200, 200};
};

} // namespace platform
