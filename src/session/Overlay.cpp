#include "session/Overlay.h"

#include "core/Text.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "platform/WindowShapes.h"
#include "session/Motion.h"
#include "session/ScreenCapture.h"
#include "style/Shadow.h"
#include "style/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

double now() {
    return sys::clock().monotonic();
}

void drawRuns(QPainter& p, const QList<TextRun>& runs, QPointF topLeft) {
    double ascent = 0;
    for (const auto& run : runs)
        ascent = std::max(ascent, QFontMetricsF(run.font).ascent());
    double x = topLeft.x();
    for (const auto& run : runs) {
        p.setFont(run.font);
        p.setPen(run.color);
        p.drawText(QPointF(x, topLeft.y() + ascent), run.text);
        x += QFontMetricsF(run.font).horizontalAdvance(run.text);
    }
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

// ---- Layout rules ----

namespace OverlayLayout {

QString cut(const QString& text, int max) {
    return shortened(text, max);
}

QList<TextRun> chipRuns(const AXLevel& level, int step, int steps) {
    QList<TextRun> runs{TextRun{level.role, Theme::font(11, QFont::DemiBold), Theme::accentNS()}};
    if (level.name && !level.name->isEmpty())
        runs.append(TextRun{QStringLiteral("  “") + cut(*level.name, nameLimit) + QStringLiteral("”"),
                            Theme::font(11), Theme::textNS()});
    if (level.selector && !level.selector->isEmpty())
        runs.append(TextRun{QStringLiteral("  ") + cut(*level.selector, selectorLimit), Theme::monoFont(10.5),
                            Theme::text2NS()});
    if (steps > 1)
        runs.append(TextRun{QStringLiteral("   scroll to widen · %1/%2").arg(step + 1).arg(steps),
                            Theme::font(10.5), Theme::text2NS()});
    return runs;
}

QSizeF measure(const QList<TextRun>& runs) {
    double w = 0, h = 0;
    for (const auto& run : runs) {
        QFontMetricsF m(run.font);
        w += m.horizontalAdvance(run.text);
        h = std::max(h, m.height());
    }
    return QSizeF(w, h);
}

QRectF chipRect(QSizeF textSize, const QRectF& rect, QSizeF viewSize) {
    const double w = textSize.width() + 18, h = textSize.height() + 9;
    double x = rect.left() - 3;
    double y = rect.top() - textSize.height() - 16; // its bottom edge 7 points above the element
    if (y < 4) {
        y = rect.bottom() + 8; // no room above: below the element
        if (y + h > viewSize.height() - 4)
            y = rect.top() + 6; // no room below either: inside, near its top
    }
    x = std::max(x, 4.0);
    x = std::min(x, viewSize.width() - w - 4);
    return QRectF(x, y, w, h);
}

std::optional<QPointF> badgeCentre(QPointF point, QSizeF viewSize) {
    QPointF c = point - QPointF(2, 2);
    c.setX(std::min(std::max(c.x(), badgeInset), viewSize.width() - badgeInset));
    c.setY(std::min(std::max(c.y(), badgeInset), viewSize.height() - badgeInset));
    const QRectF reach = QRectF(QPointF(0, 0), viewSize).adjusted(-20, -20, 20, 20);
    if (!reach.contains(c))
        return std::nullopt;
    return c;
}

int owner(QPointF point, const QList<QRectF>& displays) {
    int nearest = -1;
    double best = 0;
    for (int i = 0; i < displays.size(); ++i) {
        const QRectF& d = displays[i];
        if (ScreenLookup::contains(d, point))
            return i;
        const double dx = std::max({d.left() - point.x(), 0.0, point.x() - d.right()});
        const double dy = std::max({d.top() - point.y(), 0.0, point.y() - d.bottom()});
        const double distance = dx * dx + dy * dy;
        if (nearest < 0 || distance < best) {
            nearest = i;
            best = distance;
        }
    }
    return nearest;
}

QRegion solidRegion(const QImage& image, const QRect& area, int minimumAlpha) {
    const QRect scan = area & image.rect();
    if (scan.isEmpty())
        return {};
    const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    // Runs of solid pixels row by row; rows with the same runs as the row above grow
    // that row's rectangles, so straight edges cost one rectangle each.
    QList<QRect> rects;
    QList<QPair<int, int>> previous, runs;
    int bandTop = scan.top();
    auto flush = [&](int bottom) {
        for (const auto& [x0, x1] : previous) {
            const int left = int(std::floor(x0 / scale)), right = int(std::ceil(x1 / scale));
            const int top = int(std::floor(bandTop / scale)), end = int(std::ceil(bottom / scale));
            rects.append(QRect(left, top, right - left, end - top));
        }
    };
    for (int y = scan.top(); y <= scan.bottom(); ++y) {
        runs.clear();
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int start = -1;
        for (int x = scan.left(); x <= scan.right(); ++x) {
            const bool solid = qAlpha(line[x]) >= minimumAlpha;
            if (solid && start < 0)
                start = x;
            else if (!solid && start >= 0) {
                runs.append({start, x});
                start = -1;
            }
        }
        if (start >= 0)
            runs.append({start, scan.right() + 1});
        if (runs != previous) {
            flush(y);
            previous = runs;
            bandTop = y;
        }
    }
    flush(scan.bottom() + 1);
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}

TextRun holdRun(const QString& symbol) {
    return TextRun{symbol + QStringLiteral("  select"), Theme::font(10.5, QFont::Medium), Theme::text2NS()};
}

QRectF holdBadgeRect(QSizeF textSize, QPointF pointer) {
    return QRectF(pointer.x() + 16, pointer.y() + 18, textSize.width() + 14, textSize.height() + 6);
}

} // namespace OverlayLayout

// ---- OverlayView ----

OverlayView::OverlayView(OverlayManager* manager, QPointF origin, QWidget* parent)
    : QWidget(parent), manager_(manager), origin_(origin) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void OverlayView::paintEvent(QPaintEvent*) {
    if (!manager_)
        return;
    auto* shapes = Surfaces::shapes();
    QWindow* handle = window()->windowHandle();
    if (!shapes || !handle) {
        QPainter p(this);
        render(p);
        return;
    }
    // The window is always shaped to what it draws. Without a compositor a transparent
    // pixel shows black, so only what is drawn solidly is shown and the faint fills and
    // shadows are left out. With one, every pixel drawn at all is kept: should it stop
    // painting while it keeps its selection (a suspended KWin), or quit before we hear of
    // it, the rest of the screen still shows what lies below instead of black.
    const int minimumAlpha = Surfaces::compositing() ? 1 : 128;
    const qreal dpr = devicePixelRatioF();
    if (frame_.size() != size() * dpr) {
        frame_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(dpr);
    }
    frame_.fill(Qt::transparent);
    painted_ = QRectF();
    {
        QPainter p(&frame_);
        render(p);
    }
    QPainter(this).drawImage(0, 0, frame_);
    const QRect area =
        QRectF(painted_.topLeft() * dpr, painted_.size() * dpr).toAlignedRect().adjusted(-2, -2, 2, 2);
    const QRegion shape = OverlayLayout::solidRegion(frame_, area, minimumAlpha);
    if (!shapeGiven_ || !shape_ || *shape_ != shape) {
        shapes->setShape(handle, shape);
        shape_ = shape;
        shapeGiven_ = true;
    }
}

void OverlayView::reach(const QRectF& global, double grow) {
    painted_ |= global.translated(-origin_).adjusted(-grow, -grow, grow, grow);
}

bool OverlayView::owns(QPointF point) const {
    if (!manager_)
        return true;
    const QList<QRectF> displays = manager_->displayFrames();
    const int index = OverlayLayout::owner(point, displays);
    return index < 0 || displays[index] == QRectF(origin_, QSizeF(size()));
}

void OverlayView::render(QPainter& p) {
    const OverlayState& state = manager_->state();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(-origin_);
    const QColor accent = Theme::accentNS();

    if (const auto& fading = manager_->fading()) {
        p.save();
        p.setOpacity(fading->alpha);
        p.setPen(QPen(accent, 2));
        p.setBrush(Theme::withOpacity(accent, 0.08));
        p.drawRoundedRect(fading->rect, 5, 5);
        reach(fading->rect, 2);
        badge(p, fading->number, fading->rect.topLeft());
        p.restore();
    }

    const bool boxes = state.drag || state.pending;
    bool highlighted = false;
    if (state.hover && manager_->shownHover() && !boxes) {
        const QRectF shown = *manager_->shownHover();
        p.save();
        p.setOpacity(manager_->hoverAlpha());
        p.setPen(QPen(accent, 2));
        p.setBrush(Theme::withOpacity(accent, 0.09));
        p.drawRoundedRect(shown.adjusted(-3, -3, 3, 3), 6, 6);
        reach(shown, 5);
        chip(p, *state.hover, state.hoverStep, state.hoverSteps, shown);
        p.restore();
        highlighted = true;
    }

    if (!highlighted && state.holding && !boxes)
        holdBadge(p, state.holdSymbol, state.mouse);

    if (!boxes)
        return;
    QList<QRectF> list;
    if (state.drag)
        list.append(*state.drag);
    if (state.pending)
        list.append(*state.pending);
    for (const QRectF& box : list) {
        QPen pen(accent, 2);
        if (state.drag && box == *state.drag) {
            pen.setDashPattern({3, 2}); // 6 on, 4 off in pen widths of 2
            pen.setDashOffset(0);
        }
        p.setPen(pen);
        p.setBrush(Theme::withOpacity(accent, 0.08));
        p.drawRoundedRect(box, 5, 5);
        reach(box, 2);
    }
    if (state.pending)
        badge(p, state.nextNumber, state.pending->topLeft());
}

void OverlayView::badge(QPainter& p, int number, QPointF at) {
    // On the display that holds the corner only; the others would pin it to their edge.
    if (!owns(at - QPointF(2, 2)))
        return;
    // The rules work in the view's own coordinates.
    const auto centre = OverlayLayout::badgeCentre(at - origin_, QSizeF(size()));
    if (!centre)
        return;
    const QPointF c = *centre + origin_;
    reach(QRectF(c - QPointF(13, 13), QSizeF(26, 26)), 1);
    QPainterPath outer;
    outer.addEllipse(c, 13, 13);
    p.save();
    paintShadow(p, outer, Theme::withOpacity(Theme::shadowNS(), 0.35), 6, QPointF(0, 2));
    p.fillPath(outer, Qt::white);
    p.restore();
    QPainterPath inner;
    inner.addEllipse(c, 11, 11);
    p.fillPath(inner, Theme::accentNS());
    const QFont font = Theme::font(11, QFont::Bold);
    const QString text = QString::number(number);
    QFontMetricsF m(font);
    const QSizeF size(m.horizontalAdvance(text), m.height());
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QPointF(c.x() - size.width() / 2, c.y() - size.height() / 2 + m.ascent()), text);
}

