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
#include <array>
#include <cmath>
#include <cstring>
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
    // Row by row: each row keeps the pixels whose centre lies inside the outline. The rows'
    // insets depend on the radius alone, which a motion changes far less often than the size.
    const int bands = int(std::ceil(radius));
    thread_local double insetsFor = -1;
    thread_local std::vector<int> insets;
    if (insetsFor != radius) {
        insets.resize(size_t(bands));
        for (int row = 0; row < bands; ++row) {
            const double dy = radius - (row + 0.5);
            insets[size_t(row)] =
                dy <= 0 ? 0 : int(std::round(radius - std::sqrt(std::max(0.0, radius * radius - dy * dy))));
        }
        insetsFor = radius;
    }
    auto inset = [&](int row) { return insets[size_t(row)]; };
    if (2 * bands <= rect.height()) {
        // The rows of the top and bottom bands apart from the middle: laid out top to bottom
        // at once (rows of one inset as one rectangle), not united one by one. A motion
        // shapes the window anew on every frame.
        QList<QRect> rects;
        auto add = [&](int y, int in) {
            const QRect row(rect.left() + in, y, rect.width() - 2 * in, 1);
            if (row.isEmpty())
                return;
            if (!rects.isEmpty() && rects.last().left() == row.left() && rects.last().bottom() + 1 == y)
                rects.last().setBottom(y);
            else
                rects.append(row);
        };
        for (int i = 0; i < bands; ++i)
            add(rect.top() + i, inset(i));
        if (rect.height() > 2 * bands)
            rects.append(rect.adjusted(0, bands, 0, -bands));
        for (int i = bands - 1; i >= 0; --i)
            add(rect.bottom() - i, inset(i));
        QRegion region;
        region.setRects(rects.constData(), int(rects.size()));
        return region;
    }
    QList<QRect> rows;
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

namespace {

// The outline of a shell of `size`, its corners rounded by `radius` (as far as they fit).
QPainterPath outlineOf(QSizeF size, double radius) {
    QPainterPath path;
    const double r = std::min({radius, size.width() / 2, size.height() / 2});
    path.addRoundedRect(QRectF(QPointF(0, 0), size), r, r);
    return path;
}

// What lies outside the outline within (and just beyond) the shell's rectangle.
QPainterPath cornersOf(QSizeF size, double radius) {
    QPainterPath corners;
    corners.addRect(QRectF(QPointF(0, 0), size).adjusted(-1, -1, 1, 1));
    return corners.subtracted(outlineOf(size, radius));
}

// The border: a stroke inside the outline.
void strokeBorder(QPainter& p, QSizeF size, double radius) {
    QColor border(Qt::black);
    border.setAlphaF(0.08);
    const double r = std::max(0.0, std::min({radius, size.width() / 2, size.height() / 2}) - 0.25);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.25, 0.25, -0.25, -0.25), r, r);
    p.strokePath(inner, QPen(border, 0.5));
}

// The window's shadow around its shell: soft, a fifth black, fallen a little below it.
constexpr double shadowBlur = 14;
constexpr QPointF shadowOffset(0, 4);
QColor shadowTint() {
    QColor tint(Qt::black);
    tint.setAlphaF(0.2);
    return tint;
}

// The side of the squares at the shell's corners that hold everything the rounding changes.
int cornerSide(QSize size, double radius) {
    return int(std::ceil(std::min({radius, size.width() / 2.0, size.height() / 2.0}))) + 2;
}

// A shell's surface, cut and border are drawn once for a small shell of the same rounding
// and pieced together for any larger one: along an axis long enough for a straight run
// between its two roundings, the first and last `side` points come from the small shell's
// and the run repeats its middle row or column. A motion gives the shell a new size on
// every frame; drawing the paths whole each time walked every row of the shell (and handed
// rows to the thread pool) for what only the corners and the edges show.
struct Span {
    int at = 0;       // in the shell
    int length = 0;   // in the shell
    int from = 0;     // in the small shell's pictures
    bool run = false; // the straight run: one row or column of the pictures, repeated
};

