/*
 * Draws one frame of the stage in two steps: layout() turns the frame's progress values into
 * rectangles and scales, then paint() draws the layers into them from back to front. Widths come
 * from measured text and key caps, and the size helpers repeat the paddings and gaps that the
 * drawing functions step through, so each pair has to change together. layer() fades a layer and
 * undoes its painter changes, which lets a layer scale itself without moving the next one. still()
 * combines shadow and stage into an image for a single moment of the timeline.
 */
#include "onboarding/StagePainter.h"

#include "controls/Paint.h"
#include "controls/Tiles.h"
#include "onboarding/StageDrawing.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace stage {

using namespace drawing;

QString address() {
    return QStringLiteral("lumenfold.example/pricing");
}

namespace drawing {

// Leaves its font and pen set on the painter. Nothing is shortened here; a caller whose string may
// be too long elides it first, as panelItem does.
void text(QPainter& p, const QRectF& row, const QFont& font, const QColor& colour, const QString& text,
          Qt::Alignment align) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(row, int(align) | Qt::TextSingleLine, text);
}

// The order matters: the fill covers the shadow under the shape, and the edge goes on top of the
// fill.
void surface(QPainter& p, const QRectF& rect, const Surface& s) {
    const QPainterPath shape = s.radius < 0 ? kit::capsule(rect) : kit::roundedRect(rect, s.radius);
    kit::shadow(p, shape, s.shadow, s.blur, 0, s.dy);
    kit::fill(p, shape, s.fill);
    // With no edge the colour is not read, so a caller such as paintToast can leave it default.
    if (s.edge <= 0)
        return;
    if (s.radius < 0)
        kit::strokeInsideCapsule(p, rect, s.edge, s.edgeColour);
    else
        kit::strokeInside(p, rect, s.radius, s.edge, s.edgeColour);
}

// Keeps the centre fixed: x becomes centre + scale × (x − centre), so at 0.95 about 100 a point at
// 120 moves to 119. The transform stays on the painter, so the caller needs a save and restore
// around it.
void scaleAbout(QPainter& p, const QPointF& centre, double scale) {
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
}

} // namespace drawing

