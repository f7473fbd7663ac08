#pragma once
#include "core/Agents.h"
#include "core/Model.h"
#include "core/Settings.h"
#include "delivery/ThreadStore.h"
#include "platform/Scheduler.h"
#include "platform/Screens.h"
#include "review/PanelModel.h"
#include "session/CommentCard.h"
#include "session/ElementInfo.h"
#include "session/InputTap.h"
#include "session/Overlay.h"
#include "session/ScreenWindow.h"
#include "session/SessionHost.h"
#include "telemetry/Telemetry.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class SerialQueue;
}

namespace Alerts {
// "Snagwise needs Accessibility": offers to switch it on; a session cannot start without it.
void needAccessibility();
} // namespace Alerts

// Runs marking sessions: owns the batch of comments, the thread lists, the event tap, the
// highlight overlay, the comment card, the panel model and the floating panel, routes raw
// input while a session runs and does what the review panel's buttons ask.
//
// Everything lives on the main thread. Accessibility lookups run on the "snagwise.ax"
// queue, destination calls on the "snagwise.send" queue; their results come back through
// the scheduler's main-thread posts. Coordinates are global top-left points unless a name
// says otherwise; panel frames and the panel anchor are in the bottom-left space.
class SessionController : public QObject, public SessionHost {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    using Event = InputTap::Event;
    using EventType = InputTap::EventType;
    // A destination call run off the main thread; throws what the destination throws.
    using DeliveryBody = std::function<SendOutcome(const PreparedPrompt&)>;
    // Makes the view hosted in the floating panel for one face; the view's size hint is
    // the size the panel is given. The review panel's views install theirs here.
    using PanelViewFactory = std::function<QWidget*(PanelMode, SessionController&)>;
    static PanelViewFactory& panelViewFactory();
    // Where the session's usage events go: the shared telemetry client, or a test's list.
    using UsageSink = std::function<void(const Telemetry::Event&)>;
    static UsageSink& usageSink();
    // What is let go once a session is over and its windows are gone: the kept shadows and
    // pixmaps, and the heap's free pages handed back to the system. Tests put a counter here.
    using MemoryRelease = std::function<void()>;
    static MemoryRelease& memoryRelease();
    // Seconds after a session ends that its memory is released (the panel's fade is over).
    static constexpr double releaseDelay = 2;

    // Scroll distance that moves the highlight one level.
    static constexpr double scrollStep = 14;
    // A drag smaller than this in both directions is a click.
    static constexpr double boxMinimum = 6;
    // The box given to a click over nothing that can be described.
    static constexpr double fallbackWidth = 160;
    static constexpr double fallbackHeight = 90;
    // Levels thinner than this after clipping to their window are not offered.
    static constexpr double minimumLevel = 2;
    static constexpr int panelLevel = 26;
    static constexpr double panelMargin = 8;
    static constexpr double panelLift = 24;
    static constexpr double pillHeightFallback = 38;
    static constexpr double clearWindow = 6;
    static constexpr double sentWait = 1.3;
    static constexpr double openedWait = 3.5;

    explicit SessionController(QObject* parent = nullptr);
    ~SessionController() override;

    FeedbackStore& store() { return store_; }
    const FeedbackStore& store() const { return store_; }
    ThreadStore& threads() { return threads_; }
    Prefs& prefs() { return prefs_; }
    InputTap& tap() { return tap_; }
    OverlayManager& overlay() { return overlay_; }
    CardController& card() { return card_; }
    PanelModel& panelModel() { return panelModel_; }
    FloatingPanel* panel() const { return panel_; }
    QWidget* pillHost() const { return pillHost_; }
    QWidget* reviewHost() const { return reviewHost_; }

    // ---- Lifecycle and input routing
    bool active() const override { return active_; }
    void start() override;
    void end() override;
    void flagsChanged(quint64 flags);
    // The tap's mouse callback; true swallows the event.
    bool mouse(EventType type, const Event& event);
    // The key callback: Escape cancels a captured press.
    bool key(const Event& event);

    // The flag bit and glyph of a hold key.
    static quint64 holdFlag(HoldKey key);
    static QString holdSymbol(HoldKey key);

    // ---- Hover
    void scheduleLookup(QPointF at);
    void updateOverlay();
    OverlayState overlayState() const;
    // Over the comment card, or over the collapsed pill.
    bool ownWindow(QPointF at) const;

    struct Lookup {
        QList<AXLevel> levels;
        std::optional<ScreenWindow> window;
    };
    // The window under the point and its element chain clipped to that window. Runs on the
    // "snagwise.ax" queue; `woken` belongs to that queue.
    static Lookup lookupSync(QPointF at, WokenApps& woken);

    // ---- Selection and the comment card
    void finishSelection(QPointF at);
    void commitCard();
    void edit(const QUuid& id);
    // The card's breadcrumb: the first level, then meaningful ones, at most three lines.
    static QStringList crumb(const QList<AXLevel>& levels);
    // Application name and page address (or else window title), joined by " · ".
    static QString placeLine(const std::optional<QString>& app, const std::optional<QString>& page);

