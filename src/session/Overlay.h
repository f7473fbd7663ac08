#pragma once
#include "core/Settings.h"
#include "platform/Scheduler.h"
#include "session/CommentCard.h"
#include "session/ElementInfo.h"
#include "style/RoundedFrame.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QWidget>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// What the overlay draws, set as a whole by the session. Rectangles and points are
// global top-left points.
struct OverlayState {
    std::optional<AXLevel> hover;
    int hoverStep = 0;
    int hoverSteps = 0;
    std::optional<QRectF> drag;
    std::optional<QRectF> pending;
    int nextNumber = 1;
    bool holding = false;
    QPointF mouse{0, 0};
    QString holdSymbol = glyph(HoldKey::option);
};

// The drawing rules of the overlay as plain functions, in a view's coordinates.
namespace OverlayLayout {

inline constexpr int nameLimit = 48;
inline constexpr int selectorLimit = 40;

// The first `max` characters and "…" when the text is longer.
QString cut(const QString& text, int max);

// The chip's text: role, name, selector and the scroll hint.
QList<TextRun> chipRuns(const AXLevel& level, int step, int steps);
// Measured size of a line of runs.
QSizeF measure(const QList<TextRun>& runs);
// The chip beside `rect` for a text of `textSize` in a view of `viewSize`.
QRectF chipRect(QSizeF textSize, const QRectF& rect, QSizeF viewSize);

// The number badge's centre for a corner point; none when it would lie off the view.
std::optional<QPointF> badgeCentre(QPointF point, QSizeF viewSize);
inline constexpr double badgeInset = 13;

// Of the displays (global frames), the index of the one a point belongs to: the one
// holding it, else the nearest; -1 without displays. A badge or chip is drawn on that
// display alone, never pinned to the edge of another.
int owner(QPointF point, const QList<QRectF>& displays);

// What of a picture is drawn solidly enough to show on a screen without a compositor
// (alpha of at least half, unless told otherwise), within `area` (device pixels), in points.
QRegion solidRegion(const QImage& image, const QRect& area, int minimumAlpha = 128);
// The same in the picture's own pixels.
QRegion solidPixels(const QImage& image, const QRect& area, int minimumAlpha = 128);

// The hold badge's text and card beside the pointer.
TextRun holdRun(const QString& symbol);
QRectF holdBadgeRect(QSizeF textSize, QPointF pointer);

} // namespace OverlayLayout

class OverlayManager;

// One screen's part of the overlay. Global points are drawn at point − origin.
class OverlayView : public QWidget {
    Q_OBJECT
public:
    // One thing drawn, in view points: two equal pieces draw the same pixels.
    struct Piece {
        enum class Kind { highlight, chip, holdBadge, box, dragBox, badge };
        Kind kind;
        QRectF rect; // the highlight: the element as shown; a badge: its circle
        double alpha = 1;
        int number = 0;
        QString text; // a card's text, as its cache knows it
        bool operator==(const Piece&) const = default;
        // What drawing it may touch, its soft shadow included.
        QRectF extent() const;
    };

    OverlayView(OverlayManager* manager, QPointF origin, QWidget* parent);
    QPointF origin() const { return origin_; }

    // Lays the manager's state out again and asks for the parts that changed to be drawn
    // (all of it when `all`).
    void refresh(bool all = false);
    const QList<Piece>& scene() const { return scene_; }

    // The window's shape as last given: what it draws (see paintEvent).
    const std::optional<QRegion>& shape() const { return shape_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A card's text, laid out once per change, and its picture with the shadow, drawn
    // once per text.
    struct Card {
        QString key;
        QList<TextRun> runs;
        QSizeF textSize;
        QImage picture;
    };

    QList<Piece> layout();
    bool owns(QPointF point) const;
    const Card& chipCard(const AXLevel& level, int step, int steps);
    const Card& holdCard(const QString& symbol);
    const QImage& picture(Card& card, QSizeF size, QPointF textAt);
    const QImage& badgeImage(int number);
    void draw(QPainter& p, const Piece& piece);

    QPointer<OverlayManager> manager_;
    QPointF origin_;
    QList<Piece> scene_; // what is on screen, or asked to be
    QList<Card> chips_;  // the latest first
    Card hold_;
    std::map<int, QImage> badges_;
    RoundedFrame highlightFrame_;
    RoundedFrame boxFrame_;
    QRegion shapePixels_; // what the window shows, in device pixels
    std::optional<QRegion> shape_;
    bool shapeGiven_ = false;
};

// Draws the highlight, the boxes and the badges over every screen in click-through
// windows, and animates the highlight and the fade of a closed box.
class OverlayManager : public QObject {
    Q_OBJECT
public:
    static constexpr int level = 27;
    static constexpr double grow = 6; // the highlight shrinks in from this much larger
    static constexpr double appearDuration = 0.14;
    static constexpr double moveDuration = 0.18;
    static constexpr double fadeDuration = 0.15;
    static constexpr double tickInterval = 1.0 / 120;

    struct HoverMove {
        QRectF from;
        QRectF to;
        double fromAlpha;
        double start;
        double duration;
        bool appearing = false; // shrinking onto the element as it fades in
    };
    struct Fading {
        QRectF rect;
        int number;
        double alpha;
    };
    struct Window {
        QPointer<QWidget> window;
        QPointer<OverlayView> view;
    };

    explicit OverlayManager(QObject* parent = nullptr);
    ~OverlayManager() override;

    void show();
    void hide(bool keepObserver);

    const OverlayState& state() const { return state_; }
    void setState(const OverlayState& state);

    const QList<Window>& windows() const { return windows_; }
    // The global frames of the displays the windows cover, in the windows' order.
    QList<QRectF> displayFrames() const;
    const std::optional<QRectF>& shownHover() const { return shownHover_; }
    double hoverAlpha() const { return hoverAlpha_; }
    const std::optional<HoverMove>& hoverMove() const { return hoverMove_; }
    const std::optional<Fading>& fading() const { return fading_; }
    bool ticking() const { return timer_ != 0; }

private:
    void build();
    void stateChanged(const OverlayState& old);
    void startTicking();
    void tick();
    void redraw();
    // The shortest time between two frames of the displays the windows are on.
    double drawInterval() const;
    // Whether the displays' next frame is due at `t`, the last drawing made at drawnAt_.
    bool frameDue(double t) const;
    // Whether `b` differs from `a` only where the pointer is: the point itself, the
    // dragged box's rectangle.
    static bool followsPointerOnly(const OverlayState& a, const OverlayState& b);

    void compositingChanged();

    QList<Window> windows_;
    int compositingWatch_ = 0;
    OverlayState state_;
    bool observing_ = false;  // screen changes rebuild the windows while shown
    bool registered_ = false; // the screen-change handler is installed once
    std::optional<QRectF> shownHover_;
    double hoverAlpha_ = 1;
    std::optional<HoverMove> hoverMove_;
    std::optional<Fading> fading_;
    double fadeStart_ = 0;
    platform::Scheduler::Id timer_ = 0;
    double drawnAt_ = -1;                   // when the views were last laid out and asked to draw
    platform::Scheduler::Id laterDraw_ = 0; // a pointer's move, drawn with the display's next frame
};