namespace {

// The fixed greys of the mock page (warm, as the palette is).
QColor pageLine() {
    return Theme::rgb(228, 221, 214);
}

constexpr double kBarHeight = 20;
// The middle card of page() grown by 3 points on each side: 110 × 80 at (136, 112) becomes 116 ×
// 86 at (133, 109). If the cards move, this has to move with them.
const QRectF kHighlight(133, 109, 116, 86);
constexpr double kCapSide = 40; // the double-tap caps, at least this wide
constexpr double kPillHeight = 26;
constexpr double kPointerSize = 17;

// ---- pill sizes -------------------------------------------------------------------------

QFont pillTitleFont() {
    return Theme::font(10.5, QFont::DemiBold);
}
QFont pillCountFont() {
    return Theme::font(9.5, QFont::DemiBold);
}
QFont pillHintFont() {
    return Theme::font(10.5, QFont::Medium);
}
QFont pillButtonFont() {
    return Theme::font(10.5, QFont::DemiBold);
}
const QString& pillTitle() {
    static const QString s = QStringLiteral("Feedback");
    return s;
}
const QString& pillButton() {
    static const QString s = QStringLiteral("Send…");
    return s;
}

double countWidth(int count) {
    return kit::textWidth(pillCountFont(), QString::number(count)) + 10;
}

// Adds up the same steps that pill() walks through, so a changed gap or item there needs the same
// change here.
double pillWidth(const Frame& f, const Keys& keys) {
    // In drawing order: dot, title, divider, hint and button. The hint counts as one item because
    // the gaps around its key cap are 3, not 6.
    const double items[] = {
        6,
        kit::textWidth(pillTitleFont(), pillTitle()),
        1,
        kit::textWidth(pillHintFont(), QStringLiteral("Hold")) + 3 + Cap::capSize(keys.hold, 14).width() + 3 +
            kit::textWidth(pillHintFont(), QStringLiteral("to select")),
        kit::textWidth(pillButtonFont(), pillButton()) + 18,
    };
    // Padding of 10 on the left and 4 on the right, where the button sits close to the capsule's
    // end.
    double w = 10 + 4;
    for (double item : items)
        w += item;
    // Five items have four gaps of 6 between them, 24 points in all. The count badge adds its own
    // gap below.
    w += 6 * (std::size(items) - 1);
    if (f.count > 0)
        w += 6 + countWidth(f.count);
    return w;
}

// For example, a glyph 15 wide keeps the minimum of 40, while a name 35 wide gets a cap of 55.
QSizeF bigCapSize(const QString& glyph) {
    // Linux key names are words, not glyphs: a cap is as wide as its name needs.
    return QSizeF(std::max(kCapSide, kit::textWidth(Theme::font(19, QFont::DemiBold), glyph) + 20), kCapSide);
}

// Matches the steps in holdBadge(): 9 before the word, 5 between word and cap, 5 after the cap.
// The height is a 20-point cap with 4 above and below.
QSizeF holdBadgeSize(const Keys& keys) {
    const double w = 9 + kit::textWidth(Theme::font(10, QFont::DemiBold), QStringLiteral("hold")) + 5 +
                     Cap::capSize(keys.hold, 20).width() + 5;
    return QSizeF(w, 4 + 20 + 4);
}

// ---- layers -----------------------------------------------------------------------------

void browserBar(QPainter& p) {
    p.fillRect(QRectF(0, 0, width, kBarHeight), Theme::rgb(243, 238, 233));
    for (int i = 0; i < 3; ++i) {
        QPainterPath dot;
        dot.addEllipse(QRectF(8 + 10 * i, (kBarHeight - 6) / 2, 6, 6));
        kit::fill(p, dot, Theme::rgb(220, 210, 201));
    }
    const QFont f = Theme::font(8.5);
    const QSizeF box(kit::textWidth(f, address()) + 60, kit::lineHeight(f) + 2);
    // Centred 12 points left of the stage's middle, so around x = 180 on the 384-point stage.
    const QRectF r(width / 2 - 12 - box.width() / 2, (kBarHeight - box.height()) / 2, box.width(),
                   box.height());
    kit::fill(p, kit::roundedRect(r, 4), Theme::rgb(233, 226, 219));
    text(p, r, f, Theme::text3(), address(), Qt::AlignCenter);
}

void bar(QPainter& p, const QRectF& r, double radius, const QColor& c) {
    kit::fill(p, kit::roundedRect(r, radius), c);
}

void page(QPainter& p) {
    const QPointF o(18, 66);
    bar(p, QRectF(o.x(), o.y(), 202, 12), 3, Theme::withOpacity(Theme::text(), 0.85));
    bar(p, QRectF(o.x(), o.y() + 20, 250, 6), 3, pageLine());
    bar(p, QRectF(o.x(), o.y() + 34, 181, 6), 3, pageLine());
    // The cards repeat every 118 points, 110 of card and 8 of gap, so they start at x = 18, 136
    // and 254. The second is the one kHighlight surrounds.
    for (int i = 0; i < 3; ++i) {
        const QRectF card(o.x() + 118 * i, o.y() + 46, 110, 80);
        kit::fill(p, kit::roundedRect(card, 7), Theme::rgb(246, 241, 236));
        kit::strokeInside(p, card, 7, 0.5, Theme::rgb(230, 222, 214));
        const double x = card.left() + 9;
        double y = card.top() + 9;
        bar(p, QRectF(x, y, 50, 5), 2, Theme::rgb(217, 208, 199));
        y += 5 + 10;
        bar(p, QRectF(x, y, 55, 12), 3, Theme::withOpacity(Theme::text(), 0.8));
        y += 12 + 7;
        bar(p, QRectF(x, y, 73, 4), 2, pageLine());
        if (i == 1)
            bar(p, QRectF(x, y + 4 + 7, 46, 4), 2, pageLine());
    }
}

void highlight(QPainter& p, const Frame& f) {
    const double fill = f.marked ? 0.10 : 0.05, edge = f.marked ? 2.0 : 1.5, halo = f.marked ? 0.18 : 0.14;
    // Grown by exactly the stroke's width, so the halo, which is stroked inside this rectangle,
    // lies wholly outside the highlight and touches its border.
    const QRectF ring = kHighlight.adjusted(-3.5, -3.5, 3.5, 3.5);
    kit::strokeInside(p, ring, 12, 3.5, Theme::withOpacity(Theme::accent(), halo));
    kit::fill(p, kit::roundedRect(kHighlight, 9), Theme::withOpacity(Theme::accent(), fill));
    kit::strokeInside(p, kHighlight, 9, edge, Theme::accent());

    const QFont lf = Theme::font(8.5, QFont::DemiBold);
    const QString label = QStringLiteral("group “Pro”");
    // 15 high and starting 19 above the highlight, which leaves a gap of 4 between them.
    const QRectF tag(kHighlight.left() - 2, kHighlight.top() - 19, kit::textWidth(lf, label) + 12, 15);
    kit::fill(p, kit::roundedRect(tag, 4), Theme::accent());
    text(p, tag, lf, Qt::white, label, Qt::AlignCenter);
}

// Moves x from left to right, one item and gap at a time. It ends 4 points before the right edge
// provided that r is as wide as pillWidth() says for the same frame and keys.
void pill(QPainter& p, const Frame& f, const Keys& keys, const QRectF& r) {
    surface(p, r,
            {-1, Theme::panel(), Theme::withOpacity(Theme::shadow(), 0.18), 8, 6, 0.5, kit::black(0.14)});
    const double cy = r.center().y();
    double x = r.left() + 10;
    QPainterPath dot;
    dot.addEllipse(QRectF(x, cy - 3, 6, 6));
    kit::fill(p, dot, Theme::accent());
    x += 6 + 6;

    const double tw = kit::textWidth(pillTitleFont(), pillTitle());
    text(p, QRectF(x, r.top(), tw, r.height()), pillTitleFont(), Theme::text(), pillTitle());
    x += tw + 6;

    // The same test as in pillWidth(): at zero both the badge and its gap disappear, and the pill
    // gets narrower.
    if (f.count > 0) {
        const QString n = QString::number(f.count);
        const double h = kit::lineHeight(pillCountFont());
        const QRectF badge(x, cy - h / 2, countWidth(f.count), h);
        kit::fill(p, kit::capsule(badge), Theme::accentSoft());
        text(p, badge, pillCountFont(), Theme::accent(), n, Qt::AlignCenter);
        x += badge.width() + 6;
    }

    p.fillRect(QRectF(x, cy - 6, 1, 12), Theme::border());
    x += 1 + 6;

    const QFont hf = pillHintFont();
    const double hw = kit::textWidth(hf, QStringLiteral("Hold"));
    text(p, QRectF(x, r.top(), hw, r.height()), hf, Theme::text2(), QStringLiteral("Hold"));
    x += hw + 3;
    const QSizeF cap = Cap::capSize(keys.hold, 14);
    Cap::paint(p, keys.hold, Cap::Look::raised, QRectF(QPointF(x, cy - cap.height() / 2), cap));
    x += cap.width() + 3;
    const double sw = kit::textWidth(hf, QStringLiteral("to select"));
    text(p, QRectF(x, r.top(), sw, r.height()), hf, Theme::text2(), QStringLiteral("to select"));
    x += sw + 6;

    const QRectF button(x, cy - 9, kit::textWidth(pillButtonFont(), pillButton()) + 18, 18);
    kit::fill(p, kit::capsule(button), Theme::accent());
    text(p, button, pillButtonFont(), Qt::white, pillButton(), Qt::AlignCenter);
}

void bigCap(QPainter& p, const QString& glyph, bool down, QRectF r) {
    if (down)
        r.translate(0, 1);
    const QPainterPath face = kit::roundedRect(r, 9);
    // Without blur the shadow is a solid lip under the cap. Up, it reaches 2 below the face; down,
    // the face sinks by 1 and the lip reaches 1 below it, so the lower edge stays in place.
    kit::shadow(p, face, down ? Theme::accentPress() : kit::black(0.10), 0, 0, down ? 1 : 2);
    kit::fill(p, face, down ? Theme::accent() : QColor(Qt::white));
    if (!down)
        kit::strokeInside(p, r, 9, 0.5, kit::black(0.14));
    text(p, r, Theme::font(19, QFont::DemiBold), down ? QColor(Qt::white) : Theme::text(), glyph,
         Qt::AlignCenter);
}

void holdBadge(QPainter& p, const Keys& keys, const QRectF& r) {
    surface(p, r,
            {8, Theme::panel(), Theme::withOpacity(Theme::shadow(), 0.14), 4, 3, 0.5, kit::black(0.12)});
    const QFont wf = Theme::font(10, QFont::DemiBold);
    const double ww = kit::textWidth(wf, QStringLiteral("hold"));
    text(p, QRectF(r.left() + 9, r.top(), ww, r.height()), wf, Theme::text2(), QStringLiteral("hold"));
    const QSizeF cap = Cap::capSize(keys.hold, 20);
    const QRectF key(QPointF(r.left() + 9 + ww + 5, r.center().y() - cap.height() / 2), cap);
    kit::fill(p, kit::roundedRect(key, 5), Theme::accent());
    Cap::paint(p, keys.hold, Cap::Look::onAccent, key);
}

void pointer(QPainter& p, const QRectF& box) {
    // Black with a thin white rim, so it reads over the page and over the accent highlight.
    const QString arrow = QStringLiteral("cursorarrow");
    // The glyph's path is in a 16 × 16 square. Points are scaled first and then moved, although
    // the calls read the other way round. Mapping the path instead of scaling the painter keeps
    // the rim's width in stage points.
    QTransform toBox;
    toBox.translate(box.left(), box.top());
    toBox.scale(box.width() / 16, box.height() / 16);
    const QPainterPath outline = toBox.map(Symbols::drawnPath(arrow));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so half of its 1.5 points falls inside. The black glyph
    // painted afterwards covers that half and leaves a rim of about 0.75.
    p.setPen(QPen(QColor(Qt::white), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.restore();
    Symbols::paint(p, arrow, box, kPointerSize, Qt::black);
}

// Runs `draw` at `opacity` (times the painter's own), skipping it when nothing would show.
template <class Draw> void layer(QPainter& p, double opacity, Draw draw) {
    if (opacity <= 0)
        return;
    p.save();
    // setOpacity replaces the current value, so it is multiplied in here; a host that fades the
    // whole stage keeps its fade.
    p.setOpacity(p.opacity() * opacity);
    draw();
    p.restore();
}

} // namespace

// Positions depend on the frame alone, with no memory of earlier frames, so any moment can be
// drawn directly.
Layout layout(const Frame& f, const Keys& keys) {
    Layout l;
    const double pw = pillWidth(f, keys);
    // Drops from y = 14 to 28 as the entrance goes from 0 to 1. The pill is centred by its current
    // width, so a count that appears widens it to both sides.
    l.pill = QRectF((width - pw) / 2, 28 - 14 * (1 - f.pillEntrance), pw, kPillHeight);
    l.pillScale = 0.92 + 0.08 * f.pillEntrance;

    if (keys.tap) {
        const QSizeF cap = bigCapSize(*keys.tap);
        // The caps rise 8 points while fading in and sink again while fading out, since both
        // follow f.keys.
        const double bottom = 214 + 8 * (1 - f.keys);
        // Two caps with a gap of 10, centred together: at the minimum width of 40 they start at x
        // = 147 and 197.
        const double left = (width - (2 * cap.width() + 10)) / 2;
        l.firstCap = QRectF(QPointF(left, bottom - cap.height()), cap);
        l.secondCap = l.firstCap.translated(cap.width() + 10, 0);
    }

    const QSizeF badge = holdBadgeSize(keys);
    // Placed by its lower right corner, 12 points from the stage's right and bottom edges, so a
    // longer key name grows to the left.
    l.holdBadge = QRectF(QPointF(372 - badge.width(), 224 - badge.height()), badge);

    const double side = Symbols::boxSide(kPointerSize);
    l.pointer = QRectF(f.pointerAt, QSizeF(side, side));
    l.pointerScale = f.clicking ? 0.85 : 1;

    l.highlight = kHighlight;

    const QSizeF card = cardSize();
    l.card = QRectF(QPointF(150, 128 + 6 * (1 - f.card)), card);
    l.cardScale = 0.96 + 0.04 * f.card;

    // Slides in from x = 202 to 178. At the start its right edge is at 398, beyond the 384-point
    // stage, and the clip in paint() cuts it.
    l.panel = QRectF(178 + 24 * (1 - f.panelEntrance), 28, 196, 198);

    const double tw = toastWidth();
    // Centred on x = 100, in the left part of the stage, because the panel holds the right side
    // when the toast appears.
    l.toast = QRectF((200 - tw) / 2, 196 + 8 * (1 - f.toast), tw, 26);
    return l;
}

void paint(QPainter& p, const Frame& f, const Keys& keys) {
    const Layout l = layout(f, keys);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF stage(0, 0, width, height);
    // Intersecting keeps a clip the host has already set, instead of replacing it.
    p.setClipPath(kit::roundedRect(stage, 10), Qt::IntersectClip);

    p.fillRect(stage, Qt::white);
    browserBar(p);
    layer(p, f.pageOpacity, [&] { page(p); });
    layer(p, f.highlight, [&] { highlight(p, f); });
    layer(p, f.pillOpacity, [&] {
        // The scale is set inside the layer, so its restore removes it before the next layer is
        // drawn.
        scaleAbout(p, l.pill.center(), l.pillScale);
        pill(p, f, keys, l.pill);
    });
    if (keys.tap) {
        layer(p, f.keys, [&] {
            bigCap(p, *keys.tap, f.firstKeyDown, l.firstCap);
            bigCap(p, *keys.tap, f.secondKeyDown, l.secondCap);
        });
    }
    layer(p, f.holdBadge, [&] { holdBadge(p, keys, l.holdBadge); });
    layer(p, f.pointer, [&] {
        scaleAbout(p, l.pointer.topLeft(), l.pointerScale);
        pointer(p, l.pointer);
    });
    layer(p, f.card, [&] {
        scaleAbout(p, QPointF(l.card.left() + 0.3 * l.card.width(), l.card.top()), l.cardScale);
        paintCard(p, f, l.card);
    });
    layer(p, f.panel, [&] { paintPanel(p, f, l.panel); });
    layer(p, f.toast, [&] { paintToast(p, l.toast); });

    p.setClipping(false);
    // Stroked last, so the border stays visible over layers that reach the stage's edge.
    kit::strokeInside(p, stage, 10, 0.5, kit::black(0.12));
    p.restore();
}

void paintShadow(QPainter& p, const QRectF& stage) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Blur 7 with a drop of 4 gives the room named in the header: 7 at the sides, 7 − 4 = 3 above
    // and 7 + 4 = 11 below. Change them together.
    kit::shadow(p, kit::roundedRect(stage, 10), Theme::withOpacity(Theme::shadow(), 0.08), 7, 0, 4);
    p.restore();
}

QImage still(double t, const Keys& keys, double devicePixelRatio, const QColor& backdrop) {
    // 398 × 250 points with the shadow's room, so 796 × 500 pixels at a ratio of 2.
    const QSizeF size(width + 2 * shadowSide, height + shadowTop + shadowBottom);
    QImage image((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens on the image, so that everything below is drawn in points and
    // not in pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(backdrop);
    QPainter p(&image);
    const QRectF stage(shadowSide, shadowTop, width, height);
    paintShadow(p, stage);
    p.translate(stage.topLeft());
    paint(p, frameAt(t), keys);
    return image;
}

} // namespace stage