// How an axis of `length` points is pieced: a run between the roundings, or (too short
// for one) the small shell is as long as the shell and the axis is taken whole.
std::vector<Span> spansOf(int length, int side) {
    if (length < 2 * side)
        return {Span{0, length, 0, false}};
    return {Span{0, side, 0, false}, Span{side, length - 2 * side, side, true},
            Span{length - side, side, side + 1, false}};
}

struct ShellPieces {
    double radius = -1;
    QRgb fill = 0;
    QSize size;     // the small shell's
    QImage surface; // the rounded surface in the fill colour
    QImage cut;     // alpha is how much of each pixel lies outside the outline
    QImage border;
    // The border along the straight runs drawn out to a length: the small shell's middle
    // column repeated across (the top and bottom edges), its middle row down (the sides).
    // Drawn at its length, a run is a copy; a column stretched to the run's length each
    // frame went through the scaling path.
    mutable QImage across;
    mutable QImage down;

    const QImage& acrossFor(int length, int column) const {
        if (across.width() < length) {
            across = QImage(std::max({length, 2 * across.width(), 64}), border.height(), border.format());
            for (int y = 0; y < border.height(); ++y) {
                const QRgb pixel = reinterpret_cast<const QRgb*>(border.constScanLine(y))[column];
                auto* row = reinterpret_cast<QRgb*>(across.scanLine(y));
                std::fill(row, row + across.width(), pixel);
            }
        }
        return across;
    }
    const QImage& downFor(int length, int row) const {
        if (down.height() < length) {
            down = QImage(border.width(), std::max({length, 2 * down.height(), 64}), border.format());
            const auto* from = reinterpret_cast<const QRgb*>(border.constScanLine(row));
            for (int y = 0; y < down.height(); ++y)
                std::copy(from, from + border.width(), reinterpret_cast<QRgb*>(down.scanLine(y)));
        }
        return down;
    }
};

// The small shell for a shell of `size`: 2·side + 1 along an axis with a run, else the
// shell's own length.
QSize smallShell(QSize size, int side) {
    auto along = [side](int length) { return length < 2 * side ? length : 2 * side + 1; };
    return QSize(along(size.width()), along(size.height()));
}

const ShellPieces& shellPieces(double radius, const QColor& fill, QSize small) {
    // A shell rests at one radius or two, a pill at one height. A shell too small for a
    // run is kept whole, apart: a panel grows from its dot and shrinks back to it through
    // the same dozen small sizes on every show and hide.
    static std::deque<ShellPieces> keptPieces, keptWhole;
    const bool whole =
        small.width() < 2 * cornerSide(small, radius) && small.height() < 2 * cornerSide(small, radius);
    std::deque<ShellPieces>& kept = whole ? keptWhole : keptPieces;
    const std::size_t room = whole ? 32 : 8;
    for (const ShellPieces& pieces : kept)
        if (pieces.radius == radius && pieces.fill == fill.rgba() && pieces.size == small)
            return pieces;
    ShellPieces pieces;
    pieces.radius = radius;
    pieces.fill = fill.rgba();
    pieces.size = small;
    auto blank = [small] {
        QImage image(small, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    };
    pieces.surface = blank();
    pieces.cut = blank();
    pieces.border = blank();
    const QSizeF size(small);
    {
        QPainter p(&pieces.surface);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(outlineOf(size, radius), fill);
    }
    {
        QPainter p(&pieces.cut);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(cornersOf(size, radius), Qt::black);
    }
    {
        QPainter p(&pieces.border);
        p.setRenderHint(QPainter::Antialiasing);
        strokeBorder(p, size, radius);
    }
    if (kept.size() >= room)
        kept.pop_front();
    kept.push_back(std::move(pieces));
    return kept.back();
}

// One piece of the grid: where it lies in the shell, where in the small shell's pictures,
// and whether it is a corner (no run along either axis) or lies inside both runs.
struct Cell {
    QRect target;
    QRect source;
    bool corner;
    bool inner;
};
std::vector<Cell> cellsOf(QSize size, int side) {
    std::vector<Cell> cells;
    for (const Span& y : spansOf(size.height(), side))
        for (const Span& x : spansOf(size.width(), side)) {
            if (x.length <= 0 || y.length <= 0)
                continue;
            const QRect source(x.from, y.from, x.run ? 1 : x.length, y.run ? 1 : y.length);
            cells.push_back(
                Cell{QRect(x.at, y.at, x.length, y.length), source, !x.run && !y.run, x.run && y.run});
        }
    return cells;
}

} // namespace

