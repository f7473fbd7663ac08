#include "session/Motion.h"

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "session/FloatingPanel.h"

#include <QChildEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

namespace Motion {

QSizeF size(double progress, QSizeF final) {
    const double p = clamp(progress);
    const double hf = std::max(final.height(), dot);
    const double wf = std::max(final.width(), dot);
    const double b = std::min(hf, band);
    const double h1 = dot + (b - dot) * easeOutCubic(clamp(p / 0.86));
    const double k = hf > pillLimit ? 0.78 : 1.0;
    const double wc = dot + (wf - dot) * easeInOutQuart(clamp(p / k));
    const double w = std::min(wf, std::max(h1, wc));
    double h = h1;
    if (hf > pillLimit)
        h = std::min(hf, h1 + (hf - b) * easeInOutQuart(clamp((p - 0.3) / 0.7)));
    return QSizeF(w, h);
}

QRectF frame(QSizeF size, const QRectF& final, Anchor anchor) {
    const double w = size.width(), h = size.height();
    const double x = final.center().x() - w / 2;
    const double b = std::min(final.height(), band);
    double y = 0;
    switch (anchor) {
    case Anchor::centre:
        y = final.center().y() - h / 2;
        break;
    case Anchor::top:
        y = h < b ? final.bottom() - b / 2 - h / 2 : final.bottom() - h; // bottom() is the max y
        break;
    case Anchor::bottom:
        y = h < b ? final.top() + b / 2 - h / 2 : final.top();
        break;
    }
    return QRectF(x, y, w, h);
}

Step step(double progress, const QRectF& final, Anchor anchor, double radius) {
    const QSizeF s = size(progress, final.size());
    const double w = s.width(), h = s.height();
    const double b = std::min(final.height(), band);
    Step out;
    out.feather = 0;
    if (final.width() - b > 1)
        out.feather = maxFeather * (1 - clamp((w - b) / (final.width() - b)));
    out.frame = frame(s, final, anchor);
    out.contentAlpha = clamp((w - 40) / 50);
    out.radius = std::min({h / 2, w / 2, radius});
    return out;
}

QRectF between(const QRectF& a, const QRectF& b, double progress, bool morph) {
    const double p = clamp(progress);
    double ex, ey;
    if (morph) {
        ex = easeInOutQuart(clamp(p / 0.7));
        ey = easeInOutQuart(clamp((p - 0.1) / 0.9));
    } else {
        ex = ey = easeInOutQuart(p);
    }
    const double minX = a.left() + (b.left() - a.left()) * ex;
    const double maxX = a.right() + (b.right() - a.right()) * ex;
    const double minY = a.top() + (b.top() - a.top()) * ey;
    const double maxY = a.bottom() + (b.bottom() - a.bottom()) * ey;
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QRectF glide(const QRectF& a, const QRectF& b, double progress) {
    const double e = easeOutQuart(clamp(progress));
    auto mix = [e](double x, double y) { return x + (y - x) * e; };
    return QRectF(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()),
                  mix(a.height(), b.height()));
}

double frameInterval(const QWidget* window) {
    double hz = 0;
    if (window && window->screen())
        hz = window->screen()->refreshRate();
    if (!std::isfinite(hz) || hz < 1)
        hz = 60;
    return std::min(1.0 / hz, 0.03);
}

} // namespace Motion

