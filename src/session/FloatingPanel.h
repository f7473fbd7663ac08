#pragma once
#include "controls/WindowDragArea.h"
#include "platform/Scheduler.h"
#include "session/Motion.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class WindowShapes;
}

class QPainter;
class QPainterPath;

// Stacking among the program's own always-on-top windows: a window of a higher level
// stays above the ones of lower levels whenever one of them comes to the front.
namespace WindowLevels {
void orderFront(QWidget* window, int level);
void forget(QWidget* window);
} // namespace WindowLevels

// The window system's say on our own windows: whether a compositor shows transparency
// and shadows, and the shapes of the windows. Without a service nothing is shaped and
// the windows are drawn as a compositor would show them.
namespace Surfaces {
platform::WindowShapes* shapes();
bool compositing();
// The region a rounded rectangle covers, for a window's shape.
QRegion rounded(const QRect& rect, double radius);
} // namespace Surfaces

// The rounded surface of a floating panel. Its children are the content views; at rest
// they fill it, while a motion runs it leaves their geometry to the motion.
class ShellView : public QWidget {
    Q_OBJECT
public:
    explicit ShellView(QWidget* parent = nullptr);

    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);

    // The content views: the direct child widgets.
    QList<QWidget*> contentViews() const;
    // Whether the content views follow the shell's size (the resting state).
    void setFillsContent(bool fills);
    bool fillsContent() const { return fills_; }

    // The outline the content is clipped to, in the shell's coordinates.
    QPainterPath outline() const;

    // The shell's surface, and its edge above the content (the cut of the corners, the
    // window's shadow put back under them, the border), for a shell of `size`: whole,
    // through the paths, or pieced from kept pictures of the corners and edges where the
    // shell is large beside its corners (piecesFit). Both show the same.
    static bool piecesFit(QSize size, double radius, double devicePixelRatio);
    // A shell too small for pieces (its corners meet along both axes) drawn from a kept
    // picture of the whole of it; `pieced` below takes that way for it too.
    static bool keptWhole(QSize size, double radius, double devicePixelRatio);
    // Whether the shell is drawn from kept pictures: pieced or kept whole.
    static bool fromPictures(QSize size, double radius, double devicePixelRatio);
    static void paintSurface(QPainter& p, QSize size, double radius, const QColor& fill, bool pieced);
    // What an edge last drew of the shadow under each of its corners: the shadow there and
    // what of it the cut took. A frame whose corners lie on the same shadow (a shell that
    // moves or grows beside its corners) draws it again without cutting it anew.
    struct CornerShadows {
        struct Corner {
            QImage shadow;
            QRect source;
            double radius = 0;
            QImage under;
        };
        Corner corners[4];
    };
    static void paintEdge(QPainter& p, QSize size, double radius, const QImage& shadow, QPoint shadowAt,
                          bool pieced, CornerShadows* kept = nullptr);

    class Edge;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    double cornerRadius_ = 0;
    bool fills_ = true;
    Edge* edge_ = nullptr; // the border, and the cut of the corners, above the content
};

