#pragma once
#include "platform/ScreenCapture.h"
#include "platform/Screens.h"
#include "platform/SyntheticInput.h"
#include "platform/WindowStack.h"
#include "platform/x11/XcbConnection.h"

#include <QCoreApplication>
#include <QObject>
#include <memory>

namespace platform::x11 {

// The windows on screen, from the X server's stacking order.
class X11WindowStack : public WindowStack {
public:
    // `ownPid` is this program's process: its own windows are listed whatever their type.
    explicit X11WindowStack(Connection& connection, qint64 ownPid = QCoreApplication::applicationPid())
        : c_(connection), ownPid_(ownPid) {}
    std::optional<QList<WindowRecord>> onScreen() const override;

private:
    Connection& c_;
    qint64 ownPid_;
};

// Pictures of one display straight from the X server. The program's own windows that
// must stay out of a picture are made invisible (an empty shape) while it is taken and
// given their shape back afterwards; nothing else on screen changes.
class X11ScreenCapture : public ScreenCapture {
public:
    // Made on the main thread; `screens` is read there.
    X11ScreenCapture(Connection& connection, Screens& screens, qint64 ownPid);
    ~X11ScreenCapture() override;
    bool preflight() const override;
    bool request() override;
    ShareableContent shareableContent() override;
    QImage screenshot(const CaptureFilter& filter, QSize pixelSize) override;

    // How long the programs under a hidden window get to draw what it uncovered.
    static constexpr int settleMs = 50;

private:
    QList<Display> displays();
    Connection& c_;
    Screens& screens_;
    qint64 ownPid_;
    std::unique_ptr<QObject> mainContext_;
};

// Mouse input through XTest, for the developer harness. It only ever reaches the
// program's own windows: a press outside them, or a move to outside them without a press
// of ours held, is dropped.
class X11SyntheticInput : public SyntheticInput {
public:
    explicit X11SyntheticInput(Connection& connection);
    void mouseDown(QPointF at) override;
    void mouseUp(QPointF at) override;
    void drag(QPointF to) override;

private:
    bool ownWindowAt(QPointF point) const;
    void fake(quint8 type, quint8 detail, QPointF at);
    Connection& c_;
    bool available_ = false;
    bool pressed_ = false;
};

} // namespace platform::x11
