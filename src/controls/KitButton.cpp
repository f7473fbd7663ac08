/*
 * Measures, draws and hit-tests a button from a ButtonLook, and describes it to assistive
 * technology. No look is stored: sizing, painting and hit-testing each ask the subclass again for
 * the present pressed and hovering state. The label's ideal size gives the plate's size, which
 * grows by the bleed into the size hint; painting and hit-testing go back from the button's
 * rectangle to the plate. A hover change only repaints, so a look that needs another size reaches
 * the layout through lookChanged.
 */
#include "controls/KitButton.h"

#include "controls/Buttons.h"
#include "controls/Paint.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <mutex>

namespace {

// The small allowance keeps floating-point noise from costing a whole point: 24.0000001 becomes
// 24, while 24.2 becomes 25.
QSize ceilSize(const QSizeF& s) {
    return QSize(qCeil(s.width() - 1e-6), qCeil(s.height() - 1e-6));
}

// Every button of the kit, the switch among them, shows as one element with the button role:
// named by its text or, with none, by its help text; a switch carries "On" or "Off" as its value.
class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::Button) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            if (!widget()->accessibleName().isEmpty())
                return widget()->accessibleName();
            return button()->text().isEmpty() ? widget()->toolTip() : button()->text();
        case QAccessible::Description:
            // A help text that already names the button is not said twice.
            if (widget()->accessibleName().isEmpty() && button()->text().isEmpty())
                return widget()->accessibleDescription();
            // The base class falls back to the tooltip when there is no description, which is
            // welcome here because the name came from elsewhere.
            return QAccessibleWidget::text(t);
        case QAccessible::Value:
            if (auto* sw = qobject_cast<SWSwitch*>(widget()))
                return sw->accessibleValue();
            return {};
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isDown())
            s.pressed = true;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction()}; }
    // click() does nothing on a disabled button; other action names are ignored.
    void doAction(const QString& name) override {
        if (name == pressAction())
            button()->click();
    }
};

QAccessibleInterface* buttonFactory(const QString&, QObject* object) {
    if (auto* b = qobject_cast<KitButton*>(object))
        return new ButtonAccessible(b);
    if (auto* sw = qobject_cast<SWSwitch*>(object))
        return new ButtonAccessible(sw);
    // Null lets Qt go on to its other factories.
    return nullptr;
}

} // namespace

// Runs from the KitButton constructor, so the factory is in place before anything can ask about
// that button.
void kit::installButtonAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(buttonFactory); });
}

QFont ButtonLook::font() const {
    return Theme::font(fontSize, weight);
}

