#pragma once
#include "controls/Paint.h"
#include "style/Theme.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

// The text helpers the new-thread row and the project picker draw with.
namespace picktext {

inline QFont ui(qreal size, QFont::Weight weight = QFont::Normal) {
    return Theme::font(size, weight);
}

inline qreal lineHeight(qreal size, QFont::Weight weight = QFont::Normal) {
    return kit::lineHeight(ui(size, weight));
}

// The heading of a list: small capitals-like caption with a little tracking.
inline QFont headingFont() {
    QFont f = ui(10, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return f;
}

// One line of text at `baseline`, cut at the end to `width`.
inline void drawElided(QPainter& p, const QFont& f, const QColor& colour, qreal x, qreal baseline,
                       qreal width, const QString& text, Qt::TextElideMode mode = Qt::ElideRight) {
    if (width <= 0)
        return;
    const QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(QPointF(x, baseline), fm.elidedText(text, mode, width));
}

// The baseline that centres one line of `f` in a band from `top` of `height`.
inline qreal centredBaseline(const QFont& f, qreal top, qreal height) {
    const QFontMetricsF fm(f);
    return top + (height - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
}

} // namespace picktext