void OverlayView::drawCard(QPainter& p, const QRectF& rect) {
    reach(rect, 1);
    const QPainterPath path = roundedPath(rect, 7);
    p.save();
    paintShadow(p, path, Theme::withOpacity(Theme::shadowNS(), 0.18), 10, QPointF(0, 3));
    p.fillPath(path, Theme::cardNS());
    p.restore();
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::border(), 0.5));
    p.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), 7, 7);
    p.restore();
}

void OverlayView::chip(QPainter& p, const AXLevel& level, int step, int steps, const QRectF& near) {
    // The chip sits at the element's top-left corner, on that corner's display alone.
    if (!owns(near.topLeft()))
        return;
    const QList<TextRun> runs = OverlayLayout::chipRuns(level, step, steps);
    const QSizeF textSize = OverlayLayout::measure(runs);
    const QRectF local = OverlayLayout::chipRect(textSize, near.translated(-origin_), QSizeF(size()));
    const QRectF rect = local.translated(origin_);
    drawCard(p, rect);
    drawRuns(p, runs, QPointF(rect.left() + 9, rect.top() + 4.5));
}

void OverlayView::holdBadge(QPainter& p, const QString& symbol, QPointF at) {
    const TextRun run = OverlayLayout::holdRun(symbol);
    const QRectF card = OverlayLayout::holdBadgeRect(OverlayLayout::measure({run}), at);
    drawCard(p, card);
    drawRuns(p, {run}, QPointF(card.left() + 7, card.top() + 3));
}