// The one window class of the program's floating windows: frameless, above other
// programs, able to take keyboard focus without being a main window. Its frame is kept
// in the bottom-left screen space the motion curves work in.
//
// The window bypasses the window manager: a manager's frame around it would take every
// click the window itself lets through. It takes the pointer only inside the shell, and
// while no compositor runs it shows nothing but the shell (there is no transparency
// then, and no room for a shadow).
class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    // Room around the shell for the shadow the window draws itself, while a compositor
    // shows it.
    static constexpr int shadowMargin = 20;
    // The level of a panel made without one.
    static constexpr int floatingLevel = 3;

    explicit FloatingPanel(int level = floatingLevel);
    ~FloatingPanel() override;

    ShellView* shell() const { return shell_; }
    int level() const { return level_; }
    PanelMotion* motion() const { return motion_.get(); }
    double restRadius() const { return restRadius_; }
    void setRestRadius(double radius) { restRadius_ = radius; }

    // The panel's frame (the shell's rectangle) in bottom-left screen coordinates.
    QRectF frame() const { return frame_; }
    // What the panel draws, in global top-left points: the shell without the shadow.
    QRect drawnRect() const;
    // The room around the shell: shadowMargin while a compositor runs, else none.
    int margin() const { return margin_; }
    void setFrame(const QRectF& frame, bool display);
    // Every edge rounded to the nearest device pixel.
    QRectF backingAligned(const QRectF& frame) const;
    // Repaints the shadow where the shell is now and where it was last.
    void invalidateShadow();
    // The window's shadow as last drawn: the shell's outline with the margin around it, laid
    // in the window at shadowOrigin().
    QImage shadowImage() const;
    // The same as the window keeps it, for the cut of the shell's corners: the part between
    // them that the shell's opaque surface covers may be missing.
    const QImage& shadowUnderCorners() const { return shadowCache_; }
    QPoint shadowOrigin() const;

    // While a motion runs the window keeps one geometry, the room every frame it can reach
    // needs (`reach`, bottom-left space, with the margin around it), and only the shell
    // moves inside it: a new window geometry on every frame would cost an X configure, a
    // new backing store and a repaint of the whole window each frame. A later reach that
    // does not fit grows the kept room; releaseWindow() gives the window its resting geometry
    // (the shell with the margin) again.
    void holdWindow(const QRectF& reach);
    void releaseWindow();
    bool holdsWindow() const { return held_; }

    void orderFrontRegardless();
    void orderOut();

    // Gives the window's shapes to the window system again (after the shell's outline
    // changed); does nothing when they are the same as last time.
    void reshape();

    // The window's opacity, and a timed change of it through the scheduler.
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha);
    void animateAlpha(double to, double duration, std::function<void()> done);
    void cancelAlphaAnimation();

    // Makes the panel the key window now and once more shortly after when that failed.
    void focus();
    static constexpr double refocusDelay = 0.08;

    // Whether a point (window coordinates) lies in a visible drag area below `view`.
    static bool dragArea(QWidget* view, QPoint point);

Q_SIGNALS:
    // The window's origin changed: by a motion, a drag or the window system.
    void moved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeWindow(bool display);
    // The shell's rectangle on screen (global top-left points) for a frame.
    QRect shellRectFor(const QRectF& frame) const;
    // Whether the window system's report of a position is a late one of a position we
    // asked for earlier (a motion's frames, a drag's steps): never a move of the window.
    bool askedEarlier(QPoint at) const;
    void stopDrag();
    void compositingChanged();
    // Lets a held painting through: the toolkit asks for none while one it asked for waits.
    void releasePaint();

    ShellView* shell_;
    int level_;
    std::shared_ptr<PanelMotion> motion_;
    double restRadius_ = 16;
    QRectF frame_;
    QRect placed_; // the window geometry setFrame asked for
    bool held_ = false;
    QRect hull_;          // the window geometry kept while held
    QRect shadowPainted_; // where the shadow was last drawn, window coordinates
    struct Ask {
        QPoint at;
        double when; // monotonic seconds
    };
    std::deque<Ask> asked_; // the window positions asked for lately, oldest first
    double alpha_ = 1;
    platform::Scheduler::Id alphaTimer_ = 0;
    double alphaTarget_ = 0;
    std::vector<std::function<void()>> alphaDone_;
    bool dragging_ = false;
    QPoint dragGrab_;
    QPointF dragStart_;
    // Writes the shadow of a shell of that size and radius into `room` (see writeRoundedShadow).
    bool writeShadow(QImage& room, QSize shell, double radius, const QRect& leave) const;
    QImage shadowCache_; // within shadowBuffer_ when written there
    QRect shadowHidden_; // the part of it left out, under the shell's surface
    QImage shadowBuffer_;
    QSize shadowCacheSize_;
    double shadowCacheRadius_ = -1;
    int margin_ = shadowMargin;
    int compositingWatch_ = 0;
    QRegion shapedAs_;
    QRegion outline_; // the shell's rounded outline at the origin, for its size and radius
    QSize outlineSize_;
    double outlineRadius_ = 0;
    std::optional<QRegion> paintedShape_; // the shape to give with the next painting
    bool shaped_ = false;
    bool clipped_ = false;
    bool paintHeld_ = false;  // a painting asked for during a motion waits for its next frame
    bool passUpdate_ = false; // the next painting goes through: an exposure asks for it

    friend class PanelMotion;
};
