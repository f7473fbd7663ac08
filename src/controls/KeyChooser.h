#pragma once
#include "controls/Binding.h"
#include "controls/Segmented.h"
#include "core/Settings.h"

#include <QWidget>

// Picks the double-tap key: a row of four key tiles (Super, Alt, Ctrl, Shift; X11 cannot see
// fn) and, for the keys that exist on both sides of the keyboard, a choice between either
// side and the right one.
class KeyChooser : public QWidget {
    Q_OBJECT
public:
    enum class Base { command, option, control, shift };
    enum class Side { either, right };

    // The split of a key into base and side, and back.
    static Base baseOf(TapKey key);
    static Side sideOf(TapKey key);
    static TapKey make(Base base, Side side);
    // Super and Alt have sides; the others are always themselves.
    static bool hasSides(TapKey key);
    static QString glyph(Base base);

    explicit KeyChooser(Binding<TapKey> key, QWidget* parent = nullptr);

    TapKey key() const { return key_(); }
    // A tile's click: the base changes, the side is kept.
    void clickTile(Base base);
    // A choice in the side selector.
    void chooseSide(Side side);
    bool sideSelectorShown() const;
    // Shows the key the binding holds now (after a change made elsewhere).
    void refresh();

    // Tile rectangles within the tile row, left to right, in Base order.
    static QList<QRectF> tileRects();
    QWidget* tileRow() const { return tiles_; }
    SWSegmented<Side>* sideSelector() const { return sides_; }

private:
    Binding<TapKey> key_;
    QWidget* tiles_;
    SWSegmented<Side>* sides_;
};
