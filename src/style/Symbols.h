#pragma once
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// System symbols by name ("trash", "checkmark", "doc.on.doc", ...), drawn in one colour at the
// size of the text they stand beside. Most come from the Adwaita symbolic icons and are tinted;
// the few Adwaita has no good likeness for are small paths drawn here.
//
// A symbol at font size s takes a square of side `boxSide(s)`; its look is centred in whatever
// rectangle it is painted into. An unknown name, or an icon file that cannot be found, paints
// nothing and takes no room.
namespace Symbols {

// Every symbol name the program uses.
QStringList known();
bool isKnown(const QString& symbol);
// The Adwaita icon a symbol maps to ("user-trash-symbolic"); empty for the drawn ones.
QString iconName(const QString& symbol);
// True for the symbols drawn as paths here.
bool isDrawn(const QString& symbol);
// The SVG file of the mapped icon in the installed Adwaita theme, empty when none is found.
QString iconFile(const QString& symbol);

// The side of the square a symbol takes beside text of `pointSize`.
qreal boxSide(qreal pointSize);
// That square, or an empty size when the symbol cannot be drawn.
QSizeF size(const QString& symbol, qreal pointSize);

// The drawn symbol's outline, as fill geometry in a 16 × 16 box; empty for icon-backed symbols.
// `weight` thickens the strokes as a heavier font would.
QPainterPath drawnPath(const QString& symbol, QFont::Weight weight = QFont::Normal);

// Paints the symbol centred in `rect` at `pointSize` in `colour`. Returns false when nothing could
// be drawn (unknown name, icon file missing).
bool paint(QPainter& painter, const QString& symbol, const QRectF& rect, qreal pointSize,
           const QColor& colour, QFont::Weight weight = QFont::Normal);
// The symbol as an image of `boxSide(pointSize)` points at `devicePixelRatio`; null when it
// cannot be drawn.
QImage image(const QString& symbol, qreal pointSize, const QColor& colour, qreal devicePixelRatio = 1.0,
             QFont::Weight weight = QFont::Normal);
QIcon icon(const QString& symbol, qreal pointSize, const QColor& colour,
           QFont::Weight weight = QFont::Normal);

} // namespace Symbols
