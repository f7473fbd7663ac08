#pragma once
#include "onboarding/StageTimeline.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

// Draws one frame of the demonstration stage in stage points: origin at the stage's top left
// corner, 384 × 236, y down. The stage is a picture: fixed sample content, no input.
namespace stage {

// The keys the stage shows, as the texts of their caps.
struct Keys {
    QString hold;               // the key held to point
    std::optional<QString> tap; // the double-tapped key; absent when sessions start by shortcut
};

// The sample page's address in the browser bar.
QString address();

// Where the layers that size or move themselves stand at one frame, before any scaling:
// the pill at its drop, the card at its sink, the panel at its slide, the toast at its rise.
struct Layout {
    QRectF pill;
    QRectF firstCap, secondCap; // at rest (a pressed cap sinks one point); empty without a tap key
    QRectF holdBadge;
    QRectF pointer; // the pointer glyph's box
    QRectF highlight;
    QRectF card;
    QRectF panel;
    QRectF toast;

    double pillScale = 1;    // about the pill's centre
    double pointerScale = 1; // about the pointer's top left corner
    double cardScale = 1;    // about the point 30 % across the card's top edge
};
Layout layout(const Frame& frame, const Keys& keys);

// The stage: every layer of `frame`, clipped to the stage's rounded corners, with its border.
void paint(QPainter& painter, const Frame& frame, const Keys& keys);
// The stage's soft shadow, for whoever hosts it: drawn below the stage's rectangle `stage`.
void paintShadow(QPainter& painter, const QRectF& stage);
// Room the shadow needs around the stage: left/right, top, bottom.
inline constexpr double shadowSide = 7, shadowTop = 3, shadowBottom = 11;

// One still frame at `t` as an image with the shadow's room around the stage, on `backdrop`.
QImage still(double t, const Keys& keys, double devicePixelRatio, const QColor& backdrop);

} // namespace stage
