#pragma once
#include "controls/Easing.h"
#include "platform/Scheduler.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FloatingPanel;

// The curves every floating panel animates along. Rectangles are in the bottom-left
// screen space (y up): `top` keeps the largest y, `bottom` the smallest.
namespace Motion {

inline constexpr double dot = 4;         // the dot a panel grows from and shrinks to
inline constexpr double maxFeather = 26; // edge fade while a panel is narrowest
inline constexpr double pillLimit = 60;  // taller than this grows in two phases
inline constexpr double band = 48;       // the pill-sized band

enum class Anchor { centre, top, bottom };

// One animation frame.
struct Step {
    QRectF frame;
    double radius = 0;
    double feather = 0;
    double contentAlpha = 1;
};

// The program's easing curves (controls/Easing.h), under the names the motion uses.
using Easing::clamp; // 0 for a value that is not finite, else limited to 0...1
using Easing::easeInOutQuart;
using Easing::easeOutCubic;
using Easing::easeOutQuart;

QSizeF size(double progress, QSizeF final);
QRectF frame(QSizeF size, const QRectF& final, Anchor anchor);
Step step(double progress, const QRectF& final, Anchor anchor, double radius);
QRectF between(const QRectF& a, const QRectF& b, double progress, bool morph);
QRectF glide(const QRectF& a, const QRectF& b, double progress);

// The time between two frames on the display that shows `window`: its refresh rate paces
// them, 60 Hz when the screen gives none, and never more than 30 ms apart.
double frameInterval(const QWidget* window);

} // namespace Motion

// Drives one show, hide or resize of a floating panel. A panel has at most one running
// motion; the entry points decide whether a new request ends, retargets or joins it.
class PanelMotion : public std::enable_shared_from_this<PanelMotion> {
public:
    struct Kind {
        enum Type { show, hide, resize };
        Type type = show;
        Motion::Anchor anchor = Motion::Anchor::centre; // show, hide
        double from = 1;                                // hide: the progress it starts at
        QRectF fromRect;                                // resize
        bool morph = false;                             // resize

        static Kind makeShow(Motion::Anchor a) { return Kind{show, a, 1, {}, false}; }
        static Kind makeHide(Motion::Anchor a, double from) { return Kind{hide, a, from, {}, false}; }
        static Kind makeResize(const QRectF& r, bool morph) {
            return Kind{resize, Motion::Anchor::centre, 1, r, morph};
        }
    };

    struct Range {
        double lower = 0;
        double upper = 1;
    };

    // A cross-fade between two content views during a resize.
    struct Swap {
        QPointer<QWidget> entering;
        Range enter;
        QPointer<QWidget> leaving;
        QRectF leavingRect; // the window frame the leaving view belongs to
        Range leave;
    };

    using Callback = std::function<void()>;

    static void show(FloatingPanel* panel, const QRectF& frame, Motion::Anchor anchor, double duration,
                     double radius);
    static void resize(FloatingPanel* panel, const QRectF& frame, double radius, double duration, bool morph,
                       std::optional<Swap> swap, Callback then);
    static void hide(FloatingPanel* panel, Motion::Anchor anchor, double duration, Callback then);

    // How long a reduced-motion fade takes.
    static constexpr double fadeDuration = 0.15;

    ~PanelMotion();

    const Kind& kind() const { return kind_; }
    double duration() const { return duration_; }
    // The owner may re-fit a running motion; the next frame uses the new values.
    QRectF target() const { return target_; }
    void setTarget(const QRectF& target) { target_ = target; }
    double radius() const { return radius_; }
    void setRadius(double radius) { radius_ = radius; }
    double progress() const { return progress_; }
    bool running() const { return linkTimer_ != 0; }

    // Fades a view's visible part out at its left and right edges over `by` points.
    static void feather(QWidget* view, const QRectF& visible, double by);

private:
    PanelMotion(FloatingPanel* panel, Kind kind, double duration, const QRectF& target, double radius);
    static std::shared_ptr<PanelMotion> make(FloatingPanel* panel, Kind kind, double duration,
                                             const QRectF& target, double radius);

    void begin();
    // The rectangle (bottom-left space) every frame of the motion lies in.
    QRectF reach() const;
    void holdWindow();
    void draw(double t);
    void apply(const Motion::Step& step);
    void end(bool finish);
    void pin();
    void unpin();
    void frameDue();
    // Whether a painting of the panel now would put on screen what is there already: no
    // frame was drawn since the last painting and no pinned view's picture is due to be
    // taken anew. A painting held for that is let through within the pictures' refresh.
    bool holdsPaint() const;
    // Holds the panel's painting when it would show nothing new; whether it did.
    bool holdPaint();
    // A painting of the panel goes through.
    void painted();
    // `display`: the window is painted at once.
    static void settle(FloatingPanel* panel, const QRectF& frame, double radius, bool display = true);

    QPointer<FloatingPanel> panel_;
    Kind kind_;
    double duration_;
    QRectF target_;
    QRectF heldFor_; // the target the panel's window room was kept for
    double radius_;
    double fromRadius_ = 0;
    std::optional<Swap> swap_;
    double start_ = 0;
    double progress_ = 0;
    double lastFrame_ = 0;
    platform::Scheduler::Id linkTimer_ = 0;
    // What the last frame put on screen: a frame that would draw the same is not drawn.
    struct Drawn {
        QRectF frame;
        QRectF target;
        double radius = 0;
        double feather = 0;
        double contentAlpha = 1;
        double entering = 1;
        double leaving = 1;
        bool operator==(const Drawn&) const = default;
    };
    std::optional<Drawn> drawn_;
    bool framed_ = false;   // a frame was drawn since the panel last painted
    double heldSince_ = -1; // when the panel's painting was first held, or -1
    std::vector<Callback> done_;
    std::vector<QPointer<QWidget>> pinned_;

    friend class FloatingPanel;
};
