#include "session/FloatingPanel.h"

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/WindowShapes.h"
#include "platform/Workspace.h"
#include "session/Coords.h"
#include "session/ReviewableWindows.h"
#include "style/Shadow.h"
#include "style/Theme.h"

#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

// ---- Stacking ----

namespace WindowLevels {
namespace {
struct Entry {
    QPointer<QWidget> window;
    int level;
};
std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    return list;
}
} // namespace

void orderFront(QWidget* window, int level) {
    auto& list = entries();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [window](const Entry& e) { return !e.window || e.window == window; }),
               list.end());
    list.push_back(Entry{window, level});
    if (!window->isVisible())
        window->show();
    window->raise();
    // Windows of higher levels go back on top, lowest first, so their order holds.
    std::vector<Entry> above;
    for (const auto& e : list)
        if (e.window != window && e.level > level && e.window->isVisible())
            above.push_back(e);
    std::stable_sort(above.begin(), above.end(),
                     [](const Entry& a, const Entry& b) { return a.level < b.level; });
    for (const auto& e : above)
        e.window->raise();
}

void forget(QWidget* window) {
    auto& list = entries();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [window](const Entry& e) { return !e.window || e.window == window; }),
               list.end());
}
} // namespace WindowLevels

// ---- Surfaces ----

namespace Surfaces {

platform::WindowShapes* shapes() {
    return Platform::hasCurrent() ? Platform::current().windowShapes : nullptr;
}

bool compositing() {
    auto* s = shapes();
    return !s || s->compositing();
}

QRegion rounded(const QRect& rect, double radius) {
    if (rect.isEmpty())
        return {};
    radius = std::min({radius, rect.width() / 2.0, rect.height() / 2.0});
    if (radius < 0.5)
        return QRegion(rect);
    // Row by row: each row keeps the pixels whose centre lies inside the outline.
    QList<QRect> rows;
    const int bands = int(std::ceil(radius));
    auto inset = [&](int row) {
        const double dy = radius - (row + 0.5);
        if (dy <= 0)
            return 0;
        return int(std::round(radius - std::sqrt(std::max(0.0, radius * radius - dy * dy))));
    };
    for (int i = 0; i < bands && i < rect.height() / 2 + 1; ++i) {
        const int in = inset(i);
        rows.append(QRect(rect.left() + in, rect.top() + i, rect.width() - 2 * in, 1));
    }
    QRegion region(rect.adjusted(0, bands, 0, -bands));
    for (const QRect& r : rows) {
        region += r;
        region += QRect(r.left(), rect.bottom() - (r.top() - rect.top()), r.width(), 1);
    }
    return region;
}

} // namespace Surfaces

// ---- ShellView ----

// Lies over the content views: draws the border and cuts what they paint outside the
// rounded outline, so the shell clips its content like a rounded layer.
class ShellView::Edge : public QWidget {
public:
    explicit Edge(ShellView* shell) : QWidget(shell), shell_(shell) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath outline = shell_->outline();
        QPainterPath corners;
        corners.addRect(QRectF(rect()).adjusted(-1, -1, 1, 1));
        corners = corners.subtracted(outline);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(corners, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The cut also took the window's shadow under the corners: put it back. The cut lies
        // within the corners' squares, so only those parts of the shadow are drawn, unless
        // the squares would overlap (and draw their shared part twice).
        if (auto* panel = qobject_cast<FloatingPanel*>(window()); panel && !panel->shadowImage().isNull()) {
            const QImage& shadow = panel->shadowImage();
            const QPoint at = -mapTo(panel, QPoint(0, 0));
            const int side =
                int(std::ceil(std::min({shell_->cornerRadius(), width() / 2.0, height() / 2.0}))) + 2;
            p.save();
            p.setClipPath(corners);
            if (2 * side > width() || 2 * side > height()) {
                p.drawImage(at, shadow);
            } else {
                const qreal dpr = shadow.devicePixelRatio();
                for (const QPoint corner :
                     {QPoint(0, 0), QPoint(width() - side, 0), QPoint(0, height() - side),
                      QPoint(width() - side, height() - side)}) {
                    const QRectF square(corner, QSizeF(side, side));
                    const QRectF source(QPointF(square.topLeft() - QPointF(at)) * dpr, square.size() * dpr);
                    p.drawImage(square, shadow, source);
                }
            }
            p.restore();
        }
        // The border is a stroke inside the outline.
        QColor border(Qt::black);
        border.setAlphaF(0.08);
        const double r =
            std::max(0.0, std::min({shell_->cornerRadius(), width() / 2.0, height() / 2.0}) - 0.25);
        QPainterPath inner;
        inner.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), r, r);
        p.strokePath(inner, QPen(border, 0.5));
    }

