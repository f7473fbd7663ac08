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
    if (text == text_)
        return;
    text_ = text;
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
    const QFontMetricsF fm(capFont());
    return QSizeF(fm.horizontalAdvance(text) + 2 * kPadX, fm.height() + 2 * kPadY);
}

void KeyCap::paint(QPainter& painter, const QRectF& rect, const QString& text) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    kit::fill(painter, kit::roundedRect(rect, kRadius), Theme::field());
    kit::strokeInside(painter, rect, kRadius, kBorderWidth, Theme::border());
    painter.setFont(capFont());
    painter.setPen(textColour());
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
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
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, label(number));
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

QFont ButtonLook::font() const {
    return Theme::font(fontSize, weight);
}

ButtonLook PillButtonStyle::look(bool pressed) const {
    ButtonLook l;
    l.fontSize = 12;
    l.weight = prominent ? QFont::DemiBold : QFont::Normal;
    l.label = prominent ? QColor(Qt::white) : Theme::text();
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
    : QAbstractButton(parent), style_(style) {
    setText(text);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void StyledButton::setButtonStyle(Style style) {
    style_ = style;
    updateGeometry();
    update();
}

ButtonLook StyledButton::look() const {
    const bool pressed = isDown();
    return std::visit([pressed](const auto& s) { return s.look(pressed); }, style_);
}

void StyledButton::setSymbol(const QString& symbol) {
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

void StyledButton::setLabelFont(std::optional<QFont> font) {
    labelFont_ = std::move(font);
    updateGeometry();
    update();
}

QFont StyledButton::labelFont() const {
    return labelFont_ ? *labelFont_ : look().font();
}

void StyledButton::setCustomLabel(std::optional<CustomLabel> label) {
    custom_ = std::move(label);
    updateGeometry();
    update();
}

void StyledButton::setOpacity(qreal opacity) {
    opacity = qBound(0.0, opacity, 1.0);
    if (qFuzzyCompare(opacity, opacity_))
        return;
    opacity_ = opacity;
    update();
    Q_EMIT opacityChanged();
}

QSizeF StyledButton::labelSize() const {
    if (custom_ && custom_->size)
        return custom_->size();
    const QFont f = labelFont();
    const QFontMetricsF fm(f);
    const qreal pointSize = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF();
    const QSizeF sym = symbol_.isEmpty() ? QSizeF(0, 0) : Symbols::size(symbol_, pointSize);
    const QString t = text();
    qreal w = sym.width();
    qreal h = sym.height();
    if (!t.isEmpty()) {
        w += fm.horizontalAdvance(t) + (sym.isEmpty() ? 0 : kSymbolSpacing);
        h = std::max(h, fm.height());
    }
    return QSizeF(w, h);
}

QSizeF StyledButton::buttonSize(const QSizeF& label, const ButtonLook& look) {
    const QMarginsF& m = look.padding;
    return QSizeF(label.width() + m.left() + m.right(), label.height() + m.top() + m.bottom());
}

QPainterPath StyledButton::shape(const QSizeF& size, const ButtonLook& look) {
    const QRectF r(QPointF(0, 0), size);
    return look.shape == ButtonLook::Shape::Capsule ? kit::capsule(r) : kit::roundedRect(r, look.radius);
}

QSize StyledButton::sizeHint() const {
    return ceilSize(buttonSize(labelSize(), look()));
}

QSize StyledButton::minimumSizeHint() const {
    const ButtonLook l = look();
    if (!l.shrinks)
        return sizeHint();
    // A capsule may give up label width (the text is then cut with an ellipsis), never height.
    return ceilSize(buttonSize(QSizeF(0, labelSize().height()), l));
}

bool StyledButton::hitButton(const QPoint& pos) const {
    return shape(size(), look()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void StyledButton::paintEvent(QPaintEvent*) {
    const ButtonLook l = look();
    QPainter p(this);
    p.setOpacity(opacity_ * l.opacity);
    p.setRenderHint(QPainter::Antialiasing);
    kit::fill(p, shape(size(), l), l.fill);
    const QRectF inner = QRectF(rect()).marginsRemoved(l.padding);
    paintLabel(p, inner, l);
}

void StyledButton::paintLabel(QPainter& painter, const QRectF& rect, const ButtonLook& look) const {
    if (custom_) {
        if (custom_->paint) {
            painter.save();
            custom_->paint(painter, rect, look);
            painter.restore();
        }
        return;
    }
    const QFont f = labelFont();
    const QFontMetricsF fm(f);
    const qreal pointSize = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF();
    const QSizeF ideal = labelSize();
    // The label is centred; when squeezed it starts at the left and the text is cut.
    const qreal width = std::min(ideal.width(), rect.width());
    qreal x = rect.left() + (rect.width() - width) / 2;
    if (!symbol_.isEmpty()) {
        const QSizeF sym = Symbols::size(symbol_, pointSize);
        if (!sym.isEmpty()) {
            Symbols::paint(painter, symbol_, QRectF(QPointF(x, rect.center().y() - sym.height() / 2), sym),
                           pointSize, look.label, QFont::Weight(f.weight()));
            x += sym.width() + (text().isEmpty() ? 0 : kSymbolSpacing);
        }
    }
    if (text().isEmpty())
        return;
    const qreal textWidth = std::max<qreal>(0, rect.left() + (rect.width() + width) / 2 - x);
    const QString shown = fm.elidedText(text(), Qt::ElideRight, textWidth + 0.5);
    painter.setFont(f);
    painter.setPen(look.label);
    painter.drawText(QRectF(x, rect.top(), textWidth + 1, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
