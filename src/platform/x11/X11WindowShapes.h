#pragma once
#include "platform/Scheduler.h"
#include "platform/WindowShapes.h"

#include <QByteArray>
#include <QRegion>
#include <functional>
#include <map>
#include <memory>
#include <xcb/xcb.h>

class QObject;
class QSocketNotifier;

namespace platform::x11 {

class Connection;

// Shapes through the X SHAPE extension, on Qt's own connection so every request follows
// the creation of the window it names. A compositor is there while some client owns the
// screen's _NET_WM_CM_S<n> selection. While anyone watches, a connection of its own
// hears of every change of that owner from the server (XFixes selection events), so a
// compositor that quits is followed at once; without XFixes the owner is looked at once
// a second. With nobody watching, it is looked at on each question. KWin keeps the
// selection while its compositing is suspended (Alt+Shift+F12, or a program that blocks
// it) and says so only on the session bus, so while anyone watches that is followed too.
class X11WindowShapes : public WindowShapes {
public:
    static constexpr double pollInterval = 1.0;

    X11WindowShapes(const Connection& connection, Scheduler& scheduler);
    ~X11WindowShapes() override;

    bool compositing() const override;
    int watchCompositing(std::function<void()> handler) override;
    void endWatch(int watch) override;
    void setShape(QWindow* window, const std::optional<QRegion>& shape) override;
    void setPaintedShape(QWindow* window, const QRegion& shape) override;
    void setInputShape(QWindow* window, const std::optional<QRegion>& shape) override;
    void setPaintedInputShape(QWindow* window, const QRegion& shape) override;
    void createUnshadowed(QWidget* window) override;

    // Reads the selection owner now and tells the listeners when it changed.
    void refresh();
    // Whether changes of the owner come as events (false: the once-a-second poll).
    bool followsEvents() const { return events_ != nullptr; }

private:
    bool ownerPresent() const;
    bool listen();
    void stopListening();
    void readEvents();
    void changed(bool present);
    void followKWin();
    void kwinToggled(bool active);
    void update();

    // The core events each window painted with a shape chose, by its id.
    std::map<xcb_window_t, quint32> eventMasks_;
    // The atoms an unshadowed window is marked with, asked for once on Qt's connection.
    struct UnshadowedAtoms {
        xcb_connection_t* connection = nullptr;
        xcb_atom_t type = 0, desktop = 0, noShadow = 0;
    };
    UnshadowedAtoms unshadowed_;
    std::unique_ptr<QObject> windowsGone_; // forgets a window's events when it goes

    const Connection& connection_;
    Scheduler& scheduler_;
    QByteArray selection_;
    mutable bool compositing_ = false; // what the watchers were last told
    bool owned_ = false;               // the selection has an owner
    bool kwinSuspended_ = false;       // KWin said its compositing is off
    Scheduler::Id poll_ = 0;
    xcb_connection_t* events_ = nullptr;
    quint8 selectionNotify_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QObject> kwin_; // hears KWin's compositingToggled while anyone watches
    Watchers handlers_;
    int lastWatch_ = 0;
};

} // namespace platform::x11
