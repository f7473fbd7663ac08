/*
 * Measures and paints key caps and number badges, and describes the looks of the pill and panel
 * buttons. For caps and badges, static functions do the measuring and drawing from their arguments
 * alone, so other views can draw them without a widget; the widgets add stored values, size hints
 * and change signals. Setters store the value before signalling, and do nothing when it is
 * unchanged. The styled button draws nothing here: it only passes on the look of whichever style
 * it holds.
 */
#include "controls/CapsBadgesButtons.h"

#include "controls/Paint.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace {

QSize ceilSize(const QSizeF& s) {
    return QSize(qCeil(s.width() - 1e-6), qCeil(s.height() - 1e-6));
}

} // namespace

// ---- KeyCap ----

KeyCap::KeyCap(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void KeyCap::setText(const QString& text) {
    // Without this test, a slot that sets the same text back would set off the signal again
    // without end.
    if (text == text_)
        return;
    text_ = text;
    // The size hint depends on the text, so the layout has to ask again; a repaint alone would
    // keep the old width.
    updateGeometry();
    update();
    Q_EMIT textChanged();
}

QFont KeyCap::capFont() {
    return Theme::font(kFontSize, QFont::DemiBold);
}

QColor KeyCap::textColour() {
    return Theme::withOpacity(Theme::text(), 0.85);
}

QSizeF KeyCap::capSize(const QString& text) {
    const QFont font = capFont();
    return QSizeF(kit::advance(font, text) + 2 * kPadX, QFontMetricsF(font).height() + 2 * kPadY);
}

void KeyCap::paint(QPainter& painter, const QRectF& rect, const QString& text) {
    // The painter may belong to another view, so its font, pen and hints are put back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    kit::fill(painter, kit::roundedRect(rect, kRadius), Theme::field());
    kit::strokeInside(painter, rect, kRadius, kBorderWidth, Theme::border());
    painter.setFont(capFont());
    painter.setPen(textColour());
    kit::drawText(painter, rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

QSize KeyCap::sizeHint() const {
    return ceilSize(capSize(text_));
}

void KeyCap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Laid out wider than its ideal size, the cap still hugs its text.
    const QSizeF ideal = capSize(text_);
    const QRectF r(QPointF((width() - ideal.width()) / 2, (height() - ideal.height()) / 2), ideal);
    paint(p, r, text_);
}

// ---- NumberBadge ----

NumberBadge::NumberBadge(qint64 number, qreal size, QWidget* parent)
    : QWidget(parent), number_(number), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void NumberBadge::setNumber(qint64 number) {
    if (number == number_)
        return;
    number_ = number;
    // No layout update is needed, because the size hint depends on the diameter and not on the
    // number.
    update();
    Q_EMIT numberChanged();
}

void NumberBadge::setDiameter(qreal size) {
    if (size == size_)
        return;
    size_ = size;
    updateGeometry();
    update();
    Q_EMIT diameterChanged();
}

QFont NumberBadge::badgeFont(qreal size) {
    return Theme::font(fontSize(size), QFont::Bold);
}

void NumberBadge::paint(QPainter& painter, const QRectF& rect, qint64 number) {
    // The shorter side sets the diameter: in a 40 by 18 rectangle the circle is 18 across,
    // centred, with type of size 0.55 × 18 = 9.9.
    const qreal size = std::min(rect.width(), rect.height());
    const QRectF circle(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::accent());
    painter.drawEllipse(circle);
    painter.setFont(badgeFont(size));
    painter.setPen(Qt::white);
    // Centred on the circle; a long number runs past its edges rather than shrinking.
    const QRectF textRect = circle.adjusted(-4 * size, 0, 4 * size, 0);
    kit::drawText(painter, textRect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, label(number));
    painter.restore();
}

QSize NumberBadge::sizeHint() const {
    return ceilSize(QSizeF(size_, size_));
}

void NumberBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    paint(p, r, number_);
}

// ---- Button looks ----

ButtonLook PillButtonStyle::look(bool pressed) const {
    ButtonLook l;
    l.fontSize = 12;
    l.weight = prominent ? QFont::DemiBold : QFont::Normal;
    l.label = prominent ? QColor(Qt::white) : Theme::text();
    // A prominent pill keeps its accent fill when pressed and shows the press only through opacity
    // and shrinking.
    if (prominent)
        l.fill = Theme::accent();
    else
        l.fill = pressed ? Theme::field() : QColor(Qt::transparent);
    l.padding = QMarginsF(12, 6, 12, 6);
    l.shape = ButtonLook::Shape::Capsule;
    l.opacity = pressed ? 0.85 : 1;
    l.shrinks = true;
    return l;
}

ButtonLook SoftButtonStyle::look(bool pressed) const {
    ButtonLook l;
    l.fontSize = 12;
    l.weight = prominent ? QFont::DemiBold : QFont::Medium;
    l.label = prominent ? QColor(Qt::white) : Theme::text();
    // The fill ignores the pressed state, so the lower opacity below is the only sign of a press.
    l.fill = prominent ? Theme::accent() : Theme::field();
    l.padding = QMarginsF(11, 6, 11, 6);
    l.shape = ButtonLook::Shape::RoundedRect;
    l.radius = 8;
    l.opacity = pressed ? 0.8 : 1;
    l.shrinks = false;
    return l;
}

// ---- StyledButton ----

StyledButton::StyledButton(Style style, const QString& text, QWidget* parent)
    : KitButton(text, Qt::NoFocus, parent), style_(style) {
    setAttribute(Qt::WA_TranslucentBackground);
}

ButtonLook StyledButton::lookFor(State state) const {
    // The same call serves each style in the variant, so a style added to it needs a look(bool)
    // that returns a ButtonLook, or this does not compile.
    return std::visit([state](const auto& s) { return s.look(state.pressed); }, style_);
}
