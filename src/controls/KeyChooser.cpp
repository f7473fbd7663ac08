/*
 * Lets the user pick one TapKey through two choices: a base key on painted tiles and a side on a
 * segmented selector. The bound key is the only record of the choice: baseOf() and sideOf() split
 * it, and make() joins the halves again. A tile click replaces the base and a selector click the
 * side, each keeping the other half where the new key allows it. Both write the key first and then
 * call refresh(), which redraws from it.
 */
#include "controls/KeyChooser.h"

#include "controls/ItemPress.h"
#include "controls/Paint.h"
#include "platform/KeyCodes.h"
#include "platform/KeyNames.h"
#include "style/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr qreal kTile = 30;
// A key named by a word gets this much room on either side of its name.
constexpr qreal kTextPad = 4;
constexpr qreal kTileGap = 6;
constexpr qreal kRadius = 7;
constexpr qreal kShadowDrop = 2;
// This order is the tiles' order on screen. tileRects() walks the same array, so index i of a
// rectangle stands for kBases[i] in painting and in clicks.
constexpr KeyChooser::Base kBases[] = {KeyChooser::Base::command, KeyChooser::Base::option,
                                       KeyChooser::Base::control, KeyChooser::Base::shift};

QFont tileFont() {
    return Theme::font(15, QFont::DemiBold);
}

// Keeps no selection of its own: it reads the chooser's key at each paint and hands clicks back to
// the chooser.
class TileRow : public QWidget {
public:
    TileRow(KeyChooser* chooser) : QWidget(chooser), chooser_(chooser) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // The last tile's right edge is the row's width, with no gap after it. last() needs a
        // non-empty list, which kBases guarantees.
        const QRectF last = KeyChooser::tileRects().last();
        // The extra 2 leaves room for the shadow under the tiles; without it the widget's edge
        // would clip it.
        return QSize(int(std::ceil(last.right())), int(kTile + kShadowDrop));
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            press_.press(KeyChooser::tileRects(), e->position());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Other buttons must not reach release(), which would use up a left press still in
        // progress.
        if (e->button() != Qt::LeftButton)
            return;
        if (const int i = press_.release(KeyChooser::tileRects(), e->position()); i >= 0)
            chooser_->clickTile(kBases[i]);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const KeyChooser::Base current = KeyChooser::baseOf(chooser_->key());
        const QList<QRectF> rects = KeyChooser::tileRects();
        for (int i = 0; i < rects.size(); ++i) {
            const bool on = kBases[i] == current;
            const QRectF r = rects[i];
            const QPainterPath shape = kit::roundedRect(r, kRadius);
            // A hard shadow two points down makes the tile read as a key cap.
            kit::shadow(p, shape, on ? Theme::accentPress() : kit::black(0.1), 0, 0, kShadowDrop);
            kit::fill(p, shape, on ? Theme::accent() : QColor(Qt::white));
            // Only tiles that are off get the hairline; the chosen one stands out by its accent
            // fill.
            if (!on)
                kit::strokeInside(p, r, kRadius, 0.5, kit::black(0.14));
            p.setFont(tileFont());
            p.setPen(on ? QColor(Qt::white) : Theme::text());
            p.drawText(r, Qt::AlignCenter, KeyChooser::glyph(kBases[i]));
        }
    }

private:
    KeyChooser* chooser_;
    ItemPress press_;
};

} // namespace

KeyChooser::Base KeyChooser::baseOf(TapKey key) {
    switch (key) {
    case TapKey::command:
    case TapKey::rightCommand:
        return Base::command;
    case TapKey::option:
    case TapKey::rightOption:
        return Base::option;
    case TapKey::control:
        return Base::control;
    case TapKey::shift:
        return Base::shift;
    }
    // Reached only by a value that matches none of the cases.
    return Base::command;
}

KeyChooser::Side KeyChooser::sideOf(TapKey key) {
    // Keys without a right-hand variant count as either.
    return key == TapKey::rightCommand || key == TapKey::rightOption ? Side::right : Side::either;
}

// Control and shift ignore the side, so it is lost on the way through them: from rightCommand, a
// click on control gives control, and a click on option then gives option, not rightOption.
TapKey KeyChooser::make(Base base, Side side) {
    const bool right = side == Side::right;
    switch (base) {
    case Base::command:
        return right ? TapKey::rightCommand : TapKey::command;
    case Base::option:
        return right ? TapKey::rightOption : TapKey::option;
    case Base::control:
        return TapKey::control;
    case Base::shift:
        return TapKey::shift;
    }
    return TapKey::command;
}

bool KeyChooser::hasSides(TapKey key) {
    const Base b = baseOf(key);
    return b == Base::command || b == Base::option;
}

QString KeyChooser::glyph(Base base) {
    switch (base) {
    case Base::command:
        return keynames::modifier(keycodes::command);
    case Base::option:
        return keynames::modifier(keycodes::option);
    case Base::control:
        return keynames::modifier(keycodes::control);
    case Base::shift:
        return keynames::modifier(keycodes::shift);
    }
    return {};
}

QList<QRectF> KeyChooser::tileRects() {
    QList<QRectF> rects;
    qreal x = 0;
    for (Base b : kBases) {
        // A glyph 15 wide needs 23 and gets the minimum of 30; a word 40 wide gets 48, and the
        // next tile then starts 54 further on.
        const qreal w = std::max(kTile, kit::textWidth(tileFont(), glyph(b)) + 2 * kTextPad);
        rects << QRectF(x, 0, w, kTile);
        x += w + kTileGap;
    }
    return rects;
}

KeyChooser::KeyChooser(Binding<TapKey> key, QWidget* parent) : QWidget(parent), key_(std::move(key)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // 6 of spacing plus the 2 kept for the shadow leave 8 between the tiles and the selector.
    stack->setSpacing(8 - int(kShadowDrop)); // the tile row keeps room for its shadow
    tiles_ = new TileRow(this);
    // The selector reads the side from the key and writes the pair back.
    Binding<Side> side{[this] { return sideOf(key_()); }, [this](const Side& s) { chooseSide(s); }};
    // Its binding calls back into this chooser, so the selector keeps no side that could drift
    // from the key.
    sides_ = new SWSegmented<Side>(
        {{Side::either, QStringLiteral("Either")}, {Side::right, QStringLiteral("Right")}}, side, false,
        false, this);
    stack->addWidget(tiles_, 0, Qt::AlignLeft);
    stack->addWidget(sides_, 0, Qt::AlignLeft);
    stack->addStretch(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

void KeyChooser::clickTile(Base base) {
    // The side is taken from the old key before the write replaces it.
    key_.write(make(base, sideOf(key_())));
    refresh();
}

void KeyChooser::chooseSide(Side side) {
    key_.write(make(baseOf(key_()), side));
    refresh();
}

bool KeyChooser::sideSelectorShown() const {
    // isHidden() reports the selector's own flag, so the answer holds even while the chooser is
    // not on screen.
    return !sides_->isHidden();
}

void KeyChooser::refresh() {
    // Hiding removes the selector from the layout, which changes the size hint; hence
    // updateGeometry() below.
    sides_->setHidden(!hasSides(key_()));
    tiles_->update();
    // A tile click can change the side too, so the selector is redrawn as well.
    sides_->update();
    updateGeometry();
}