namespace {

double now() {
    return sys::clock().monotonic();
}

// How far a cross-fading view has come in its part of the progress.
double fadeIn(double progress, const PanelMotion::Range& range) {
    const double span = std::max(0.001, range.upper - range.lower);
    return Motion::clamp((progress - range.lower) / span);
}

// The frame a content view keeps while the window around it moves: its place in
// `rect`, measured from the window frame `frame` (both bottom-left space), in the
// top-down coordinates of the shell.
QRect childGeometry(const QRectF& rect, const QRectF& frame) {
    return QRectF(rect.left() - frame.left(), frame.bottom() - rect.bottom(), rect.width(), rect.height())
        .toAlignedRect();
}

// The alpha of `count` columns from `left` under a linear gradient along x, as the raster
// engine fills with it: from a table of 1024 steps built from the stops, read at each
// pixel's middle in the engine's fixed-point steps. This gives every column the very alpha a
// fill of the gradient gives it, without building a brush and a painter for one row.
void gradientAlphas(const QLinearGradient& gradient, int left, int count, std::vector<uint>& out) {
    constexpr int size = 1024;
    const QGradientStops stops = gradient.stops();
    const qsizetype last = stops.size() - 1;
    auto alpha = [&](qsizetype i) { return uint(stops[i].second.rgba64().alpha()); };
    // The table, in 16 bits a level, as the engine interpolates between the stops.
    uint table[size];
    int pos = 0;
    uint from = alpha(0), to = from;
    const double incr = 1.0 / size;
    double at = 1.5 * incr;
    table[pos++] = from;
    while (at <= stops[0].first && pos < size) {
        table[pos] = table[pos - 1];
        ++pos;
        at += incr;
    }
    if (at < stops[last].first) {
        qsizetype stop = 0;
        while (at > stops[stop + 1].first)
            ++stop;
        from = alpha(stop);
        to = alpha(stop + 1);
        auto span = [&] {
            const double diff = stops[stop + 1].first - stops[stop].first;
            return diff == 0 ? 0.0 : 256 / diff;
        };
        double c = span();
        double t = (at - stops[stop].first) * c;
        double step = incr * c;
        while (pos < size) {
            const int dist = qRound(t);
            table[pos++] = ((from * uint(256 - dist)) >> 8) + ((to * uint(dist)) >> 8);
            at += incr;
            if (at >= stops[last].first)
                break;
            t += step;
            qsizetype skip = 0;
            while (at > stops[stop + skip + 1].first)
                ++skip;
            if (skip) {
                stop += skip;
                from = skip == 1 ? to : alpha(stop);
                to = alpha(stop + 1);
                c = span();
                t = (at - stops[stop].first) * c;
                step = incr * c;
            }
        }
    }
    while (pos < size - 1)
        table[pos++] = alpha(last);
    table[size - 1] = alpha(last);
    // Read along the row: the engine's position in 1/256 steps of the table.
    const double x0 = gradient.start().x(), length = gradient.finalStop().x() - x0;
    const double dx = length / (length * length), off = -dx * x0;
    int fixed = int((dx * (left + 0.5) + off) * (size - 1) * 256);
    const int inc = int(dx * (size - 1) * 256);
    out.resize(std::max(0, count));
    for (int x = 0; x < count; ++x, fixed += inc) {
        const uint a = table[std::clamp((fixed + 128) >> 8, 0, size - 1)];
        out[x] = (a + 128 - ((a + 128) >> 8)) >> 8; // to 8 bits, rounded
    }
}

// A content view's opacity and feather while its window moves, drawn from a picture of
// the view kept from frame to frame. Every frame of a motion gives the window a new size,
// so all of it is drawn again, while what the views show (shaped text, key caps, fields)
// hardly changes; drawing them from scratch each frame was most of a motion's cost.
//
// The picture is taken anew, at most every `refresh` seconds, when the view or a widget
// inside it has been marked for repainting (a list filled in, a caret's blink). Qt
// files every picture an effect takes in QPixmapCache and removes it from there as soon as
// the effect's widget or one of its descendants is marked dirty, so while the kept picture
// is still shared with that cache nothing in the view has changed. Moving the view marks it
// too, and the motion moves the content through the shell on every frame: so the view stays
// where it is while it covers all the shell shows of it, and the picture is drawn where the
// content belongs; only a pointer reaching the window puts the view there too, so that what
// is under the pointer is what is drawn there. Where the view must move (a panel shrinking
// around its content) or the cache would not take the picture (larger than its limit), there
// is no such word and the picture is taken anew every `refresh` seconds. Input reaching the
// view or a child of it (a key typed into a card as it opens) takes it anew at once.
class ContentEffect : public QGraphicsOpacityEffect {
public:
    static constexpr double refresh = 0.1;

