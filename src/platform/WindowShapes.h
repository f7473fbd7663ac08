#pragma once
#include <QRegion>
#include <functional>
#include <map>
#include <optional>

class QWidget;
class QWindow;

namespace platform {

// How the program's own floating windows meet the desktop: whether a compositor draws
// the screen (only then do transparent pixels show what lies below, and shadows exist),
// which part of a window is shown at all, and which part takes the pointer. Regions are
// in the window's own points.
class WindowShapes {
public:
    virtual ~WindowShapes() = default;

    // Whether a compositing manager runs on the window's screen right now.
    virtual bool compositing() const = 0;
    // Calls the handler on the main thread after a compositor appeared or went away,
    // until the returned watch (never 0) is ended.
    virtual int watchCompositing(std::function<void()> handler) = 0;
    virtual void endWatch(int watch) = 0;

    // The part of the window that is shown; none shows all of it, an empty region nothing.
    virtual void setShape(QWindow* window, const std::optional<QRegion>& shape) = 0;
    // The shape given while the window paints, just before what it painted goes to the
    // screen; what the shape newly shows lies within what was painted. The window is not
    // told that this part was exposed, and nothing needs drawing again for it: the
    // painting about to go out covers it. It goes to the server with that painting, not
    // on its own.
    virtual void setPaintedShape(QWindow* window, const QRegion& shape) { setShape(window, shape); }
    // The part of the window that takes pointer events; an empty region lets every
    // click through to what lies below, none takes them everywhere the window is shown.
    virtual void setInputShape(QWindow* window, const std::optional<QRegion>& shape) = 0;
    // The input shape of a window about to paint: it goes to the server with that painting,
    // not on its own. It is queued at once, so should the painting not come it goes with
    // whatever is sent next.
    virtual void setPaintedInputShape(QWindow* window, const QRegion& shape) { setInputShape(window, shape); }
    // Creates the native window of a top-level widget as one a compositor draws no
    // shadow under (a full-screen overlay would darken the whole screen with one). Some
    // compositors read the window's type once, when they learn of the window, so the
    // type is there from the start.
    virtual void createUnshadowed(QWidget* window) = 0;

protected:
    using Watchers = std::map<int, std::function<void()>>;
    // Calls the handler of every watch, each only while its watch is still there: a
    // handler may end its own watch or another one, so the walk goes over a copy.
    static void notify(const Watchers& watchers) {
        const Watchers copy = watchers;
        for (const auto& [watch, handler] : copy)
            if (watchers.count(watch))
                handler();
    }
};

} // namespace platform