bool ShellView::piecesFit(QSize size, double radius, double devicePixelRatio) {
    const int side = cornerSide(size, radius);
    return devicePixelRatio == 1 && (2 * side <= size.width() || 2 * side <= size.height());
}

bool ShellView::keptWhole(QSize size, double radius, double devicePixelRatio) {
    // Small enough to keep a few dozen of: a dot, and the first frames grown from it.
    constexpr int limit = 64 * 64;
    return devicePixelRatio == 1 && !size.isEmpty() && !piecesFit(size, radius, devicePixelRatio) &&
           size.width() * size.height() <= limit;
}

bool ShellView::fromPictures(QSize size, double radius, double devicePixelRatio) {
    return piecesFit(size, radius, devicePixelRatio) || keptWhole(size, radius, devicePixelRatio);
}

void ShellView::paintSurface(QPainter& p, QSize size, double radius, const QColor& fill, bool pieced) {
    if (!pieced) {
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(outlineOf(QSizeF(size), radius), fill);
        return;
    }
    const int side = cornerSide(size, radius);
    const ShellPieces& pieces = shellPieces(radius, fill, smallShell(size, side));
    for (const Cell& c : cellsOf(size, side)) {
        if (c.corner)
            p.drawImage(c.target.topLeft(), pieces.surface, c.source);
        else
            p.fillRect(c.target, fill); // the runs lie wholly inside the outline
    }
}

void ShellView::paintEdge(QPainter& p, QSize size, double radius, const QImage& shadow, QPoint shadowAt,
                          bool pieced, CornerShadows* kept) {
    if (!pieced) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath corners = cornersOf(QSizeF(size), radius);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(corners, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The cut also took the window's shadow under the corners: put it back. The cut lies
        // within the corners' squares, so only those parts of the shadow are drawn, unless
        // the squares would overlap (and draw their shared part twice).
        if (!shadow.isNull()) {
            const int side = cornerSide(size, radius);
            p.save();
            p.setClipPath(corners);
            if (2 * side > size.width() || 2 * side > size.height()) {
                p.drawImage(shadowAt, shadow);
            } else {
                const qreal dpr = shadow.devicePixelRatio();
                for (const Cell& c : cellsOf(size, side)) {
                    if (!c.corner)
                        continue;
                    const QRectF square(c.target);
                    const QRectF source(QPointF(square.topLeft() - QPointF(shadowAt)) * dpr,
                                        square.size() * dpr);
                    p.drawImage(square, shadow, source);
                }
            }
            p.restore();
        }
        strokeBorder(p, QSizeF(size), radius);
        return;
    }
    const int side = cornerSide(size, radius);
    const ShellPieces& pieces = shellPieces(radius, Qt::black, smallShell(size, side));
    int corner = 0;
    for (const Cell& c : cellsOf(size, side)) {
        if (c.inner)
            continue; // neither cut nor border inside both runs
        if (!c.corner) {
            // Along a straight edge nothing is cut: only the border, its row or column repeated.
            const QSize run = c.target.size();
            if (c.source.width() == 1 && run.width() > 1)
                p.drawImage(c.target.topLeft(), pieces.acrossFor(run.width(), c.source.x()),
                            QRect(0, c.source.y(), run.width(), c.source.height()));
            else if (c.source.height() == 1 && run.height() > 1)
                p.drawImage(c.target.topLeft(), pieces.downFor(run.height(), c.source.y()),
                            QRect(c.source.x(), 0, c.source.width(), run.height()));
            else
                p.drawImage(c.target, pieces.border, c.source);
            continue;
        }
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.drawImage(c.target.topLeft(), pieces.cut, c.source);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (!shadow.isNull()) {
            // The shadow under the corner, as much of it as the cut took.
            QImage there = shadow.copy(QRect(c.target.topLeft() - shadowAt, c.target.size()));
            there.setDevicePixelRatio(1);
            CornerShadows::Corner* last = kept && corner < 4 ? &kept->corners[corner] : nullptr;
            const bool same =
                last && last->source == c.source && last->radius == radius &&
                last->shadow.size() == there.size() && last->shadow.bytesPerLine() == there.bytesPerLine() &&
                std::memcmp(last->shadow.constBits(), there.constBits(), size_t(there.sizeInBytes())) == 0;
            if (same) {
                p.drawImage(c.target.topLeft(), last->under);
            } else {
                QImage under = there.copy();
                QPainter q(&under);
                q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                q.drawImage(QPoint(0, 0), pieces.cut, c.source);
                q.end();
                p.drawImage(c.target.topLeft(), under);
                if (last)
                    *last = CornerShadows::Corner{std::move(there), c.source, radius, std::move(under)};
            }
        }
        ++corner;
        p.drawImage(c.target.topLeft(), pieces.border, c.source);
    }
}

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
        const double radius = shell_->cornerRadius();
        const bool pieced = fromPictures(size(), radius, devicePixelRatioF());
        static const QImage none;
        auto* panel = qobject_cast<FloatingPanel*>(window());
        const QImage& shadow = panel ? panel->shadowUnderCorners() : none;
        const QPoint at = panel ? panel->shadowOrigin() - mapTo(panel, QPoint(0, 0)) : QPoint();
        paintEdge(p, size(), radius, shadow, at, pieced, &corners_);
    }