// ---- OverlayManager ----

OverlayManager::OverlayManager(QObject* parent) : QObject(parent) {}

OverlayManager::~OverlayManager() {
    hide(false);
    if (compositingWatch_)
        if (auto* shapes = Surfaces::shapes())
            shapes->endWatch(compositingWatch_);
    if (timer_ && Platform::hasCurrent())
        sys::scheduler().cancel(timer_);
}

void OverlayManager::show() {
    if (!windows_.isEmpty())
        return;
    build();
    observing_ = true;
    if (auto* shapes = Surfaces::shapes(); shapes && !compositingWatch_) {
        QPointer<OverlayManager> self(this);
        compositingWatch_ = shapes->watchCompositing([self] {
            if (self)
                self->compositingChanged();
        });
    }
    auto* screens = Platform::current().screens;
    if (!registered_ && screens) {
        registered_ = true;
        QPointer<OverlayManager> self(this);
        screens->onChange([self] {
            if (!self || !self->observing_)
                return;
            self->hide(true);
            self->build();
        });
    }
}

void OverlayManager::hide(bool keepObserver) {
    for (auto& pair : windows_) {
        if (pair.window) {
            pair.window->hide();
            WindowLevels::forget(pair.window);
            delete pair.window.data();
        }
    }
    windows_.clear();
    if (!keepObserver) {
        observing_ = false;
        if (compositingWatch_)
            if (auto* shapes = Surfaces::shapes())
                shapes->endWatch(compositingWatch_);
        compositingWatch_ = 0;
    }
}

