#pragma once
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <optional>

class QPainter;

// The program's icons, drawn in code in a 1024-unit icon space with y pointing down.
namespace AppIcon {

// The tray glyph: 18 x 18 points, black art on transparent with "!?" cut out, so the
// tray can tint it like text. `scale` is the device pixel ratio to render at.
QImage menuBar(double scale = 2.0);

// The full-colour icon as a px x px bitmap; none when px is not positive.
std::optional<QImage> image(int px);

// Writes the ten PNG files of an icon set into `folder` (created with its parents).
// Throws SystemError when the folder cannot be made, Sender::Failure for a file.
void writeIconset(const QString& folder);

// The art's parts.
QPainterPath bubble();
struct Marks {
    QString text;
    double size;
};
Marks marks(double size);
// Draws the marks sheared like italics with their middle on `centre`.
void slanted(QPainter& painter, const Marks& marks, const QColor& colour, QPointF centre);

} // namespace AppIcon