    // ---- Panel hosting
    void showPanel(bool expanded) override;
    void hidePanel();
    void togglePanel();
    void switchPanel(bool expanded);
    QRectF panelFrame(bool expanded) const;
    void relayoutPanel();
    void panelMoved();
    std::optional<QPointF> savedAnchor(const platform::Display& screen) const;
    FloatingPanel* makePanel(bool expanded);
    std::optional<QPointF> anchor() const { return anchor_; }
    // The key of a display's entry in "panelPositions".
    static QString positionKey(quint32 displayID);
    // The point as "{x, y}", and back; nothing for text of another form.
    static QString pointText(QPointF point);
    static std::optional<QPointF> pointFromText(const QString& text);

    // ---- Review actions
    void send();
    void deliver(const QString& label, AppID app, bool started, DeliveryBody body);
    void copyPrompt();
    void clearAll();
    void undoClear();
    void finishClear();
    void chooseFolder();
    void prepareReview() override;
    void reload();
    // The name of the target in status texts.
    static QString threadLabel(const AgentThread& thread);
    static QString newThreadLabel(AppID app, const QString& trimmedTitle, const PickProject& project);
    // An error's text as the user sees it.
    static QString describe(const std::exception_ptr& error);

    // ---- What the application delegate drives
    bool panelExpanded() const override { return panelModel_.expanded(); }
    bool startTap() override;
    int commentCount() const override { return int(store_.comments().size()); }
    void clearComments() override;
    void onActiveChanged(std::function<void()> handler) override;
    void onCommentsChanged(std::function<void()> handler) override;

    // ---- State, read by tests and the harness
    bool holding() const { return holding_; }
    bool captured() const { return captured_; }
    QPointF mousePoint() const { return mouse_; }
    const QList<AXLevel>& hoverLevels() const { return hoverLevels_; }
    int hoverIndex() const { return hoverIndex_; }
    const std::optional<ScreenWindow>& hoverWindow() const { return hoverWindow_; }
    // The level of a new chain that stays highlighted after the chain at index was
    // replaced by it: the same frame when the user had scrolled out, else the innermost.
    static int keptHoverIndex(const QList<AXLevel>& previous, int index, const QList<AXLevel>& levels);
    bool lookupBusy() const { return lookupBusy_; }
    const std::optional<QPointF>& nextLookup() const { return nextLookup_; }
    const std::optional<QPointF>& dragStart() const { return dragStart_; }
    const std::optional<QRectF>& dragRect() const { return dragRect_; }
    const std::optional<QRectF>& pending() const { return pending_; }
    double scrollCarry() const { return scrollCarry_; }
    int sentComments() const { return sentComments_; }
    bool sent() const { return sent_; }
    const std::optional<FeedbackStore::Cleared>& cleared() const { return cleared_; }

Q_SIGNALS:
    void activeChanged();

private:
    void clearHover();
    void walkChain(const Event& event);
    void runLookup();
    void applyHover(const QList<AXLevel>& levels, const std::optional<ScreenWindow>& window);
    // By value: callers pass the hover fields, which this clears first.
    void prepareComment(QRectF rect, QList<AXLevel> levels, std::optional<ScreenWindow> window);
    void openCard(const QRectF& rect, const QList<AXLevel>& levels, const std::optional<ScreenWindow>& window,
                  const std::optional<Shot>& shot, const std::optional<QString>& shotError);
    void saveNew(CardModel* model, const QString& text, const QRectF& rect, const QList<AXLevel>& levels,
                 const std::optional<ScreenWindow>& window, const std::optional<Shot>& shot);
    void closeCard();
    void setActive(bool on);
    double pillRadius() const;
    void finishDelivery(const QString& label, AppID app, bool started, int count, int shots,
                        std::optional<SendOutcome> outcome, std::exception_ptr error);
    void showStatus(const QString& text, bool isError);
    platform::SerialQueue& axQueue();

    // In the order the session's state is described.
    FeedbackStore store_;
    ThreadStore threads_;
    Prefs& prefs_;
    InputTap tap_;
    OverlayManager overlay_;
    CardController card_;
    PanelModel panelModel_;
    QPointer<FloatingPanel> panel_;
    bool movingPanel_ = false;
    QMetaObject::Connection moveObserver_;
    std::vector<QMetaObject::Connection> bag_;
    bool active_ = false;
    std::optional<QDateTime> startedAt_;
    int sentComments_ = 0;
    bool sent_ = false;
    bool holding_ = false;
    QPointF mouse_{0, 0};
    QList<AXLevel> hoverLevels_;
    int hoverIndex_ = 0;
    std::optional<ScreenWindow> hoverWindow_;
    bool lookupBusy_ = false;
    std::optional<QPointF> nextLookup_;
    bool captured_ = false;
    std::optional<QPointF> dragStart_;
    std::optional<QRectF> dragRect_;
    std::optional<QRectF> pending_;
    // Numbers each screenshot request; a result counts only for the newest one, so a late
    // picture never opens, or replaces, a card the user is typing in.
    quint64 shotRequest_ = 0;
    double scrollCarry_ = 0;
    std::shared_ptr<platform::SerialQueue> axQueue_;
    std::shared_ptr<WokenApps> woken_ = std::make_shared<WokenApps>(); // "snagwise.ax" only
    QPointer<QWidget> pillHost_;
    QPointer<QWidget> reviewHost_;
    std::optional<QPointF> anchor_;
    std::optional<FeedbackStore::Cleared> cleared_;
    platform::Scheduler::Id clearTimer_ = 0;
    platform::Scheduler::Id releaseTimer_ = 0;
    void scheduleRelease();
    void cancelRelease();
};