KitButton::KitButton(const QString& text, Qt::FocusPolicy focus, QWidget* parent) : QAbstractButton(parent) {
    kit::installButtonAccessibility();
    setText(text);
    setFocusPolicy(focus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// updateGeometry makes the layout ask for the size hint again; update alone would paint the new
// look in the old space.
void KitButton::lookChanged() {
    updateGeometry();
    update();
}

void KitButton::setSymbol(const QString& symbol) {
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    lookChanged();
}

void KitButton::setLabelFont(std::optional<QFont> font) {
    labelFont_ = std::move(font);
    lookChanged();
}

QFont KitButton::labelFont() const {
    return labelFont_ ? *labelFont_ : look().font();
}

void KitButton::setCustomLabel(std::optional<CustomLabel> label) {
    custom_ = std::move(label);
    lookChanged();
}

// Clamped before the comparison, so 1.5 at full opacity changes and emits nothing. The size does
// not depend on opacity, hence no new layout.
void KitButton::setOpacity(qreal opacity) {
    opacity = qBound(0.0, opacity, 1.0);
    if (qFuzzyCompare(opacity, opacity_))
        return;
    opacity_ = opacity;
    update();
    Q_EMIT opacityChanged();
}

qreal KitButton::symbolSize(const ButtonLook& look) const {
    if (look.symbolSize > 0)
        return look.symbolSize;
    // A font set in points reports a pixel size of -1, so its point size is used.
    const QFont f = labelFont();
    return f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF();
}

// A custom label without a size function is measured as symbol and text. A symbol 14 wide before
// text 30 wide gives 14 + 4 + 30 = 48. The spacing counts only when both are there; paintLabel
// places them by the same sums, so change the two together.
QSizeF KitButton::labelSize() const {
    if (custom_ && custom_->size)
        return custom_->size();
    const ButtonLook l = look();
    const QFont f = labelFont();
    const QFontMetricsF fm(f);
    const QSizeF sym = symbol_.isEmpty() ? QSizeF(0, 0) : Symbols::size(symbol_, symbolSize(l));
    const QString t = text();
    qreal w = sym.width();
    qreal h = sym.height();
    if (!t.isEmpty()) {
        w += (l.wholePoints ? kit::textWidth(f, t) : kit::advance(f, t)) +
             (sym.isEmpty() ? 0 : kSymbolSpacing);
        h = std::max(h, fm.height());
    }
    return QSizeF(w, h);
}

// A fixed height replaces the label's height and the vertical padding. A 40 × 15 label with
// padding 10 at the sides and 4 above and below gives 60 × 23, or 60 × 24 when the look's height
// is 24.
QSizeF KitButton::buttonSize(const QSizeF& label, const ButtonLook& look) {
    const QMarginsF& m = look.padding;
    const qreal h = look.height > 0 ? look.height : label.height() + m.top() + m.bottom();
    return QSizeF(label.width() + m.left() + m.right(), h);
}

QPainterPath KitButton::shape(const QSizeF& size, const ButtonLook& look) {
    const QRectF r(QPointF(0, 0), size);
    return look.shape == ButtonLook::Shape::Capsule ? kit::capsule(r) : kit::roundedRect(r, look.radius);
}

QRectF KitButton::plateRect() const {
    return plateRect(look());
}

// Without keepsSize the plate stretches with the button. With it, a plate 60 wide in a button 100
// wide starts at 20.
QRectF KitButton::plateRect(const ButtonLook& look) const {
    if (!look.keepsSize)
        return QRectF(rect()).marginsRemoved(look.bleed);
    const QSizeF s = buttonSize(labelSize(), look);
    return QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

QSize KitButton::sizeHint() const {
    const ButtonLook l = look();
    return ceilSize(buttonSize(labelSize(), l).grownBy(l.bleed));
}

QSize KitButton::minimumSizeHint() const {
    const ButtonLook l = look();
    if (!l.shrinks)
        return sizeHint();
    // A capsule may give up label width (the text is then cut with an ellipsis), never height.
    return ceilSize(buttonSize(QSizeF(0, labelSize().height()), l).grownBy(l.bleed));
}

// Tests the pixel's centre against the same path that is painted, so the bleed and the cut-off
// corners take no clicks. In a 40 × 20 capsule, pixel (0, 0) lies about 13.4 from the end's centre
// (10, 10), beyond the radius of 10.
bool KitButton::hitButton(const QPoint& pos) const {
    const ButtonLook l = look();
    const QRectF plate = plateRect(l);
    return shape(plate.size(), l).translated(plate.topLeft()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void KitButton::setHovering(bool on) {
    if (on == hovering_)
        return;
    hovering_ = on;
    update();
}

void KitButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void KitButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void KitButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    // Reset here so that the button does not come back looking hovered; being hidden, it needs no
    // repaint.
    hovering_ = false;
}

void KitButton::paintEvent(QPaintEvent*) {
    const ButtonLook l = look();
    // The two opacities multiply: 0.5 and 0.5 give 0.25. At zero only the painting stops;
    // hitButton does not look at opacity.
    const qreal opacity = opacity_ * l.opacity;
    if (opacity <= 0)
        return;
    QPainter p(this);
    p.setOpacity(opacity);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = plateRect(l);
    const QPainterPath path = shape(plate.size(), l).translated(plate.topLeft());
    if (l.shadow.alpha() > 0)
        kit::shadow(p, path, l.shadow, l.shadowBlur, 0, l.shadowDown);
    kit::fill(p, path, l.fill);
    if (l.border.alpha() > 0 && l.borderWidth > 0) {
        if (l.shape == ButtonLook::Shape::Capsule)
            kit::strokeInsideCapsule(p, plate, l.borderWidth, l.border);
        else
            kit::strokeInside(p, plate, l.radius, l.borderWidth, l.border);
    }
    paintLabel(p, plate.marginsRemoved(l.padding), l);
}

void KitButton::paintLabel(QPainter& painter, const QRectF& rect, const ButtonLook& look) const {
    // A custom label replaces symbol and text even when it has no paint function; then nothing is
    // drawn.
    if (custom_) {
        if (custom_->paint) {
            painter.save();
            custom_->paint(painter, rect, look);
            painter.restore();
        }
        return;
    }
    const QFont f = labelFont();
    const QSizeF ideal = labelSize();
    // The label is centred; when squeezed it starts at the left and the text is cut.
    const qreal width = std::min(ideal.width(), rect.width());
    // In a rectangle 100 wide, a label of 48 starts at 26; after a symbol of 14 and the spacing,
    // the text starts at 44. In one only 40 wide, the label starts at 0 and the text at 18.
    qreal x = rect.left() + (rect.width() - width) / 2;
    if (!symbol_.isEmpty()) {
        const qreal size = symbolSize(look);
        const QSizeF sym = Symbols::size(symbol_, size);
        if (!sym.isEmpty()) {
            Symbols::paint(painter, symbol_, QRectF(QPointF(x, rect.center().y() - sym.height() / 2), sym),
                           size, look.symbolColour.isValid() ? look.symbolColour : look.label,
                           look.symbolWeight.value_or(QFont::Weight(f.weight())));
            x += sym.width() + (text().isEmpty() ? 0 : kSymbolSpacing);
        }
    }
    if (text().isEmpty())
        return;
    // The room runs from x to the label's right edge: 74 - 44 = 30 in the wide case, 40 - 18 = 22
    // in the narrow one. It is held at zero for when the symbol alone takes more than the width.
    // The extra half point below keeps rounding from cutting text that fits.
    const qreal room = std::max<qreal>(0, rect.left() + (rect.width() + width) / 2 - x);
    const QString shown = kit::elided(f, text(), room + 0.5);
    // Text measured in whole points stands in the middle of its whole-point box.
    const qreal advance = kit::advance(f, shown);
    // With wholePoints, text of 30.2 has a room of 31 and moves right by 0.4. Cut text stays at
    // the left.
    if (shown == text() && advance < room)
        x += (room - advance) / 2;
    painter.setFont(f);
    painter.setPen(look.label);
    kit::drawText(painter, QRectF(x, rect.top(), room + 1, rect.height()),
                  Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