    explicit ContentEffect(QWidget* view) : QGraphicsOpacityEffect(view), view_(view) {
        watch(view);
        for (QWidget* child : view->findChildren<QWidget*>())
            watch(child);
        if (QWindow* window = view->window()->windowHandle())
            window->installEventFilter(this);
    }

    // Puts the content at `place` (the shell's coordinates) in a shell of `shell`'s size.
    void place(const QRect& place, const QSize& shell) {
        place_ = place;
        const QRect shown = place & QRect(QPoint(), shell);
        QRect at = view_->geometry();
        if (pointed_) {
            moveView(place);
            at = place;
        } else if (at.size() != place.size() || (!shown.isEmpty() && !at.contains(shown))) {
            // At the shell's corner the view covers every frame no larger than itself: all
            // frames of a show or hide, and of a resize that only grows around it.
            const QRect corner(QPoint(), place.size());
            moveView(shown.isEmpty() || corner.contains(shown) ? corner : place);
            at = view_->geometry();
        }
        shift_ = place.topLeft() - at.topLeft();
        if (repaint_)
            update();
        repaint_ = false;
    }

    // Whether the next drawing would differ from the last one in what the content itself
    // shows: its picture is taken anew, or all of the view is to be painted with a new one.
    bool drawsAnew() const {
        if (picture_.isNull() || repaint_ || shownDue_)
            return true;
        return staleAt(now());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched->isWindowType()) {
            if (place_.isNull() || !pointing(event->type()))
                return false;
            // A pointer moving over the content keeps it where it is drawn for the rest of
            // the motion; the entering pointer only needs it there once.
            if (event->type() != QEvent::Enter)
                pointed_ = true;
            moveView(place_);
            shift_ = QPoint();
            return false;
        }
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::EnabledChange:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
            picture_ = QPixmap();
            break;
        case QEvent::ChildAdded:
            if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                watch(static_cast<QWidget*>(child));
            picture_ = QPixmap();
            break;
        default:
            break;
        }
        return QGraphicsOpacityEffect::eventFilter(watched, event);
    }

    void draw(QPainter* painter) override {
        shownDue_ = false;
        if (opacity() <= 0)
            return;
        const double t = now();
        // A motion places the view on whole points, which may make it a point wider or
        // narrower from one frame to the next; only a real change of size is drawn anew.
        const QSize size = sourceBoundingRect(Qt::LogicalCoordinates).toAlignedRect().size();
        const bool resized = std::abs(size.width() - takenSize_.width()) > 1 ||
                             std::abs(size.height() - takenSize_.height()) > 1;
        if (picture_.isNull() || resized || staleAt(t)) {
            picture_ = sourcePixmap(Qt::LogicalCoordinates, &offset_, QGraphicsEffect::NoPad);
            image_ = picture_.toImage(); // shares the raster pixmap's pixels
            watched_ = !picture_.isNull() && !picture_.isDetached();
            changed_ = false;
            if (taken_ && !shift_.isNull())
                repaintShown();
            taken_ = true;
            takenAt_ = t;
            takenSize_ = size;
        }
        if (picture_.isNull())
            return;
        painter->save();
        painter->translate(shift_);
        painter->setOpacity(opacity());
        const QBrush mask = opacityMask();
        if (mask.style() == Qt::NoBrush)
            painter->drawPixmap(offset_, picture_);
        else if (!drawFeathered(painter, mask))
            drawMasked(painter, mask);
        painter->restore();
    }

