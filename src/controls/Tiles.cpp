/*
 * Paints small fixed-size graphics: gradient squares with a symbol or letters, and key caps single
 * or in a row. Each widget stores its content and size, reports a rounded-up size hint, and
 * centres its drawing when it is given more room. AppTile, Cap and Caps draw in static paint
 * functions that other controls can call with their own painter, and their paintEvent goes through
 * the same functions. A row of caps is measured and painted with Cap::capSize, so both agree on
 * the widths.
 */
#include "controls/Tiles.h"

#include "controls/Paint.h"
#include "platform/KeyCodes.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

namespace {

QColor rgb(int r, int g, int b) {
    return QColor(r, g, b);
}

// The corner radius is a quarter of the width; the outline in AppTile::paint repeats that factor,
// so the two must change together.
void gradientSquare(QPainter& p, const QRectF& r, std::pair<QColor, QColor> colors) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, colors.first);
    g.setColorAt(1, colors.second);
    p.fillPath(kit::roundedRect(r, 0.25 * r.width()), g);
}

QSize squareHint(qreal size) {
    return QSize(int(std::ceil(size)), int(std::ceil(size)));
}

} // namespace

// ---------------------------------------------------------------------------------------

std::pair<QColor, QColor> RowTile::colors(Tint tint) {
    switch (tint) {
    case Tint::orange:
        return {rgb(255, 122, 61), rgb(232, 64, 42)};
    case Tint::ink:
        return {rgb(90, 79, 72), rgb(43, 36, 32)};
    case Tint::sand:
        return {rgb(201, 167, 134), rgb(169, 132, 95)};
    case Tint::blue:
        return {rgb(90, 167, 255), rgb(47, 123, 234)};
    case Tint::plum:
        return {rgb(180, 140, 216), rgb(138, 93, 184)};
    case Tint::green:
        return {rgb(76, 208, 122), rgb(46, 158, 79)};
    }
    // Reached by a value outside the enum; the pair then holds two invalid colours.
    return {};
}

RowTile::RowTile(const QString& symbol, Tint tint, qreal size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize RowTile::sizeHint() const {
    return squareHint(size_);
}

void RowTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    gradientSquare(p, tile, colors(tint_));
    Symbols::paint(p, symbol_, tile, 0.55 * size_, QColor(Qt::white), QFont::DemiBold);
}

// ---------------------------------------------------------------------------------------

std::pair<QColor, QColor> AppTile::colors(AppID app) {
    switch (app) {
    case AppID::kestrel:
        return {rgb(58, 51, 48), rgb(30, 26, 24)};
    case AppID::codex:
        return {rgb(242, 240, 238), rgb(218, 213, 208)};
    case AppID::claude:
        return {rgb(231, 154, 110), rgb(201, 113, 74)};
    }
    return {};
}

QString AppTile::letters(AppID app) {
    switch (app) {
    case AppID::kestrel:
        return QStringLiteral("Kestrel");
    case AppID::codex:
        return QStringLiteral("Cx");
    case AppID::claude:
        return QStringLiteral("CC");
    }
    return {};
}

QColor AppTile::letterColor(AppID app) {
    return app == AppID::codex ? Theme::text() : QColor(Qt::white);
}

AppTile::AppTile(AppID app, qreal size, QWidget* parent) : QWidget(parent), app_(app), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AppTile::sizeHint() const {
    return squareHint(size_);
}

// The painter may belong to another control, so save and restore keep the hints, font and pen set
// here from leaking into its later drawing.
void AppTile::paint(QPainter& p, AppID app, const QRectF& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    gradientSquare(p, r, colors(app));
    QFont font = Theme::font(0.43 * r.width(), QFont::Bold);
    // Spacing is part of the font, so it is set before the font is measured below.
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    // A name longer than the badge is narrowed to fit rather than cut or spilled.
    const QString text = letters(app);
    const qreal room = r.width() * 0.88;
    const qreal wide = kit::textWidth(font, text);
    // Text 60 wide in a badge 40 wide has room for 35.2, so a 17 pixel font becomes floor(17 *
    // 35.2 / 60) = 9. The minimum of 1 is there because setPixelSize does not accept zero.
    if (wide > room)
        font.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * room / wide))));
    p.setFont(font);
    p.setPen(letterColor(app));
    p.drawText(r, Qt::AlignCenter, text);
    kit::strokeInside(p, r, 0.25 * r.width(), 0.5, kit::black(0.1));
    p.restore();
}

void AppTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, app_, QRectF((width() - size_) / 2, (height() - size_) / 2, size_, size_));
}

// ---------------------------------------------------------------------------------------

namespace {
constexpr qreal kCapRadius = 5;
QFont capFont(qreal height) {
    return Theme::font(0.56 * height, QFont::DemiBold);
}
} // namespace

QSizeF Cap::capSize(const QString& text, qreal height) {
    // A quarter of the height is padding on each side. At height 20, text 8 wide needs 18 and
    // yields a square cap of 20, while text 30 wide yields 40.
    const qreal w = kit::textWidth(capFont(height), text) + 2 * 0.25 * height;
    return QSizeF(std::max(height, w), height);
}

void Cap::paint(QPainter& p, const QString& text, Look look, const QRectF& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPainterPath shape = kit::roundedRect(r, kCapRadius);
    // Drawn before the body, so the fill covers the shadow except where it shows below the edge.
    if (look == Look::raised)
        kit::shadow(p, shape, kit::black(0.1), 0, 0, 1); // the crisp one-point lower edge
    switch (look) {
    case Look::raised:
        kit::fill(p, shape, Qt::white);
        kit::strokeInside(p, r, kCapRadius, 0.5, kit::black(0.14));
        break;
    case Look::soft:
        kit::fill(p, shape, Theme::field());
        kit::strokeInside(p, r, kCapRadius, 0.5, Theme::border());
        break;
    case Look::onAccent:
        kit::fill(p, shape, kit::white(0.22));
        break;
    }
    // The font comes from the height of r, as in capSize, so a rectangle made by capSize fits its
    // text.
    p.setFont(capFont(r.height()));
    p.setPen(look == Look::onAccent ? QColor(Qt::white) : Theme::text());
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
}

Cap::Cap(const QString& text, Look look, qreal height, QWidget* parent)
    : QWidget(parent), text_(text), look_(look), height_(height) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Cap::sizeHint() const {
    const QSizeF s = capSize(text_, height_);
    // The shadow's room is added above and below alike, so the centred cap keeps it under its
    // lower edge: a raised cap 20 high asks for 22.
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height() + 2 * bleed(look_))));
}

void Cap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QSizeF s = capSize(text_, height_);
    paint(p, text_, look_, QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

// ---------------------------------------------------------------------------------------

Caps::Caps(const QStringList& keys, Cap::Look look, qreal height, QWidget* parent)
    : QWidget(parent), keys_(keys), look_(look), height_(height) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Caps::setKeys(const QStringList& keys) {
    keys_ = keys;
    // The size hint depends on the keys, so layouts must be told; update() covers new keys that
    // take the same size.
    updateGeometry();
    update();
}

QSizeF Caps::capsSize(const QStringList& keys, qreal height) {
    // Without this the gap count would be -1 and the width -3.
    if (keys.isEmpty())
        return QSizeF(0, 0);
    // Gaps lie between caps, not around them: three caps 20 wide take 2 * 3 + 60 = 66.
    qreal w = spacing * (keys.size() - 1);
    for (const QString& k : keys)
        w += Cap::capSize(k, height).width();
    return QSizeF(w, height);
}

void Caps::paint(QPainter& p, const QStringList& keys, Cap::Look look, qreal height, QPointF origin) {
    qreal x = origin.x();
    for (const QString& k : keys) {
        const QSizeF s = Cap::capSize(k, height);
        Cap::paint(p, k, look, QRectF(QPointF(x, origin.y()), s));
        x += s.width() + spacing;
    }
}

QSize Caps::sizeHint() const {
    const QSizeF s = capsSize(keys_, height_);
    // An empty row asks for nothing, where a raised look would otherwise still add 2 for its
    // shadow.
    if (keys_.isEmpty())
        return QSize(0, 0);
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height() + 2 * Cap::bleed(look_))));
}

void Caps::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QSizeF s = capsSize(keys_, height_);
    paint(p, keys_, look_, height_, QPointF((width() - s.width()) / 2, (height() - s.height()) / 2));
}
