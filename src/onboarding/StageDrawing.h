#pragma once
// Shared by the two halves of the stage painter (StagePainter.cpp: page, keys, pill, pointer
// and highlight; StageScenes.cpp: comment card, review panel and toast). Not for other users.
#include "onboarding/StagePainter.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace stage::drawing {

// Text on one line, vertically centred in `row` from its left edge.
void text(QPainter& p, const QRectF& row, const QFont& font, const QColor& colour, const QString& text,
          Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);

// A floating surface of the stage: shadow, fill and the thin dark edge drawn inside it.
struct Surface {
    double radius; // a capsule when negative
    QColor fill;
    QColor shadow;
    double blur, dy;
    double edge; // width of the inner border; none at 0
    QColor edgeColour;
};
void surface(QPainter& p, const QRectF& rect, const Surface& s);

// Scales the painter by `scale` about `centre`.
void scaleAbout(QPainter& p, const QPointF& centre, double scale);

// Sizes of the scenes drawn in StageScenes.cpp.
QSizeF cardSize();
double toastWidth();
void paintCard(QPainter& p, const Frame& f, const QRectF& rect);
void paintPanel(QPainter& p, const Frame& f, const QRectF& rect);
void paintToast(QPainter& p, const QRectF& rect);

} // namespace stage::drawing