private:
    // Whether something in the view changed since the picture was taken and the picture is
    // old enough at `t` to be taken anew. Shared with the cache, the picture says nothing
    // was marked dirty since.
    bool staleAt(double t) const {
        const bool changed = changed_ || !watched_ || picture_.isDetached();
        return changed && (t - takenAt_ >= refresh || t < takenAt_);
    }

    // The picture through the mask, all of it.
    void drawMasked(QPainter* painter, const QBrush& mask) {
        // The mask is in the view's own coordinates, like the picture's offset.
        QPixmap masked = picture_.copy();
        QPainter p(&masked);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.translate(-offset_);
        p.fillRect(QRectF(offset_, masked.deviceIndependentSize()), mask);
        p.end();
        painter->drawPixmap(offset_, masked);
    }

    // The part `area` (view coordinates) of the picture through the feather's gradient, which
    // varies along x only. Each column is scaled by the gradient's alpha there, as a
    // DestinationIn fill of the mask scales it: the alphas come from one row filled with the
    // mask, and the strip is made in a buffer kept from frame to frame rather than in a fresh
    // copy of the picture filled row by row.
    void drawFaded(QPainter* painter, const QLinearGradient& mask, const QRect& area) {
        const int w = area.width(), h = area.height();
        gradientAlphas(mask, area.left(), w, alphas_);
        // Columns the mask clears draw nothing, and columns it keeps whole are the picture's
        // own: only the columns between are scaled.
        auto alpha = [this](int x) { return alphas_[x]; };
        int first = 0, last = w;
        while (first < last && alpha(first) == 0)
            ++first;
        while (last > first && alpha(last - 1) == 0)
            --last;
        int lo = first, hi = last;
        while (lo < hi && alpha(lo) == 255)
            ++lo;
        while (hi > lo && alpha(hi - 1) == 255)
            --hi;
        auto whole = [&](int from, int to) {
            if (to > from) {
                const QRect columns(area.left() + from, area.top(), to - from, h);
                painter->drawPixmap(columns.topLeft(), picture_, columns.translated(-offset_));
            }
        };
        whole(first, lo);
        whole(hi, last);
        if (hi <= lo)
            return;
        const int n = hi - lo;
        if (strip_.width() < n || strip_.height() < h)
            strip_ = QImage(std::max(n, strip_.width()), std::max(h, strip_.height()),
                            QImage::Format_ARGB32_Premultiplied);
        const QPoint from = area.topLeft() - offset_ + QPoint(lo, 0);
        const qsizetype stride = strip_.bytesPerLine();
        uchar* rows = strip_.bits();
        for (int y = 0; y < h; ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(image_.constScanLine(from.y() + y)) + from.x();
            auto* out = reinterpret_cast<QRgb*>(rows + y * stride);
            for (int x = 0; x < n; ++x)
                out[x] = scaled(in[x], alphas_[lo + x]);
        }
        painter->drawImage(QPoint(area.left() + lo, area.top()), strip_, QRect(0, 0, n, h));
    }

    // A premultiplied pixel times a / 255, rounded as the raster engine's compositing rounds.
    static QRgb scaled(QRgb x, uint a) {
        uint t = (x & 0xff00ff) * a;
        t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
        x = ((x >> 8) & 0xff00ff) * a;
        x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
        return x | t;
    }

    // The feather fades the picture in over its first and last few points and shows none of
    // it beyond them: only those two strips go through the mask, the rest is drawn as it is.
    // Masking the whole picture copied and filled all of it on every frame while narrow.
    bool drawFeathered(QPainter* painter, const QBrush& mask) {
        const auto* gradient = static_cast<const QLinearGradient*>(mask.gradient());
        if (mask.style() != Qt::LinearGradientPattern || !gradient ||
            gradient->spread() != QGradient::PadSpread ||
            gradient->start().y() != gradient->finalStop().y() || picture_.devicePixelRatio() != 1 ||
            image_.format() != QImage::Format_ARGB32_Premultiplied)
            return false;
        // Clear at both ends and opaque between the fades; where the fades meet, the one
        // stop between them is both.
        const QGradientStops stops = gradient->stops();
        const qsizetype n = stops.size();
        if (n < 3 || n > 4 || stops.first().second.alpha() != 0 || stops.last().second.alpha() != 0 ||
            stops.first().first != 0 || stops.last().first != 1)
            return false;
        for (qsizetype i = 1; i + 1 < n; ++i)
            if (stops[i].second.alpha() != 255)
                return false;
        const double x0 = gradient->start().x(), x1 = gradient->finalStop().x();
        const double d = stops[1].first, e = stops[n - 2].first;
        if (!(x1 > x0))
            return false;
        // The gradient is drawn from a table of 1024 steps: a margin of a step and more
        // keeps every pixel it leaves whole inside the strips.
        const int pad = 2 + int(std::ceil((x1 - x0) / 1024));
        const QRect whole(offset_, picture_.size());
        const int l0 = int(std::floor(x0)) - pad, l1 = int(std::ceil(x0 + d * (x1 - x0))) + pad;
        const int r0 = int(std::floor(x0 + e * (x1 - x0))) - pad, r1 = int(std::ceil(x1)) + pad;
        auto columns = [&](int from, int to) {
            return QRect(from, whole.top(), to - from, whole.height()).intersected(whole);
        };
        if (l1 >= r0) {
            // The two fades meet (the panel is narrowest): one strip from the first to the last.
            if (const QRect both = columns(l0, r1); !both.isEmpty())
                drawFaded(painter, *gradient, both);
            return true;
        }
        if (const QRect left = columns(l0, l1); !left.isEmpty())
            drawFaded(painter, *gradient, left);
        if (const QRect middle = columns(l1, r0); !middle.isEmpty())
            painter->drawPixmap(middle.topLeft(), picture_, middle.translated(-offset_));
        if (const QRect right = columns(r0, r1); !right.isEmpty())
            drawFaded(painter, *gradient, right);
        return true;
    }

    void watch(QWidget* widget) { widget->installEventFilter(this); }

    // Events whose receiver Qt finds by what lies under the pointer.
    static bool pointing(QEvent::Type type) {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::Enter:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

    // A widget inside the view marks its own place for repainting, which is not where the
    // content is drawn while the two differ: what the new picture shows is painted in all of
    // the view, soon after the paint that took it. The effect's own update keeps the picture.
    void repaintShown() {
        if (repaint_)
            return;
        repaint_ = true;
        QTimer::singleShot(0, this, [this] {
            if (repaint_) {
                shownDue_ = true; // until drawn: no painting of the window waits for it
                update();
            }
            repaint_ = false;
        });
    }

    // Our own move marks the view dirty and so drops the picture from the cache: whether
    // anything else did is known only up to here, and after it only the clock tells.
    void moveView(const QRect& geometry) {
        if (view_->geometry() == geometry)
            return;
        if (watched_ && picture_.isDetached())
            changed_ = true;
        watched_ = false;
        view_->setGeometry(geometry);
    }

    QWidget* view_;
    QRect place_;  // where the content belongs in the shell
    QPoint shift_; // from where the view is to there
    QPixmap picture_;
    QImage image_; // the picture's pixels, read for the feather's strips
    QImage strip_;
    std::vector<uint> alphas_; // the feather's alpha for each column of a strip
    QPoint offset_;
    bool watched_ = false;  // the picture is in the cache: its leaving says the view changed
    bool changed_ = false;  // the view changed before a move of ours hid it
    bool pointed_ = false;  // a pointer moved over the window: the view follows the content
    bool taken_ = false;    // a picture was taken in this motion
    bool repaint_ = false;  // all of the view is to be painted with its new picture
    bool shownDue_ = false; // that painting is asked for and not drawn yet
    double takenAt_ = 0;
    QSize takenSize_;
};

