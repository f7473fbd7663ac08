/*
 * Answers the platform interfaces with fixed values where the real service is missing, so a caller
 * can hold a usable object at all times. Permission checks say no, reads give nothing or a
 * disabled-API error, commands are ignored, and screen capture throws an error with text for the
 * user. Apart from one flag in the hot keys, the objects keep no state of their own.
 */
#pragma once
#include "platform/Accessibility.h"
#include "platform/Errors.h"
#include "platform/GlobalInput.h"
#include "platform/HotKeys.h"
#include "platform/HttpClient.h"
#include "platform/ScreenCapture.h"
#include "platform/SyntheticInput.h"
#include "platform/WindowShapes.h"
#include "platform/WindowStack.h"

#include <QWidget>

namespace platform {

// Stand-ins used when the desktop service is not there (no display, no accessibility
// bus): they report the service as missing and do nothing.
class NullWindowStack : public WindowStack {
public:
    // Having no value means the stack is unknown, which differs from an empty list, a screen
    // without windows.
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
    bool desktopEnabled() const override { return false; }
    // The bus is looked for once, at start-up.
    std::optional<QString> enableDesktop() override {
        return QStringLiteral(
            "Start the accessibility bus (at-spi-bus-launcher, from at-spi2-core), then open "
            "Snagwise again.");
    }
    // The element is new and non-null on each call, so it can be passed on; the calls that take it
    // answer apiDisabled.
    AXElementRef applicationElement(qint64) override { return std::make_shared<AXElement>(); }
    AXError setTimeout(const AXElementRef&, double) override { return AXError::apiDisabled; }
    AXHit elementAt(const AXElementRef&, float, float, const std::optional<AXWindowHint>&) override {
        return {AXError::apiDisabled, nullptr};
    }
    AXRead attribute(const AXElementRef&, const QString&) override { return {AXError::apiDisabled, {}}; }
    AXError setAttribute(const AXElementRef&, const QString&, bool) override { return AXError::apiDisabled; }
};

class NullGlobalInput : public GlobalInput {
public:
    Id install(quint64, Callback) override { return 0; }
    void enable(Id) override {}
    void remove(Id) override {}
    quint64 currentFlags() const override { return 0; }
};

class NullHotKeys : public HotKeys {
public:
    // The handler itself is dropped and only the fact of installing is kept, so handlerInstalled()
    // turns true although no press will arrive.
    void installHandler(PressHandler) override { installed_ = true; }
    bool handlerInstalled() const override { return installed_; }
    Ref registerKey(quint32, quint32, HotKeyID) override { return 0; }
    void unregisterKey(Ref) override {}

private:
    bool installed_ = false;
};

class NullSyntheticInput : public SyntheticInput {
public:
    void mouseDown(QPointF) override {}
    void mouseUp(QPointF) override {}
    void drag(QPointF) override {}
};

class NullHttpClient : public HttpClient {
public:
    // Completes before postJSON() returns, on the caller's own thread, so the caller must not hold
    // a lock that its completion also takes. Status 0 with an error text is the form QtHttpClient
    // uses too when there is no answer.
    void postJSON(const QUrl&, const QByteArray&, double, std::function<void(HttpResult)> done) override {
        done(HttpResult{0, QStringLiteral("no network client")});
    }
};

// Without an X11 display the toolkit's own transparency is all there is: windows are
// drawn as they are, never shaped.
class NullWindowShapes : public WindowShapes {
public:
    bool compositing() const override { return true; }
    // The callback is never called, as compositing() never changes here; the 1 is a fixed handle
    // that endWatch() ignores.
    int watchCompositing(std::function<void()>) override { return 1; }
    void endWatch(int) override {}
    void setShape(QWindow*, const std::optional<QRegion>&) override {}
    void setInputShape(QWindow*, const std::optional<QRegion>&) override {}
    // Asking for winId() makes Qt create the native window now instead of when the widget is first
    // shown.
    void createUnshadowed(QWidget* window) override { window->winId(); }
};

} // namespace platform
