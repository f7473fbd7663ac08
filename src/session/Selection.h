#pragma once
#include "core/Model.h"
#include "session/CommentCard.h"
#include "session/ElementInfo.h"
#include "session/ScreenWindow.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <optional>

class HoverLookup;

// Turning a click or a box into a comment. Owns the captured press and its drag, the
// pending mark waiting for its picture (only the newest request's picture counts) and the
// comment card, for a new comment or for editing a saved one; saved comments go into the
// store it is given. The session controller routes the captured presses here; the review
// actions commit the open card before they read the batch. What was highlighted comes
// from the hover lookup, which also makes the one lookup a click over nothing needs.
//
// Main thread only. Rectangles are global top-left points.
class Selection : public QObject {
public:
    // A drag smaller than this in both directions is a click.
    static constexpr double boxMinimum = 6;
    // The box given to a click over nothing that can be described.
    static constexpr double fallbackWidth = 160;
    static constexpr double fallbackHeight = 90;

    // What the selection asks of the session around it.
    struct Hooks {
        std::function<bool()> sessionActive; // a picture arriving after the session counts for nothing
        std::function<void()> changed;       // the drag, the pending mark or the card changed
    };

    Selection(FeedbackStore& store, HoverLookup& hover, Hooks hooks);
    ~Selection() override;
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    CardController& card() { return card_; }
    const CardController& card() const { return card_; }
    bool captured() const { return captured_; }
    const std::optional<QRectF>& dragRect() const { return dragRect_; }
    const std::optional<QRectF>& pending() const { return pending_; }

    // A press taken from the application under it: saves the open card and starts a drag.
    void press(QPointF at);
    // Extends the drag's box; false when no drag started.
    bool drag(QPointF at);
    // Ends the captured press, making a comment of it; false when nothing was captured.
    bool release(QPointF at);
    // Escape: drops the captured press; false when nothing was captured.
    bool cancel();
    // The session ended: no capture, no pending mark, no picture still on its way counts,
    // and the card's kept window goes.
    void reset();

    void finishSelection(QPointF at);
    void commitCard();
    void edit(const QUuid& id);
    // The card's breadcrumb: the first level, then meaningful ones, at most three lines.
    static QStringList crumb(const QList<AXLevel>& levels);
    // Application name and page address (or else window title), joined by " · ".
    static QString placeLine(const std::optional<QString>& app, const std::optional<QString>& page);

private:
    // By value: callers pass the hover fields, which this clears first.
    void prepareComment(QRectF rect, QList<AXLevel> levels, std::optional<ScreenWindow> window);
    void openCard(const QRectF& rect, const QList<AXLevel>& levels, const std::optional<ScreenWindow>& window,
                  const std::optional<Shot>& shot, const std::optional<QString>& shotError);
    void saveNew(CardModel* model, const QString& text, const QRectF& rect, const QList<AXLevel>& levels,
                 const std::optional<ScreenWindow>& window, const std::optional<Shot>& shot);
    void closeCard();
    void changed();

    FeedbackStore& store_;
    HoverLookup& hover_;
    Hooks hooks_;
    CardController card_;
    bool captured_ = false;
    std::optional<QPointF> dragStart_;
    std::optional<QRectF> dragRect_;
    std::optional<QRectF> pending_;
    // Numbers each screenshot request; a result counts only for the newest one, so a late
    // picture never opens, or replaces, a card the user is typing in.
    quint64 shotRequest_ = 0;
};