QGraphicsOpacityEffect* opacityEffect(QWidget* view) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new ContentEffect(view);
        view->setGraphicsEffect(effect);
    }
    return effect;
}

// Places a content view's content for this frame: drawn there from its kept picture, or
// the view put there when it has no such picture.
void placeContent(QWidget* view, const QRect& place, const QSize& shell) {
    if (auto* effect = dynamic_cast<ContentEffect*>(view->graphicsEffect()))
        effect->place(place, shell);
    else
        view->setGeometry(place);
}

void setViewOpacity(QWidget* view, double alpha) {
    if (alpha >= 1 && !view->graphicsEffect())
        return;
    opacityEffect(view)->setOpacity(alpha);
}

// Back to a plain view: no mask, full opacity.
void clearViewEffects(QWidget* view) {
    if (qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect()))
        view->setGraphicsEffect(nullptr);
}

} // namespace

PanelMotion::PanelMotion(FloatingPanel* panel, Kind kind, double duration, const QRectF& target,
                         double radius)
    : panel_(panel), kind_(kind), duration_(std::max(0.01, duration)), target_(target), radius_(radius),
      fromRadius_(panel ? panel->shell()->cornerRadius() : 0), start_(now()) {}

std::shared_ptr<PanelMotion> PanelMotion::make(FloatingPanel* panel, Kind kind, double duration,
                                               const QRectF& target, double radius) {
    return std::shared_ptr<PanelMotion>(new PanelMotion(panel, kind, duration, target, radius));
}