private:
    ShellView* shell_;
};

ShellView::ShellView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    edge_ = new Edge(this);
}

void ShellView::setCornerRadius(double radius) {
    if (radius == cornerRadius_)
        return;
    cornerRadius_ = radius;
    update();
    edge_->update();
    if (auto* panel = qobject_cast<FloatingPanel*>(parentWidget()))
        panel->reshape();
}

QList<QWidget*> ShellView::contentViews() const {
    QList<QWidget*> views = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    views.removeAll(edge_);
    return views;
}

void ShellView::setFillsContent(bool fills) {
    fills_ = fills;
    if (fills)
        for (QWidget* child : contentViews())
            child->setGeometry(rect());
}

QPainterPath ShellView::outline() const {
    QPainterPath path;
    const double r = std::min({cornerRadius_, width() / 2.0, height() / 2.0});
    path.addRoundedRect(QRectF(rect()), r, r);
    return path;
}

void ShellView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(outline(), Theme::panel());
}

void ShellView::resizeEvent(QResizeEvent*) {
    edge_->setGeometry(rect());
    if (fills_)
        for (QWidget* child : contentViews())
            child->setGeometry(rect());
}

void ShellView::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (!event->added() || !edge_ || event->child() == edge_ || !event->child()->isWidgetType())
        return;
    if (fills_)
        static_cast<QWidget*>(event->child())->setGeometry(rect());
    edge_->raise(); // the edge stays above every content view
}

// ---- FloatingPanel ----

namespace {
// How long a position asked for is remembered, and how many at most: a motion asks for
// one each frame, and the window system reports them within a frame or a few.
constexpr double askMemory = 2.0;
constexpr std::size_t maxAsks = 256;
} // namespace

FloatingPanel::FloatingPanel(int level)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
      level_(level) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    margin_ = Surfaces::compositing() ? shadowMargin : 0;
    shell_ = new ShellView(this);
    shell_->setGeometry(margin_, margin_, 0, 0);
    resize(2 * margin_, 2 * margin_);
    // The panel draws its own soft shadow; one from the compositor would darken the room
    // around the shell as a hard-edged band.
    if (auto* shapes = Surfaces::shapes())
        shapes->createUnshadowed(this);
    else
        create();
    if (QWindow* handle = windowHandle())
        handle->installEventFilter(this);
    if (auto* shapes = Surfaces::shapes()) {
        QPointer<FloatingPanel> self(this);
        compositingWatch_ = shapes->watchCompositing([self] {
            if (self)
                self->compositingChanged();
        });
    }
    reshape();
}

FloatingPanel::~FloatingPanel() {
    if (compositingWatch_)
        if (auto* shapes = Surfaces::shapes())
            shapes->endWatch(compositingWatch_);
    ReviewableWindows::setDrawnFrame(ReviewableWindows::number(this), QRectF());
    if (motion_) {
        auto motion = std::move(motion_);
        motion->panel_ = nullptr;
        motion->end(false);
    }
    cancelAlphaAnimation();
    WindowLevels::forget(this);
}