void OverlayManager::compositingChanged() {
    // The views pick the shape or the transparency on their next drawing.
    redraw();
}

QList<QRectF> OverlayManager::displayFrames() const {
    QList<QRectF> frames;
    for (const auto& pair : windows_)
        if (pair.view)
            frames.append(QRectF(pair.view->origin(), QSizeF(pair.view->size())));
    return frames;
}

void OverlayManager::build() {
    auto* screens = Platform::current().screens;
    if (!screens)
        return;
    auto* shapes = Surfaces::shapes();
    for (const platform::Display& display : screens->displays()) {
        // Click-through, never focused, above every other window of every desktop. No
        // window manager may frame it: the frame would take the clicks the window lets
        // through.
        auto* window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                                                Qt::X11BypassWindowManagerHint);
        window->setAttribute(Qt::WA_TranslucentBackground);
        window->setAttribute(Qt::WA_TransparentForMouseEvents);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_NoSystemBackground);
        const QRect frame = display.frame.toAlignedRect();
        window->setGeometry(frame);
        auto* view = new OverlayView(this, display.frame.topLeft(), window);
        view->setGeometry(0, 0, frame.width(), frame.height());
        if (shapes)
            shapes->createUnshadowed(window);
        if (QWindow* handle = window->windowHandle(); handle && shapes) {
            shapes->setInputShape(handle, QRegion());
            // Nothing is drawn yet: the window shows nothing until it is.
            shapes->setShape(handle, QRegion());
        }
        WindowLevels::orderFront(window, level);
        windows_.append(Window{window, view});
    }
}

void OverlayManager::setState(const OverlayState& state) {
    const OverlayState old = std::exchange(state_, state);
    stateChanged(old);
}

void OverlayManager::stateChanged(const OverlayState& old) {
    const double t = now();
    const bool reduce = sys::reduceMotion();
    if (!state_.drag && !state_.pending && state_.hover) {
        const QRectF target = state_.hover->frame;
        if (reduce) {
            shownHover_ = target;
            hoverAlpha_ = 1;
            hoverMove_.reset();
        } else if (!shownHover_) {
            // The highlight appears by shrinking onto the element while fading in.
            const QRectF grown = target.adjusted(-grow, -grow, grow, grow);
            shownHover_ = grown;
            hoverAlpha_ = 0;
            hoverMove_ = HoverMove{grown, target, 0, t, appearDuration};
        } else if ((hoverMove_ && hoverMove_->to == target) || (!hoverMove_ && *shownHover_ == target)) {
            // already there or on its way
        } else {
            hoverMove_ = HoverMove{*shownHover_, target, hoverAlpha_, t, moveDuration};
        }
    } else {
        shownHover_.reset();
        hoverMove_.reset();
    }
    if (old.pending && !state_.pending && !reduce) {
        fading_ = Fading{*old.pending, old.nextNumber, 1};
        fadeStart_ = t;
    }
    if (state_.pending || state_.drag)
        fading_.reset();
    if (hoverMove_ || fading_)
        startTicking();
    redraw();
}

void OverlayManager::startTicking() {
    if (timer_)
        return;
    QPointer<OverlayManager> self(this);
    timer_ = sys::scheduler().every(tickInterval, [self] {
        if (self)
            self->tick();
    });
}

void OverlayManager::tick() {
    const double t = now();
    if (hoverMove_) {
        const double p = (t - hoverMove_->start) / hoverMove_->duration;
        shownHover_ = Motion::glide(hoverMove_->from, hoverMove_->to, p);
        hoverAlpha_ =
            hoverMove_->fromAlpha + (1 - hoverMove_->fromAlpha) * Motion::easeOutQuart(Motion::clamp(p));
        if (p >= 1)
            hoverMove_.reset();
    }
    if (fading_) {
        const double a = 1 - (t - fadeStart_) / fadeDuration;
        if (a > 0)
            fading_->alpha = a;
        else
            fading_.reset();
    }
    if (!hoverMove_ && !fading_) {
        sys::scheduler().cancel(timer_);
        timer_ = 0;
    }
    redraw();
}

void OverlayManager::redraw() {
    for (auto& pair : windows_)
        if (pair.view)
            pair.view->update();
}