private:
    ShellView* shell_;
    CornerShadows corners_;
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
    paintSurface(p, size(), cornerRadius_, Theme::panel(),
                 fromPictures(size(), cornerRadius_, devicePixelRatioF()));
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

QRect FloatingPanel::shellRectFor(const QRectF& frame) const {
    const QRectF global = Coords::appKit(frame);
    return QRect(qRound(global.left()), qRound(global.top()), qRound(global.width()),
                 qRound(global.height()));
}

void FloatingPanel::holdWindow(const QRectF& reach) {
    const QRect room = shellRectFor(reach).adjusted(-margin_, -margin_, margin_, margin_);
    hull_ = held_ ? hull_.united(room) : room;
    held_ = true;
}

void FloatingPanel::releaseWindow() {
    held_ = false;
}

void FloatingPanel::placeWindow(bool display) {
    // The shell takes the frame; the window adds the shadow's room around it, or while held
    // keeps the room of the whole motion.
    const QRect shellRect = shellRectFor(frame_);
    const QRect resting = shellRect.adjusted(-margin_, -margin_, margin_, margin_);
    if (held_ && !hull_.contains(resting))
        hull_ = hull_.united(resting);
    const QRect window = held_ ? hull_ : resting;
    // The positions asked for stay known a little while, so their reports, however late
    // or out of order they come, are told from moves the user or the window system made.
    const double now = sys::clock().monotonic();
    while (!asked_.empty() && (asked_.size() >= maxAsks || now - asked_.front().when > askMemory))
        asked_.pop_front();
    if (asked_.empty() || asked_.back().at != window.topLeft())
        asked_.push_back(Ask{window.topLeft(), now});
    else
        asked_.back().when = now;
    const QRect shellBefore = shell_->geometry();
    if (window != placed_ || geometry() != window) {
        placed_ = window;
        setGeometry(placed_);
    }
    shell_->setGeometry(QRect(shellRect.topLeft() - placed_.topLeft(), shellRect.size()));
    // The toolkit repaints where the shell was and is; its shadow around it is ours to.
    if (shell_->geometry() != shellBefore)
        invalidateShadow();
    ReviewableWindows::setDrawnFrame(ReviewableWindows::number(this), shellRect);
    reshape();
    if (display) {
        passUpdate_ = true;
        repaint();
    }
}

QRect FloatingPanel::drawnRect() const {
    return shellRectFor(frame_);
}