PanelMotion::~PanelMotion() {
    if (!Platform::hasCurrent())
        return;
    if (linkTimer_)
        sys::scheduler().cancel(linkTimer_);
}

QRectF PanelMotion::reach() const {
    // Every frame of a show or hide lies inside its target; a resize's edges each go from
    // the start's to the target's without passing them.
    const QRectF target = panel_ ? panel_->backingAligned(target_) : target_;
    if (kind_.type == Kind::resize)
        return target.united(panel_ ? panel_->backingAligned(kind_.fromRect) : kind_.fromRect);
    return target;
}

void PanelMotion::holdWindow() {
    heldFor_ = target_;
    panel_->holdWindow(reach());
}

void PanelMotion::begin() {
    panel_->motion_ = shared_from_this();
    holdWindow();
    pin();
    start_ = now();
    draw(0);
    // One clock at the display's rate drives the frames. A second one beside it, to stand in
    // for a stalled frame clock, would be a timer of the same loop that stalls with it; it
    // only woke the loop once more every frame.
    std::weak_ptr<PanelMotion> weak = shared_from_this();
    linkTimer_ = sys::scheduler().every(Motion::frameInterval(panel_), [weak] {
        if (auto self = weak.lock())
            self->frameDue();
    });
}

void PanelMotion::frameDue() {
    auto keep = shared_from_this();
    lastFrame_ = now();
    const double elapsed = lastFrame_ - start_;
    draw(elapsed / duration_);
    if (elapsed >= duration_)
        end(true);
    else if (panel_ && panel_->paintHeld_ && !holdsPaint())
        panel_->releasePaint();
}

bool PanelMotion::holdsPaint() const {
    if (!panel_ || !running() || framed_)
        return false;
    if (heldSince_ >= 0 && now() - heldSince_ >= ContentEffect::refresh)
        return false;
    auto anew = [](QWidget* view) {
        auto* effect = view ? dynamic_cast<const ContentEffect*>(view->graphicsEffect()) : nullptr;
        return !effect || effect->drawsAnew();
    };
    if (swap_)
        return !anew(swap_->entering) && !anew(swap_->leaving);
    return std::none_of(pinned_.begin(), pinned_.end(),
                        [&](const QPointer<QWidget>& view) { return anew(view); });
}

bool PanelMotion::holdPaint() {
    if (!holdsPaint())
        return false;
    if (heldSince_ < 0)
        heldSince_ = now();
    return true;
}

void PanelMotion::painted() {
    framed_ = false;
    heldSince_ = -1;
}

void PanelMotion::draw(double t) {
    if (!panel_)
        return;
    const double p = Motion::clamp(t);
    Motion::Step s;
    switch (kind_.type) {
    case Kind::show:
        progress_ = p;
        s = Motion::step(p, target_, kind_.anchor, radius_);
        break;
    case Kind::hide:
        progress_ = kind_.from * (1 - p);
        s = Motion::step(progress_, target_, kind_.anchor, radius_);
        break;
    case Kind::resize: {
        progress_ = p;
        const QRectF rect = Motion::between(kind_.fromRect, target_, p, kind_.morph);
        double r = fromRadius_ + (radius_ - fromRadius_) * Motion::easeInOutQuart(p);
        r = std::min({r, rect.width() / 2, rect.height() / 2});
        s = Motion::Step{rect, r, 0, 1};
        break;
    }
    }
    apply(s);
}

