#include "session/Overlay.h"

#include "core/Text.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "platform/WindowShapes.h"
#include "session/Motion.h"
#include "session/ScreenLookup.h"
#include "style/RoundedFrame.h"
#include "style/Shadow.h"
#include "style/Theme.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The first pixel from `x` on whose solidity differs from `solid`, or `end`. Most of
// what the overlay draws is either clear or solid over long stretches, and at the usual
// threshold (the top bit of alpha) sixteen pixels, or four, are looked at in one step.
int pastRun(const QRgb* line, int x, int end, bool solid, quint32 threshold) {
    if (threshold == 0x80000000u) {
#if defined(__SSE2__)
        // The sign bits of four 32-bit lanes are the top bits of four pixels' alpha.
        for (; x + 16 <= end; x += 16) {
            const auto* p = reinterpret_cast<const __m128i*>(line + x);
            const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
            const __m128i c = _mm_loadu_si128(p + 2), d = _mm_loadu_si128(p + 3);
            const __m128i all = solid ? _mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))
                                      : _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
            if (_mm_movemask_ps(_mm_castsi128_ps(all)) != (solid ? 0xf : 0))
                break;
        }
#endif
        constexpr quint64 tops = 0x8000000080000000ull;
        for (; x + 4 <= end; x += 4) {
            quint64 a, b;
            std::memcpy(&a, line + x, 8);
            std::memcpy(&b, line + x + 2, 8);
            if (solid ? ((a & b & tops) != tops) : (((a | b) & tops) != 0))
                break;
        }
    }
    while (x < end && (line[x] >= threshold) == solid)
        ++x;
    return x;
}

} // namespace