void FloatingPanel::reshape() {
    auto* shapes = Surfaces::shapes();
    QWindow* handle = windowHandle();
    if (!shapes || !handle)
        return;
    const bool clip = margin_ == 0;
    // The outline is the same wherever the shell lies: a motion moves the shell every frame
    // but changes its size or corners less often.
    const QRect shell = shell_->geometry();
    if (shell.size() != outlineSize_ || shell_->cornerRadius() != outlineRadius_) {
        outline_ = Surfaces::rounded(QRect(QPoint(0, 0), shell.size()), shell_->cornerRadius());
        outlineSize_ = shell.size();
        outlineRadius_ = shell_->cornerRadius();
    }
    const QRegion drawn = outline_.translated(shell.topLeft());
    if (shaped_ && drawn == shapedAs_ && clip == clipped_)
        return;
    const bool wasShaped = shaped_, wasClipped = clipped_;
    shaped_ = true;
    shapedAs_ = drawn;
    clipped_ = clip;
    paintedShape_.reset();
    if (!clip) {
        // With a compositor the window shows all it paints; only the part that takes the
        // pointer follows the shell. While the shell moves inside a held window that goes
        // out with the frame's painting, in the same write, not in one of its own.
        if (held_ && isVisible()) {
            shapes->setPaintedInputShape(handle, drawn);
            update(drawn.boundingRect());
        } else {
            shapes->setInputShape(handle, drawn);
        }
        if (!wasShaped || wasClipped)
            shapes->setShape(handle, std::nullopt);
        return;
    }
    // Without a compositor the window is shown only within its visible shape, and the server
    // takes pointer input only where the window is shown: an input shape would repeat it,
    // sent on its own every frame of a motion.
    if (!wasShaped || !wasClipped)
        shapes->setInputShape(handle, std::nullopt);
    // The transparent room would show black: only the shell is shown. While the shell moves
    // inside a held window, that shape goes out with the painting of the frame (which covers
    // what it newly shows), not ahead of it: ahead, the server would show the room's old
    // pixels there until the frame came, and have the window draw them once more.
    if (held_ && isVisible()) {
        paintedShape_ = drawn;
        update(drawn.boundingRect());
        return;
    }
    shapes->setShape(handle, drawn);
}

void FloatingPanel::compositingChanged() {
    const int margin = Surfaces::compositing() ? shadowMargin : 0;
    if (margin == margin_)
        return;
    margin_ = margin;
    shadowCacheSize_ = QSize();
    shadowCache_ = QImage();
    shadowHidden_ = QRect();
    shadowBuffer_ = QImage();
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
    hull_.moveTopLeft(placed_.topLeft());
    const QRectF global(placed_.left() + shell_->x(), placed_.top() + shell_->y(), frame_.width(),
                        frame_.height());
    frame_ = Coords::appKit(global);
    ReviewableWindows::setDrawnFrame(ReviewableWindows::number(this), global);
    Q_EMIT moved();
}

QPoint FloatingPanel::shadowOrigin() const {
    return shell_->pos() - QPoint(margin_, margin_);
}

void FloatingPanel::invalidateShadow() {
    if (margin_ == 0) {
        update(shell_->geometry());
        shadowPainted_ = QRect();
        return;
    }
    // The shadow's room where the shell is now and where it was: the window around them
    // shows nothing that changed.
    const QRect now(shadowOrigin(), shell_->size() + QSize(2 * margin_, 2 * margin_));
    update(QRegion(now) + QRegion(shadowPainted_));
    shadowPainted_ = now;
}