void PanelMotion::apply(const Motion::Step& s) {
    FloatingPanel* panel = panel_;
    // A motion bent toward a new target may reach past the room kept for it: the room
    // grows once, not frame by frame.
    if (target_ != heldFor_)
        holdWindow();
    const QRectF frame = panel->backingAligned(s.frame);
    const double radius = std::round(s.radius * 2) / 2; // std::round: halves away from zero
    Drawn drawn{frame, target_, radius, s.feather, s.contentAlpha, 1, 1};
    if (swap_) {
        drawn.feather = 0;
        drawn.contentAlpha = 1;
        drawn.entering = swap_->entering ? fadeIn(progress_, swap_->enter) : 1;
        drawn.leaving = swap_->leaving ? 1 - fadeIn(progress_, swap_->leave) : 1;
    }
    // The ends of the eased curves move by less than a pixel a frame: such a frame would
    // draw what is on screen already.
    if (drawn_ && *drawn_ == drawn)
        return;
    drawn_ = drawn;
    framed_ = true;
    panel->setFrame(frame, false);
    panel->shell()->setCornerRadius(radius);
    const QSize shellSize = panel->shell()->size();
    if (swap_) {
        if (swap_->entering) {
            placeContent(swap_->entering, childGeometry(target_, frame), shellSize);
            setViewOpacity(swap_->entering, drawn.entering);
        }
        if (swap_->leaving) {
            placeContent(swap_->leaving, childGeometry(swap_->leavingRect, frame), shellSize);
            setViewOpacity(swap_->leaving, drawn.leaving);
        }
    } else {
        const QRectF visible(frame.left() - target_.left(), 0, frame.width(), target_.height());
        for (const auto& view : pinned_) {
            if (!view)
                continue;
            placeContent(view, childGeometry(target_, frame), shellSize);
            setViewOpacity(view, s.contentAlpha);
            feather(view, visible, s.feather);
        }
    }
    panel->shell()->update();
    panel->invalidateShadow();
}

void PanelMotion::feather(QWidget* view, const QRectF& visible, double by) {
    if (by > 0.5 && visible.width() > 2) {
        const double d = std::min(0.5, by / visible.width());
        // The mask brush is in the view's own coordinates.
        QLinearGradient gradient(QPointF(visible.left(), 0), QPointF(visible.right(), 0));
        gradient.setColorAt(0, Qt::transparent);
        gradient.setColorAt(d, Qt::black);
        gradient.setColorAt(1 - d, Qt::black);
        gradient.setColorAt(1, Qt::transparent);
        opacityEffect(view)->setOpacityMask(QBrush(gradient));
    } else if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect())) {
        effect->setOpacityMask(QBrush());
    }
}

void PanelMotion::pin() {
    ShellView* shell = panel_->shell();
    if (swap_) {
        if (swap_->entering)
            swap_->entering->setVisible(true);
        if (swap_->leaving)
            swap_->leaving->setVisible(true);
    }
    pinned_.clear();
    for (QWidget* child : shell->contentViews())
        if (!child->isHidden()) {
            pinned_.emplace_back(child);
            opacityEffect(child); // drawn from its kept picture until the motion ends
        }
    shell->setFillsContent(false);
}

void PanelMotion::unpin() {
    if (!panel_)
        return;
    ShellView* shell = panel_->shell();
    if (swap_) {
        if (swap_->leaving) {
            swap_->leaving->setVisible(false);
            clearViewEffects(swap_->leaving);
        }
        if (swap_->entering) {
            swap_->entering->setVisible(true);
            clearViewEffects(swap_->entering);
        }
    }
    for (QWidget* child : shell->contentViews()) {
        clearViewEffects(child);
        child->setGeometry(shell->rect());
    }
    shell->setFillsContent(true);
    pinned_.clear();
}

