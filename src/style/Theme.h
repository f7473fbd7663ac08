#pragma once
#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

// The one palette of the application and its fixed light look.
//
// Every colour is created on first use and kept for the life of the process (function-local
// statics, so two threads reading a colour for the first time still create it once). Views
// take their colours only from here, apart from white, black and transparent.
//
// Colours whose names end in NS are the ones the directly drawn surfaces use (overlay, comment
// text, annotated pictures, harness). They are separate values on purpose: `text2NS` is lighter
// than `text2`, and `shadowNS` is not `shadow`.
namespace Theme {

// An sRGB colour, alpha 1, from 8-bit components (kept as fractions of 255).
QColor rgb(int red, int green, int blue);

const QColor& accent();      // 240, 83, 45: primary buttons, selection, switch on, badges, error text
const QColor& accentSoft();  // 253, 234, 226: chosen destination chip, active shortcut field
const QColor& accentPress(); // 218, 68, 35: primary button while pressed, and its shadow tint
const QColor& panel();       // 255, 252, 248: status popover and panel-like surfaces
const QColor& window();      // 250, 246, 242: onboarding window
const QColor& card();        // 255, 253, 251: grouped settings cards
const QColor& hover();       // 247, 240, 234: rows under the pointer, bordered button pressed
const QColor& field();       // 244, 237, 231: key caps, soft buttons, command box
const QColor& border();      // 232, 223, 215: quiet borders, soft button pressed
const QColor& divider();     // 239, 232, 225: lines between rows
const QColor& track();       // 238, 230, 223: switch track when off
const QColor& text();        // 43, 36, 32
const QColor& text2();       // 122, 112, 105
const QColor& text3();       // 168, 157, 148: tertiary text and hints
const QColor& running();     // 52, 199, 89: marker of a running agent thread
const QColor& green();       // 46, 158, 79: success
const QColor& greenSoft();   // 227, 243, 231
const QColor& shadow();      // 69, 41, 20: shadow tint, used at low opacity

const QColor& accentNS(); // 240, 83, 45 (`accent` is made from this very value)
const QColor& textNS();   // 43, 36, 32
const QColor& text2NS();  // 143, 132, 123
const QColor& cardNS();   // 255, 253, 251
const QColor& shadowNS(); // fractions 0.27, 0.16, 0.08

// `colour` with its alpha multiplied by `opacity` (the opacity tints of the views).
QColor withOpacity(const QColor& colour, qreal opacity);

// The fixed light look: a standard light palette that windows get so the system's dark mode
// never reaches them. There is always one on this platform.
const QPalette& appearance();
// Gives `widget` (and so its children) the light look.
void applyAppearance(QWidget* widget);
// Gives a label (or any text widget) one text colour whatever palette its parent has; both
// roles, since a label inside a text view draws in the text role.
void setTextColour(QWidget* widget, const QColor& colour);

// The UI font (Inter, falling back to DejaVu Sans) at `size` points. Points are Qt logical
// pixels; Qt takes whole pixel sizes only, so a half point rounds to the nearest whole one.
QFont font(qreal size, QFont::Weight weight = QFont::Normal);
// The monospaced design of the same (DejaVu Sans Mono).
QFont monoFont(qreal size, QFont::Weight weight = QFont::Normal);

} // namespace Theme