QRegion solidPixels(const QImage& image, const QRect& area, int minimumAlpha) {
    const QRect scan = area & image.rect();
    if (scan.isEmpty())
        return {};
    // Runs of solid pixels row by row; rows with the same runs as the row above grow
    // that row's rectangles, so straight edges cost one rectangle each.
    QList<QRect> rects;
    QList<QPair<int, int>> previous, runs;
    int bandTop = scan.top();
    auto flush = [&](int bottom) {
        for (const auto& [x0, x1] : previous)
            rects.append(QRect(x0, bandTop, x1 - x0, bottom - bandTop));
    };
    // Alpha is the top byte of a pixel: a pixel is solid when it is at least this.
    const quint32 threshold = quint32(minimumAlpha) << 24;
    const int end = scan.right() + 1;
    for (int y = scan.top(); y <= scan.bottom(); ++y) {
        runs.clear();
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = scan.left();
        while (x < end) {
            x = pastRun(line, x, end, false, threshold);
            if (x == end)
                break;
            const int start = x;
            x = pastRun(line, x, end, true, threshold);
            runs.append({start, x});
        }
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

QRegion solidRegion(const QImage& image, const QRect& area, int minimumAlpha) {
    const QRegion pixels = solidPixels(image, area, minimumAlpha);
    const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    if (scale == 1)
        return pixels;
    QList<QRect> rects;
    for (const QRect& r : pixels) {
        const int left = int(std::floor(r.left() / scale)), right = int(std::ceil((r.right() + 1) / scale));
        const int top = int(std::floor(r.top() / scale)), end = int(std::ceil((r.bottom() + 1) / scale));
        rects.append(QRect(left, top, right - left, end - top));
    }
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

namespace {

// Room around a card for its soft shadow (blur 10, 3 points down) and around the number
// badge for its own (blur 6, 2 points down).
constexpr double cardPad = 15;
constexpr double badgePad = 10;
constexpr double badgeRadius = 13;

// The highlight's frame: 3 points outside the element, corners of 6.
constexpr double highlightRadius = 6;
QRectF highlightFrame(const QRectF& element) {
    return element.adjusted(-3, -3, 3, 3);
}

// `rect` with each edge moved onto the nearest device pixel.
QRectF onPixels(const QRectF& rect, qreal dpr) {
    auto round = [dpr](double v) { return std::round(v * dpr) / dpr; };
    return QRectF(QPointF(round(rect.left()), round(rect.top())),
                  QPointF(round(rect.right()), round(rect.bottom())));
}

// Where an image drawn at `topLeft` (view points) starts, moved onto a whole device
// pixel, so that a card drawn from its picture is as sharp as one drawn in place.
QPointF snapped(QPointF topLeft, qreal dpr) {
    return QPointF(std::round(topLeft.x() * dpr) / dpr, std::round(topLeft.y() * dpr) / dpr);
}

QImage transparentImage(QSizeF points, qreal dpr) {
    QImage image((points * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

// A card of `size` with its shadow, border and text, drawn once into a picture whose
// card starts `cardPad` points in.
QImage cardPicture(QSizeF size, const QList<TextRun>& runs, QPointF textAt, qreal dpr) {
    QImage image = transparentImage(size + QSizeF(2 * cardPad, 2 * cardPad), dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF rect(QPointF(cardPad, cardPad), size);
    const QPainterPath path = roundedPath(rect, 7);
    p.save();
    paintShadow(p, path, Theme::withOpacity(Theme::shadowNS(), 0.18), 10, QPointF(0, 3));
    p.fillPath(path, Theme::cardNS());
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::border(), 0.5));
    p.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -0.25), 7, 7);
    drawRuns(p, runs, rect.topLeft() + textAt);
    return image;
}

// The number badge centred `badgePad + badgeRadius` points in.
QImage badgePicture(int number, qreal dpr) {
    const double side = 2 * (badgePad + badgeRadius);
    QImage image = transparentImage(QSizeF(side, side), dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPointF c(side / 2, side / 2);
    QPainterPath outer;
    outer.addEllipse(c, badgeRadius, badgeRadius);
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
    return image;
}

// Device-pixel rectangles of a region in points, and back (outward, as the shape needs).
QRegion toPixels(const QRegion& points, qreal dpr) {
    QRegion out;
    for (const QRect& r : points)
        out += QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toAlignedRect();
    return out;
}

QRegion toPoints(const QRegion& pixels, qreal dpr) {
    if (dpr == 1)
        return pixels;
    QRegion out; // rounded outward the rectangles may overlap: joined one by one
    for (const QRect& r : pixels)
        out += QRectF(QPointF(r.topLeft()) / dpr, QSizeF(r.size()) / dpr).toAlignedRect();
    return out;
}

} // namespace

QRectF OverlayView::Piece::extent() const {
    switch (kind) {
    case Kind::highlight:
        return rect.adjusted(-5, -5, 5, 5); // grown by 3, then the stroke and its edge
    case Kind::box:
    case Kind::dragBox:
        return rect.adjusted(-2, -2, 2, 2);
    case Kind::chip:
    case Kind::holdBadge:
        return rect.adjusted(-cardPad, -cardPad, cardPad, cardPad);
    case Kind::badge:
        return rect.adjusted(-badgePad, -badgePad, badgePad, badgePad);
    }
    return rect;
}

OverlayView::OverlayView(OverlayManager* manager, QPointF origin, QWidget* parent)
    : QWidget(parent), manager_(manager), origin_(origin) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void OverlayView::refresh(bool all) {
    if (!manager_)
        return;
    QList<Piece> next = layout();
    QRegion dirty;
    // Only what changed is drawn again: the pieces that went and the ones that came.
    for (const Piece& piece : scene_)
        if (all || !next.contains(piece))
            dirty += piece.extent().toAlignedRect();
    for (const Piece& piece : next)
        if (all || !scene_.contains(piece))
            dirty += piece.extent().toAlignedRect();
    scene_ = std::move(next);
    if (!dirty.isEmpty())
        update(dirty);
}

bool OverlayView::owns(QPointF point) const {
    if (!manager_)
        return true;
    const QList<QRectF> displays = manager_->displayFrames();
    const int index = OverlayLayout::owner(point, displays);
    return index < 0 || displays[index] == QRectF(origin_, QSizeF(size()));
}

QList<OverlayView::Piece> OverlayView::layout() {
    QList<Piece> pieces;
    const OverlayState& state = manager_->state();
    const QSizeF viewSize(size());
    auto badge = [&](int number, QPointF at, double alpha) {
        // On the display that holds the corner only; the others would pin it to their edge.
        if (!owns(at - QPointF(2, 2)))
            return;
        if (const auto centre = OverlayLayout::badgeCentre(at - origin_, viewSize))
            pieces.append(Piece{
                Piece::Kind::badge,
                QRectF(*centre - QPointF(badgeRadius, badgeRadius), QSizeF(2 * badgeRadius, 2 * badgeRadius)),
                alpha, number});
    };

    if (const auto& fading = manager_->fading()) {
        pieces.append(Piece{Piece::Kind::box, fading->rect.translated(-origin_), fading->alpha});
        badge(fading->number, fading->rect.topLeft(), fading->alpha);
    }

    const bool boxes = state.drag || state.pending;
    bool highlighted = false;
    if (state.hover && manager_->shownHover() && !boxes) {
        const QRectF shown = *manager_->shownHover();
        // The glide as the screen can show it: on whole device pixels, its fade in the
        // steps 8 bits hold. A frame that shows what the last one did is then not drawn.
        const QRectF at = onPixels(shown.translated(-origin_), devicePixelRatioF());
        const double alpha = std::round(manager_->hoverAlpha() * 255) / 255;
        pieces.append(Piece{Piece::Kind::highlight, at, alpha});
        // The chip sits at the element's top-left corner, on that corner's display alone.
        if (owns(shown.topLeft())) {
            const Card& card = chipCard(*state.hover, state.hoverStep, state.hoverSteps);
            const QRectF rect = OverlayLayout::chipRect(card.textSize, at, viewSize);
            pieces.append(Piece{Piece::Kind::chip, rect, alpha, 0, card.key});
        }
        highlighted = true;
    }

    if (!highlighted && state.holding && !boxes) {
        const Card& card = holdCard(state.holdSymbol);
        const QRectF rect = OverlayLayout::holdBadgeRect(card.textSize, state.mouse).translated(-origin_);
        pieces.append(Piece{Piece::Kind::holdBadge, rect, 1, 0, card.key});
    }

    if (state.drag)
        pieces.append(Piece{Piece::Kind::dragBox, state.drag->translated(-origin_), 1});
    if (state.pending) {
        pieces.append(Piece{Piece::Kind::box, state.pending->translated(-origin_), 1});
        badge(state.nextNumber, state.pending->topLeft(), 1);
    }
    return pieces;
}

const OverlayView::Card& OverlayView::chipCard(const AXLevel& level, int step, int steps) {
    const QString key = level.role + QChar(1) + level.name.value_or(QString()) + QChar(1) +
                        level.selector.value_or(QString()) + QChar(1) + QString::number(step) + QChar(1) +
                        QString::number(steps);
    // The text is laid out once per element and level, not on every frame; the last few
    // are kept, as the pointer often goes back to where it just was.
    for (qsizetype i = 0; i < chips_.size(); ++i)
        if (chips_[i].key == key) {
            if (i > 0)
                chips_.move(i, 0);
            return chips_.front();
        }
    Card card{key, OverlayLayout::chipRuns(level, step, steps), {}, {}};
    card.textSize = OverlayLayout::measure(card.runs);
    chips_.prepend(std::move(card));
    if (chips_.size() > 4)
        chips_.removeLast();
    return chips_.front();
}

const OverlayView::Card& OverlayView::holdCard(const QString& symbol) {
    if (hold_.key != symbol || hold_.runs.isEmpty()) {
        hold_ = Card{symbol, {OverlayLayout::holdRun(symbol)}, {}, {}};
        hold_.textSize = OverlayLayout::measure(hold_.runs);
    }
    return hold_;
}

const QImage& OverlayView::picture(Card& card, QSizeF size, QPointF textAt) {
    const qreal dpr = devicePixelRatioF();
    if (card.picture.isNull() || card.picture.devicePixelRatio() != dpr)
        card.picture = cardPicture(size, card.runs, textAt, dpr);
    return card.picture;
}

const QImage& OverlayView::badgeImage(int number) {
    const qreal dpr = devicePixelRatioF();
    auto it = badges_.find(number);
    if (it == badges_.end() || it->second.devicePixelRatio() != dpr) {
        if (badges_.size() > 8)
            badges_.clear();
        it = badges_.insert_or_assign(number, badgePicture(number, dpr)).first;
    }
    return it->second;
}

void OverlayView::draw(QPainter& p, const Piece& piece) {
    const QColor accent = Theme::accentNS();
    const qreal dpr = p.device()->devicePixelRatioF();
    p.save();
    p.setOpacity(piece.alpha);
    switch (piece.kind) {
    case Piece::Kind::highlight:
        highlightFrame_.draw(p, highlightFrame(piece.rect), highlightRadius, Theme::withOpacity(accent, 0.09),
                             accent);
        break;
    case Piece::Kind::box:
        boxFrame_.draw(p, piece.rect, 5, Theme::withOpacity(accent, 0.08), accent);
        break;
    case Piece::Kind::dragBox: {
        QPen pen(accent, 2);
        pen.setDashPattern({3, 2}); // 6 on, 4 off in pen widths of 2
        pen.setDashOffset(0);
        p.setPen(pen);
        p.setBrush(Theme::withOpacity(accent, 0.08));
        p.drawRoundedRect(piece.rect, 5, 5);
        break;
    }
    case Piece::Kind::chip:
    case Piece::Kind::holdBadge: {
        const bool chip = piece.kind == Piece::Kind::chip;
        auto found =
            std::find_if(chips_.begin(), chips_.end(), [&](const Card& c) { return c.key == piece.text; });
        if (chip && found == chips_.end())
            break; // not laid out: cannot happen, the scene's chip was laid out with it
        Card& card = chip ? *found : hold_;
        const QImage& image = picture(card, piece.rect.size(), chip ? QPointF(9, 4.5) : QPointF(7, 3));
        p.drawImage(snapped(piece.rect.topLeft() - QPointF(cardPad, cardPad), dpr), image);
        break;
    }
    case Piece::Kind::badge:
        p.drawImage(snapped(piece.rect.topLeft() - QPointF(badgePad, badgePad), dpr),
                    badgeImage(piece.number));
        break;
    }
    p.restore();
}

void OverlayView::paintEvent(QPaintEvent* event) {
    if (!manager_)
        return;
    auto* shapes = Surfaces::shapes();
    QWindow* handle = window()->windowHandle();
    const qreal dpr = devicePixelRatioF();
    // What the pieces cover of the area to draw; the rest of it is cleared already.
    QRegion covered;
    for (const Piece& piece : scene_)
        covered += piece.extent().toAlignedRect();
    const QRegion area = covered & event->region();
    QRegion areaPixels = toPixels(area, dpr);
    // A region of many small bands is looked at as one rectangle when that is little more.
    if (areaPixels.rectCount() > 2) {
        qint64 sum = 0;
        for (const QRect& r : areaPixels)
            sum += qint64(r.width()) * r.height();
        const QRect bounds = areaPixels.boundingRect();
        if (qint64(bounds.width()) * bounds.height() <= 2 * sum)
            areaPixels = bounds;
    }
    const QRegion clearedPixels = toPixels(event->region(), dpr);
    // The window is always shaped to what it draws. Without a compositor a transparent
    // pixel shows black, so only what is drawn solidly is shown and the faint fills and
    // shadows are left out: the parts drawn are looked at pixel by pixel. With one, the
    // shape is the room of every piece, shadows included (a rectangle each, nothing to
    // look at): should the compositor stop painting while it keeps its selection (a
    // suspended KWin), or quit before we hear of it, the rest of the screen still shows
    // what lies below instead of black.
    const bool composited = Surfaces::compositing();
    QRegion solid;
    QPainter p(this);
    // The pieces are drawn where they are, into what the window shows, with no picture
    // of their own to copy from: the painter reaches only into the region to draw, which
    // is cleared first (a platform may leave it as it was).
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : event->region())
        p.fillRect(r, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const Piece& piece : scene_)
        if (area.intersects(piece.extent().toAlignedRect()))
            draw(p, piece);
    // What was drawn is looked at where it lies: the painter's own picture (the backing
    // store, or a grab's pixmap), at the device pixels the view maps to. Around the region
    // drawn it holds what earlier frames drew, still current.
    QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const QImage* drawn =
        device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const QPoint at = p.deviceTransform().map(QPointF(0, 0)).toPoint();
    p.end();
    if (shapes && handle && !composited) {
        for (const QRect& pixels : areaPixels)
            solid += drawn ? OverlayLayout::solidPixels(*drawn, pixels.translated(at)).translated(-at)
                           : QRegion(pixels); // no picture to look at: what may be drawn is shown
    }
    if (!shapes || !handle)
        return;
    shapePixels_ = composited ? toPixels(covered, dpr) : (shapePixels_ - clearedPixels) + solid;
    const QRegion shape = toPoints(shapePixels_, dpr);
    // Regions compare by their rectangles; the same area may come as other rectangles.
    // Areas of other bounds differ (most frames of a glide), and need no closer look.
    if (!shapeGiven_ || !shape_ || shape_->boundingRect() != shape.boundingRect() ||
        !(*shape_ ^ shape).isEmpty()) {
        // What it adds lies within what was just drawn, which goes to the screen next.
        shapes->setPaintedShape(handle, shape);
        shape_ = shape;
        shapeGiven_ = true;
    }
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
    if (laterDraw_ && Platform::hasCurrent())
        sys::scheduler().cancel(laterDraw_);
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
    // What is drawn stays; which of it the shape holds changes, so all of it is drawn again.
    for (auto& pair : windows_)
        if (pair.view)
            pair.view->refresh(true);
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
            hoverMove_ = HoverMove{grown, target, 0, t, appearDuration, true};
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
    // The pointer moves far more often than a display shows frames (a mouse may report a
    // thousand times a second): a change that only moves what follows the pointer (the
    // hold badge, a dragged box) before the display's next frame is due is drawn with that
    // frame. Any other change is drawn at once.
    if (followsPointerOnly(old, state_) && !frameDue(t)) {
        if (!laterDraw_) {
            QPointer<OverlayManager> self(this);
            laterDraw_ = sys::scheduler().after(drawnAt_ + drawInterval() - t, [self] {
                if (!self)
                    return;
                self->laterDraw_ = 0;
                self->redraw();
            });
        }
        return;
    }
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
    // A fade only changes how strongly the same pixels show, and an appearing highlight
    // shrinks by a few pixels as it fades in; the display shows one frame a refresh. A tick
    // of either that comes before the display's next frame is due is not drawn, and the
    // next one drawn shows where the animation has got to (half a tick early counts as due,
    // timers being what they are). A highlight gliding to another element is drawn on every
    // tick, so that each drawing covers only a short step of its way. The last tick always
    // draws.
    if (!timer_ || (hoverMove_ && !hoverMove_->appearing) || frameDue(t))
        redraw();
}

bool OverlayManager::frameDue(double t) const {
    return t < drawnAt_ || t - drawnAt_ >= drawInterval() - tickInterval / 2;
}

bool OverlayManager::followsPointerOnly(const OverlayState& a, const OverlayState& b) {
    auto sameHover = [](const std::optional<AXLevel>& x, const std::optional<AXLevel>& y) {
        // What the highlight and its chip show of a level: its frame, role, name and selector.
        return x.has_value() == y.has_value() && (!x || (x->frame == y->frame && x->role == y->role &&
                                                         x->name == y->name && x->selector == y->selector));
    };
    return sameHover(a.hover, b.hover) && a.hoverStep == b.hoverStep && a.hoverSteps == b.hoverSteps &&
           a.drag.has_value() == b.drag.has_value() && a.pending == b.pending &&
           a.nextNumber == b.nextNumber && a.holding == b.holding && a.holdSymbol == b.holdSymbol;
}

double OverlayManager::drawInterval() const {
    double interval = 1;
    for (const auto& pair : windows_)
        if (pair.view)
            interval = std::min(interval, Motion::frameInterval(pair.view));
    return interval;
}

void OverlayManager::redraw() {
    if (laterDraw_) {
        sys::scheduler().cancel(laterDraw_);
        laterDraw_ = 0;
    }
    drawnAt_ = now();
    for (auto& pair : windows_)
        if (pair.view)
            pair.view->refresh();
}