void PanelMotion::end(bool finish) {
    auto keep = shared_from_this();
    if (linkTimer_)
        sys::scheduler().cancel(linkTimer_);
    linkTimer_ = 0;
    FloatingPanel* panel = panel_;
    if (panel) {
        if (finish && kind_.type == Kind::hide)
            panel->orderOut();
        const QRectF frame = finish ? target_ : panel->frame();
        const double radius = finish ? radius_ : panel->shell()->cornerRadius();
        // Painted once at rest, after the content is live again: painting the settled frame
        // before would draw it from the kept picture only to draw it once more.
        settle(panel, frame, radius, false);
        unpin();
        if (panel->paintHeld_)
            panel->releasePaint();
        if (panel->isVisible())
            panel->repaint();
        if (panel->motion_.get() == this)
            panel->motion_.reset();
    }
    if (finish) {
        std::vector<Callback> callbacks;
        callbacks.swap(done_);
        for (auto& callback : callbacks)
            if (callback)
                callback();
    }
}

void PanelMotion::settle(FloatingPanel* panel, const QRectF& frame, double radius, bool display) {
    panel->releaseWindow();
    panel->setFrame(frame, display);
    panel->shell()->setCornerRadius(radius);
    panel->setRestRadius(radius);
    panel->invalidateShadow();
}

void PanelMotion::show(FloatingPanel* panel, const QRectF& frame, Motion::Anchor anchor, double duration,
                       double radius) {
    if (!panel)
        return;
    if (auto running = panel->motion_)
        running->end(false);
    panel->cancelAlphaAnimation();
    if (!sys::reduceMotion()) {
        panel->setAlphaValue(1);
        auto motion = make(panel, Kind::makeShow(anchor), duration, frame, radius);
        motion->begin();
        return;
    }
    settle(panel, frame, radius);
    panel->setAlphaValue(0);
    panel->animateAlpha(1, fadeDuration, nullptr);
}

void PanelMotion::resize(FloatingPanel* panel, const QRectF& frame, double radius, double duration,
                         bool morph, std::optional<Swap> swap, Callback then) {
    if (!panel)
        return;
    if (auto running = panel->motion_) {
        if (running->kind_.type == Kind::show && !swap) {
            running->target_ = frame;
            running->radius_ = radius;
            if (then)
                running->done_.push_back(std::move(then));
            return;
        }
        if (running->kind_.type == Kind::hide)
            return;
        running->end(false);
    }
    if (!sys::reduceMotion() && panel->isVisible() && (panel->frame() != frame || swap)) {
        auto motion = make(panel, Kind::makeResize(panel->frame(), morph), duration, frame, radius);
        motion->swap_ = std::move(swap);
        if (then)
            motion->done_.push_back(std::move(then));
        motion->begin();
        return;
    }
    if (swap) {
        if (swap->leaving) {
            swap->leaving->setVisible(false);
            setViewOpacity(swap->leaving, 1);
        }
        if (swap->entering) {
            swap->entering->setVisible(true);
            setViewOpacity(swap->entering, 1);
        }
    }
    settle(panel, frame, radius);
    if (then)
        then();
}

void PanelMotion::hide(FloatingPanel* panel, Motion::Anchor anchor, double duration, Callback then) {
    if (!panel)
        return;
    auto running = panel->motion_;
    if (running && running->kind_.type == Kind::hide) {
        if (then)
            running->done_.push_back(std::move(then));
        return;
    }
    if (!panel->isVisible() || panel->alphaValue() <= 0.01) {
        if (running)
            running->end(false);
        panel->cancelAlphaAnimation();
        panel->orderOut();
        if (then)
            then();
        return;
    }
    if (!sys::reduceMotion()) {
        QRectF from = panel->frame();
        double progress = 1;
        if (running) {
            from = running->target_;
            progress = running->kind_.type == Kind::show ? running->progress_ : 1;
            running->end(false);
        }
        panel->cancelAlphaAnimation();
        auto motion =
            make(panel, Kind::makeHide(anchor, progress), duration * progress, from, panel->restRadius());
        if (then)
            motion->done_.push_back(std::move(then));
        motion->begin();
        return;
    }
    if (running)
        running->end(false);
    QPointer<FloatingPanel> guard(panel);
    panel->animateAlpha(0, fadeDuration, [guard, then = std::move(then)] {
        if (guard) {
            guard->orderOut();
            guard->setAlphaValue(1);
        }
        if (then)
            then();
    });
}