void FloatingPanel::paintEvent(QPaintEvent*) {
    if (paintedShape_) {
        if (auto* shapes = Surfaces::shapes(); shapes && windowHandle())
            shapes->setPaintedShape(windowHandle(), *paintedShape_);
        paintedShape_.reset();
    }
    const QSize size = shell_->size();
    if (size.isEmpty() || margin_ == 0)
        return; // no compositor, no shadow
    if (shadowCacheSize_ != size || shadowCacheRadius_ != shell_->cornerRadius()) {
        // The shadow of the shell with the margin around it; drawn where the shell is.
        const QSize room = size + QSize(2 * margin_, 2 * margin_);
        const double radius = shell_->cornerRadius();
        const qreal dpr = devicePixelRatioF();
        // The shell's outline, from the kept shadow of a small one: a motion gives the shell
        // a new size on every frame. The room is written straight from its pieces into
        // memory the window keeps, as large as the room the motion holds, so no picture is
        // made, copied or faulted in anew for a frame; where that cannot give the pixels
        // (off the pixel grid) it is painted.
        bool written = false;
        shadowHidden_ = QRect();
        if (dpr == 1) {
            const QSize need = room.expandedTo(placed_.size());
            if (shadowBuffer_.width() < need.width() || shadowBuffer_.height() < need.height())
                shadowBuffer_ =
                    QImage(need.expandedTo(shadowBuffer_.size()), QImage::Format_ARGB32_Premultiplied);
            shadowCache_ = QImage(shadowBuffer_.bits(), room.width(), room.height(),
                                  shadowBuffer_.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
            // Between its corners' squares a shell drawn from its pieces covers all it spans
            // with its opaque surface: no shadow shows there, and none is made or drawn.
            if (Theme::panel().alpha() == 255 && ShellView::piecesFit(size, radius, dpr)) {
                const int side = cornerSide(size, radius);
                shadowHidden_ = QRect(margin_ + side, margin_, size.width() - 2 * side, size.height());
            }
            written = writeShadow(shadowCache_, size, radius, shadowHidden_);
            if (!written)
                shadowHidden_ = QRect();
        }
        if (!written) {
            shadowCache_ = QImage(room * dpr, QImage::Format_ARGB32_Premultiplied);
            shadowCache_.setDevicePixelRatio(dpr);
            shadowCache_.fill(Qt::transparent);
            QPainter p(&shadowCache_);
            paintRoundedShadow(p, QRectF(QPointF(margin_, margin_), QSizeF(size)), radius, shadowTint(),
                               shadowBlur, shadowOffset);
        }
        shadowCacheSize_ = size;
        shadowCacheRadius_ = shell_->cornerRadius();
    }
    QPainter p(this);
    // The shadow is the first thing drawn into a window whose pixels are cleared before it
    // paints (it is translucent): copied rather than blended onto them, it comes out the
    // same at a fraction of the work.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const QPoint origin = shadowOrigin();
    if (shadowHidden_.isEmpty()) {
        p.drawImage(origin, shadowCache_);
        return;
    }
    // Above and below the shell whole, beside it up to the part it covers.
    const QRect all = shadowCache_.rect(), hidden = shadowHidden_;
    for (const QRect part :
         {QRect(0, 0, all.width(), hidden.top()),
          QRect(0, hidden.bottom() + 1, all.width(), all.height() - hidden.bottom() - 1),
          QRect(0, hidden.top(), hidden.left(), hidden.height()),
          QRect(hidden.right() + 1, hidden.top(), all.width() - hidden.right() - 1, hidden.height())})
        if (!part.isEmpty())
            p.drawImage(origin + part.topLeft(), shadowCache_, part);
}

QImage FloatingPanel::shadowImage() const {
    // A picture of its own: the kept one's memory is written again on the next frame.
    if (shadowHidden_.isEmpty())
        return shadowCache_.copy();
    // What the shell covers, filled in as it would show without the shell.
    QImage whole(shadowCache_.size(), QImage::Format_ARGB32_Premultiplied);
    writeShadow(whole, shadowCacheSize_, shadowCacheRadius_, QRect());
    return whole;
}

bool FloatingPanel::writeShadow(QImage& room, QSize shell, double radius, const QRect& leave) const {
    return writeRoundedShadow(room, QPointF(margin_, margin_) + shadowOffset, QSizeF(shell), radius,
                              shadowTint(), shadowBlur, leave);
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
    case QEvent::Expose:
        // The window system shows a part anew: it is painted at once, motion or not.
        passUpdate_ = true;
        return false;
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
    if (event->type() == QEvent::UpdateRequest && motion_) {
        // During a motion something inside a pinned view (a badge's bump, a cursor) marks
        // itself for repainting on every tick of its own, while the view is drawn from a
        // picture that is taken anew only now and then: such a painting would put the same
        // pixels on screen again. It waits for the motion's next frame or the picture's.
        if (!passUpdate_ && motion_->holdPaint()) {
            paintHeld_ = true;
            return true;
        }
        passUpdate_ = false;
        paintHeld_ = false;
        motion_->painted();
    }
    return QWidget::event(event);
}

void FloatingPanel::releasePaint() {
    paintHeld_ = false;
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

void FloatingPanel::stopDrag() {
    dragging_ = false;
}
