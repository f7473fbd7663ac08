/*
 * Shows a single line whose size hint is the text's width and height rounded up to whole points;
 * the text is kept whole, and any cut is worked out while painting from the width the widget then
 * has.
 */
#include "controls/LineText.h"

#include "controls/Paint.h"

#include <QFontMetricsF>
#include <QPainter>

LineText::LineText(const QString& text, QFont font, QColor colour, QWidget* parent)
    : QWidget(parent), text_(text), font_(std::move(font)), colour_(std::move(colour)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LineText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void LineText::setColour(const QColor& colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

void LineText::setCompressible(bool on) {
    compressible_ = on;
    // A layout holds a Fixed widget at its size hint; Preferred lets it go down to
    // minimumSizeHint, whose width is then 0.
    setSizePolicy(on ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

QSize LineText::sizeHint() const {
    return QSize(int(kit::textWidth(font_, text_)), int(kit::lineHeight(font_)));
}

QSize LineText::minimumSizeHint() const {
    return compressible_ ? QSize(0, sizeHint().height()) : sizeHint();
}

void LineText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(colour_);
    // Half a point of slack absorbs rounding: at width 40, an advance of 40.3 is left whole and
    // 40.6 is cut.
    const QString shown =
        kit::advance(font_, text_) <= width() + 0.5 ? text_ : kit::elided(font_, text_, width());
    kit::drawText(p, QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