QRectF FloatingPanel::backingAligned(const QRectF& frame) const {
    double scale = devicePixelRatioF();
    if (!(scale > 0))
        scale = 1;
    auto round = [scale](double v) { return std::round(v * scale) / scale; };
    const double left = round(frame.left()), right = round(frame.right());
    const double top = round(frame.top()), bottom = round(frame.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

void FloatingPanel::setFrame(const QRectF& frame, bool display) {
    const bool originMoved = frame.topLeft() != frame_.topLeft() || frame.height() != frame_.height();
    frame_ = frame;
    placeWindow(display);
    if (originMoved)
        Q_EMIT moved();
}

void FloatingPanel::placeWindow(bool display) {
    // The shell takes the frame; the window adds the shadow's room around it.
    const QRectF global = Coords::appKit(frame_);
    const QRect shellRect(qRound(global.left()), qRound(global.top()), qRound(global.width()),
                          qRound(global.height()));
    placed_ = shellRect.adjusted(-margin_, -margin_, margin_, margin_);
    // The positions asked for stay known a little while, so their reports, however late
    // or out of order they come, are told from moves the user or the window system made.
    const double now = sys::clock().monotonic();
    while (!asked_.empty() && (asked_.size() >= maxAsks || now - asked_.front().when > askMemory))
        asked_.pop_front();
    if (asked_.empty() || asked_.back().at != placed_.topLeft())
        asked_.push_back(Ask{placed_.topLeft(), now});
    else
        asked_.back().when = now;
    setGeometry(placed_);
    shell_->setGeometry(margin_, margin_, shellRect.width(), shellRect.height());
    ReviewableWindows::setDrawnFrame(ReviewableWindows::number(this), shellRect);
    reshape();
    if (display)
        repaint();
}

QRect FloatingPanel::drawnRect() const {
    const QRectF global = Coords::appKit(frame_);
    return QRect(qRound(global.left()), qRound(global.top()), qRound(global.width()),
                 qRound(global.height()));
}

void FloatingPanel::reshape() {
    auto* shapes = Surfaces::shapes();
    QWindow* handle = windowHandle();
    if (!shapes || !handle)
        return;
    const bool clip = margin_ == 0;
    const QRegion drawn = Surfaces::rounded(shell_->geometry(), shell_->cornerRadius());
    if (shaped_ && drawn == shapedAs_ && clip == clipped_)
        return;
    shaped_ = true;
    shapedAs_ = drawn;
    clipped_ = clip;
    shapes->setInputShape(handle, drawn);
    // Without a compositor the transparent room would show black: only the shell is shown.
    shapes->setShape(handle, clip ? std::optional<QRegion>(drawn) : std::nullopt);
}

void FloatingPanel::compositingChanged() {
    const int margin = Surfaces::compositing() ? shadowMargin : 0;
    if (margin == margin_)
        return;
    margin_ = margin;
    shadowCacheSize_ = QSize();
    shadowCache_ = QImage();
    placeWindow(true);
}

bool FloatingPanel::askedEarlier(QPoint at) const {
    const double now = sys::clock().monotonic();
    return std::any_of(asked_.begin(), asked_.end(),
                       [&](const Ask& ask) { return ask.at == at && now - ask.when <= askMemory; });
}

void FloatingPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    const QPoint at = geometry().topLeft();
    if (at == placed_.topLeft())
        return;
    if (askedEarlier(at)) {
        // A late report of an earlier ask: the window stays where we placed it last, and
        // the toolkit, which took the report for the window's place, is told so again.
        setGeometry(placed_);
        return;
    }
    // A move we did not ask for (the user through the window manager, the window system)
    // becomes the new frame.
    placed_.moveTopLeft(geometry().topLeft());
    const QRectF global(placed_.left() + margin_, placed_.top() + margin_, frame_.width(), frame_.height());
    frame_ = Coords::appKit(global);
    ReviewableWindows::setDrawnFrame(ReviewableWindows::number(this), global);
    Q_EMIT moved();
}

void FloatingPanel::invalidateShadow() {
    update();
}

void FloatingPanel::paintEvent(QPaintEvent*) {
    const QSize size = shell_->size();
    if (size.isEmpty() || margin_ == 0)
        return; // no compositor, no shadow
    if (shadowCacheSize_ != size || shadowCacheRadius_ != shell_->cornerRadius()) {
        shadowCache_ = QImage(this->size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        shadowCache_.setDevicePixelRatio(devicePixelRatioF());
        shadowCache_.fill(Qt::transparent);
        QPainter p(&shadowCache_);
        QColor tint(Qt::black);
        tint.setAlphaF(0.2);
        // The shell's outline, drawn from the kept shadow of a small one: a motion gives the
        // shell a new size on every frame.
        paintRoundedShadow(p, QRectF(QPointF(margin_, margin_), QSizeF(size)), shell_->cornerRadius(), tint,
                           14, QPointF(0, 4));
        shadowCacheSize_ = size;
        shadowCacheRadius_ = shell_->cornerRadius();
    }
    QPainter p(this);
    p.drawImage(0, 0, shadowCache_);
}

void FloatingPanel::orderFrontRegardless() {
    WindowLevels::orderFront(this, level_);
}

void FloatingPanel::orderOut() {
    stopDrag();
    hide();
}

void FloatingPanel::setAlphaValue(double alpha) {
    alpha_ = alpha;
    setWindowOpacity(alpha);
}

void FloatingPanel::animateAlpha(double to, double duration, std::function<void()> done) {
    // A second request for the same end joins the running fade.
    if (alphaTimer_ && alphaTarget_ == to) {
        if (done)
            alphaDone_.push_back(std::move(done));
        return;
    }
    cancelAlphaAnimation();
    const double from = alpha_;
    const double start = sys::clock().monotonic();
    duration = std::max(0.001, duration);
    alphaTarget_ = to;
    if (done)
        alphaDone_.push_back(std::move(done));
    QPointer<FloatingPanel> self(this);
    alphaTimer_ = sys::scheduler().every(1.0 / 60, [self, from, to, start, duration] {
        if (!self)
            return;
        const double p = Motion::clamp((sys::clock().monotonic() - start) / duration);
        self->setAlphaValue(from + (to - from) * p);
        if (p < 1)
            return;
        sys::scheduler().cancel(self->alphaTimer_);
        self->alphaTimer_ = 0;
        std::vector<std::function<void()>> finished;
        finished.swap(self->alphaDone_);
        for (auto& callback : finished)
            callback();
    });
}

// A fade that gives way to another change of the window drops its completions, as an
// interrupted motion does.
void FloatingPanel::cancelAlphaAnimation() {
    if (alphaTimer_ && Platform::hasCurrent())
        sys::scheduler().cancel(alphaTimer_);
    alphaTimer_ = 0;
    alphaDone_.clear();
}

void FloatingPanel::focus() {
    orderFrontRegardless();
    activateWindow();
    QPointer<FloatingPanel> self(this);
    sys::scheduler().after(refocusDelay, [self] {
        if (!self || !self->isVisible() || self->isActiveWindow())
            return;
        if (auto* ws = Platform::current().workspace)
            ws->activateSelf();
        self->activateWindow();
        self->orderFrontRegardless();
    });
}

bool FloatingPanel::dragArea(QWidget* view, QPoint point) {
    if (!view)
        return false;
    QWidget* top = view->window();
    for (QObject* object : view->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || child->isHidden())
            continue; // a hidden view hides everything inside it
        if (qobject_cast<WindowDragArea*>(child)) {
            const QRect bounds(child->mapTo(top, QPoint(0, 0)), child->size());
            if (bounds.contains(point))
                return true;
        }
        if (dragArea(child, point))
            return true;
    }
    return false;
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowHandle())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // No window manager gives the panel the keyboard on a click: it takes it itself.
        if (!isActiveWindow())
            activateWindow();
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !dragArea(this, mouse->position().toPoint()))
            return false;
        dragging_ = true;
        dragGrab_ = mouse->globalPosition().toPoint();
        dragStart_ = frame_.topLeft();
        return true;
    }
    case QEvent::MouseMove: {
        if (!dragging_)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint delta = mouse->globalPosition().toPoint() - dragGrab_;
        // Down on screen is down in the bottom-left space's y.
        setFrame(QRectF(dragStart_ + QPointF(delta.x(), -delta.y()), frame_.size()), false);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!dragging_)
            return false;
        stopDrag();
        return true;
    default:
        return false;
    }
}

bool FloatingPanel::event(QEvent* event) {
    if (event->type() == QEvent::Hide)
        stopDrag();
    return QWidget::event(event);
}

void FloatingPanel::stopDrag() {
    dragging_ = false;
}
