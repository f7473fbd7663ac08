#pragma once
#include "platform/GlobalInput.h"
#include "session/ElementInfo.h"
#include "session/ScreenWindow.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class SerialQueue;
}

// What lies under the pointer while the hold key is down. Owns the pointer's place, the
// element chain of the window there (its levels) and which level is highlighted, the
// window itself, the one lookup in flight and the position waiting behind it, the scroll
// distance not yet turned into a level step, the "snagwise.ax" queue and the applications
// woken on it. The session controller feeds it pointer moves and scrolls; the selection
// reads the highlighted level and asks it for one-off lookups.
//
// Main thread only. Lookups run on the "snagwise.ax" queue, which alone touches the woken
// applications; their results come back through the scheduler's main-thread posts.
class HoverLookup : public QObject {
public:
    // Scroll distance that moves the highlight one level.
    static constexpr double scrollStep = 14;
    // Levels thinner than this after clipping to their window are not offered.
    static constexpr double minimumLevel = 2;

    struct Lookup {
        QList<AXLevel> levels;
        std::optional<ScreenWindow> window;
    };
    // The window under the point and its element chain clipped to that window. Runs on the
    // "snagwise.ax" queue; `woken` belongs to that queue.
    static Lookup lookupSync(QPointF at, WokenApps& woken);
    // The level of a new chain that stays highlighted after the chain at index was
    // replaced by it: the same frame when the user had scrolled out, else the innermost.
    static int keptHoverIndex(const QList<AXLevel>& previous, int index, const QList<AXLevel>& levels);

    // What the hover asks of the session around it.
    struct Hooks {
        std::function<bool()> accepts; // a finished lookup may change the highlight now
        std::function<void()> changed; // the highlighted levels changed
    };

    explicit HoverLookup(Hooks hooks);
    ~HoverLookup() override;
    HoverLookup(const HoverLookup&) = delete;
    HoverLookup& operator=(const HoverLookup&) = delete;

    void setPointer(QPointF at) { pointer_ = at; }
    QPointF pointer() const { return pointer_; }
    const QList<AXLevel>& levels() const { return levels_; }
    int index() const { return index_; }
    const std::optional<ScreenWindow>& window() const { return window_; }
    bool lookupBusy() const { return lookupBusy_; }
    // The highlighted level, if any.
    const AXLevel* selected() const;

    // Looks up what is at the point once the lookup in flight is done; a newer point
    // replaces one still waiting.
    void scheduleLookup(QPointF at);
    void applyHover(const QList<AXLevel>& levels, const std::optional<ScreenWindow>& window);
    // One scroll event's step along the chain.
    void walkChain(const platform::InputEvent& event);
    // Forgets the levels, the window, the waiting position and the scroll carry.
    void clear();
    // One lookup outside the hover's flow; `done` runs on the main thread unless this is
    // gone by then.
    void lookupOnce(QPointF at, std::function<void(const Lookup&)> done);
    // Asks these processes to build their accessibility trees.
    void wake(const QSet<qint32>& pids);

private:
    void runLookup();

    Hooks hooks_;
    QPointF pointer_{0, 0};
    QList<AXLevel> levels_;
    int index_ = 0;
    std::optional<ScreenWindow> window_;
    bool lookupBusy_ = false;
    std::optional<QPointF> nextLookup_;
    double scrollCarry_ = 0;
    std::shared_ptr<platform::SerialQueue> axQueue_;
    std::shared_ptr<WokenApps> woken_ = std::make_shared<WokenApps>(); // "snagwise.ax" only
};
