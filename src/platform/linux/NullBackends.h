#pragma once
#include "core/Errors.h"
#include "platform/Accessibility.h"
#include "platform/HotKeys.h"
#include "platform/HttpClient.h"
#include "platform/InputTap.h"
#include "platform/ScreenCapture.h"
#include "platform/SyntheticInput.h"
#include "platform/WindowList.h"

namespace platform {

// Stand-ins used when the desktop service is not there (no display, no accessibility
// bus): they report the service as missing and do nothing.
class NullWindowList : public WindowList {
public:
    std::optional<QList<WindowRecord>> onScreen() const override { return std::nullopt; }
};

class NullScreenCapture : public ScreenCapture {
public:
    bool preflight() const override { return false; }
    bool request() override { return false; }
    ShareableContent shareableContent() override {
        throw UserFacingError(QStringLiteral("Screen capture is not available."));
    }
    QImage screenshot(const CaptureFilter&, QSize) override {
        throw UserFacingError(QStringLiteral("Screen capture is not available."));
    }
};

class NullAccessibility : public Accessibility {
public:
    bool isTrusted() const override { return false; }
    bool isTrustedPrompting() override { return false; }
    void setGlobalTimeout(double) override {}
};

class NullInputTap : public InputTap {
public:
    bool start(Handler) override { return false; }
    void stop() override {}
    void reenable() override {}
    quint64 currentFlags() const override { return 0; }
};

class NullHotKeys : public HotKeys {
public:
    bool registerKey(quint32, quint32, quint64) override { return false; }
    void unregisterKey(quint32) override {}
    void onPress(std::function<void(quint32)>) override {}
};

class NullSyntheticInput : public SyntheticInput {
public:
    void moveMouse(QPointF) override {}
    void mouseDown(QPointF) override {}
    void mouseUp(QPointF) override {}
    void drag(QPointF) override {}
};

class NullHttpClient : public HttpClient {
public:
    void postJSON(const QUrl&, const QByteArray&, double, std::function<void(HttpResult)> done) override {
        done(HttpResult{0, QStringLiteral("no network client")});
    }
};

} // namespace platform
