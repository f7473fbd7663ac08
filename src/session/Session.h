#pragma once
#include "core/Model.h"
#include "core/Settings.h"
#include "delivery/ThreadStore.h"
#include "platform/Scheduler.h"
#include "review/PanelModel.h"
#include "session/CommentCard.h"
#include "session/HoverLookup.h"
#include "session/InputTap.h"
#include "session/Overlay.h"
#include "session/PanelHost.h"
#include "session/ReviewActions.h"
#include "session/Selection.h"
#include "session/SessionHost.h"
#include "telemetry/Telemetry.h"

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace Alerts {
// "Snagwise needs Accessibility": offers to switch it on; a session cannot start without it.
void needAccessibility();
} // namespace Alerts

// Runs marking sessions. Owns the batch of comments, the thread lists, the event tap, the
// highlight overlay and the panel model, and wires four collaborators that each keep their
// own state: the hover lookup (what lies under the pointer), the selection (the captured
// press, the pending mark and the comment card), the review actions (what the panel's
// buttons do) and the panel host (the floating panel and its place). This routes raw input
// while a session runs and keeps the session's active and holding flags. The application
// delegate drives it through SessionHost, the input tap calls its routing, and the panel
// model's buttons come here to be handed to the collaborator that does the work; each
// collaborator gets references to what it shares and callbacks for what it asks of the
// session, never this controller itself.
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

    explicit SessionController(QObject* parent = nullptr);
    ~SessionController() override;

    FeedbackStore& store() { return store_; }
    const FeedbackStore& store() const { return store_; }
    ThreadStore& threads() { return threads_; }
    Prefs& prefs() { return prefs_; }
    InputTap& tap() { return tap_; }
    OverlayManager& overlay() { return overlay_; }
    PanelModel& panelModel() { return panelModel_; }
    HoverLookup& hover() { return hover_; }
    const HoverLookup& hover() const { return hover_; }
    Selection& selection() { return selection_; }
    const Selection& selection() const { return selection_; }
    CardController& card() { return selection_.card(); }
    ReviewActions& review() { return review_; }
    const ReviewActions& review() const { return review_; }
    PanelHost& panels() { return panels_; }
    const PanelHost& panels() const { return panels_; }

    // ---- Lifecycle and input routing
    bool active() const override { return active_; }
    void start() override;
    void end() override;
    void flagsChanged(quint64 flags);
    // The tap's mouse callback; true swallows the event.
    bool mouse(EventType type, const Event& event);
    // The key callback: Escape cancels a captured press.
    bool key(const Event& event);
    bool holding() const { return holding_; }

    // The flag bit and glyph of a hold key.
    static quint64 holdFlag(HoldKey key);
    static QString holdSymbol(HoldKey key);

    // ---- The overlay and the session's own windows
    void updateOverlay();
    OverlayState overlayState() const;
    // Over the comment card, or over the collapsed pill.
    bool ownWindow(QPointF at) const;

    // ---- Panel hosting that depends on the session
    void showPanel(bool expanded) override;
    void togglePanel();

    // ---- What the application delegate drives
    void prepareReview() override;
    bool panelExpanded() const override { return panelModel_.expanded(); }
    bool startTap() override;
    int commentCount() const override { return int(store_.comments().size()); }
    void clearComments() override;
    void onActiveChanged(std::function<void()> handler) override;
    void onCommentsChanged(std::function<void()> handler) override;

Q_SIGNALS:
    void activeChanged();

private:
    void setActive(bool on);
    void scheduleRelease();
    void cancelRelease();

    // In the order the session's state is described; the collaborators come after what
    // they hold references to.
    FeedbackStore store_;
    ThreadStore threads_;
    Prefs& prefs_;
    InputTap tap_;
    OverlayManager overlay_;
    PanelModel panelModel_;
    HoverLookup hover_;
    Selection selection_;
    ReviewActions review_;
    PanelHost panels_;
    std::vector<QMetaObject::Connection> bag_;
    bool active_ = false;
    std::optional<QDateTime> startedAt_;
    bool holding_ = false;
    platform::Scheduler::Id releaseTimer_ = 0;
};
