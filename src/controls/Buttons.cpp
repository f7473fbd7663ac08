#include "controls/Buttons.h"

#include "controls/Paint.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <cmath>
#include <mutex>

namespace {

// The switch shows as one element: a button whose value is "On" or "Off".
class SwitchAccessible : public QAccessibleWidget {
public:
    explicit SwitchAccessible(SWSwitch* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return static_cast<SWSwitch*>(widget())->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction())
            static_cast<SWSwitch*>(widget())->click();
    }
};

QAccessibleInterface* switchFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("SWSwitch") && object && object->isWidgetType())
        return new SwitchAccessible(static_cast<SWSwitch*>(object));
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------

SWSwitch::SWSwitch(Binding<bool> isOn, SWSwitchStyle style, QWidget* parent)
    : QAbstractButton(parent), isOn_(std::move(isOn)), style_(style), slide_(this) {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(switchFactory); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { flip(); });
}

QSize SWSwitch::sizeHint() const {
    const auto m = style_.metrics();
    // One point of room on every side for the knob's shadow.
    return QSize(int(m.width) + 2, int(m.height) + 2);
}

QRectF SWSwitch::trackRect() const {
    const auto m = style_.metrics();
    return QRectF((width() - m.width) / 2, (height() - m.height) / 2, m.width, m.height);
}

qreal SWSwitch::onFraction() const {
    const qreal target = isOn() ? 1 : 0;
    if (!slide_.running())
        return target;
    const qreal from = slideTo_ ? 0 : 1;
    const qreal to = slideTo_ ? 1 : 0;
    return from + (to - from) * slide_.progress();
}

QRectF SWSwitch::knobRect() const {
    const auto m = style_.metrics();
    const QRectF track = trackRect();
    const qreal travel = m.width - m.knob - 2 * SWSwitchStyle::knobInset;
    const qreal x = track.left() + SWSwitchStyle::knobInset + travel * onFraction();
    return QRectF(x, track.top() + (m.height - m.knob) / 2, m.knob, m.knob);
}

bool SWSwitch::hitButton(const QPoint& pos) const {
    return kit::capsule(trackRect()).contains(QPointF(pos));
}

void SWSwitch::flip() {
    const bool was = isOn();
    isOn_.write(!was);
    const bool now = isOn();
    if (now != was) {
        slideTo_ = now;
        slide_.start(SWSwitchStyle::animation, Tween::Curve::easeOut);
    }
    update();
}

void SWSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    const qreal t = onFraction();
    const QRectF track = trackRect();
    kit::fill(p, kit::capsule(track), kit::mix(Theme::track(), Theme::accent(), t));
    kit::strokeInsideCapsule(p, track, 0.5, kit::black(0.06 * (1 - t)));
    QPainterPath knob;
    knob.addEllipse(knobRect());
    kit::shadow(p, knob, Theme::withOpacity(Theme::shadow(), 0.25), 1, 0, 1);
    kit::fill(p, knob, Qt::white);
}

// ---------------------------------------------------------------------------------------

QFont SWButtonStyle::font() const {
    return Theme::font(fontSize(), kind == Kind::primary ? QFont::DemiBold : QFont::Medium);
}

QColor SWButtonStyle::labelColor() const {
    switch (kind) {
    case Kind::primary:
        return Qt::white;
    case Kind::plain:
        return Theme::text2();
    default:
        return Theme::text();
    }
}

QColor SWButtonStyle::fill(bool pressed) const {
    switch (kind) {
    case Kind::bordered:
        return pressed ? Theme::hover() : QColor(Qt::white);
    case Kind::soft:
        return pressed ? Theme::border() : Theme::field();
    case Kind::primary:
        return pressed ? Theme::accentPress() : Theme::accent();
    case Kind::plain:
        return Qt::transparent;
    }
    return Qt::transparent;
}

SWButton::SWButton(const QString& title, SWButtonStyle style, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

void SWButton::setSymbol(const QString& symbol, qreal size, const QColor& color) {
    symbol_ = symbol;
    symbolSize_ = size;
    symbolColor_ = color;
    updateGeometry();
    update();
}

QSizeF SWButton::bodySize() const {
    const qreal label =
        symbol_.isEmpty() ? kit::textWidth(style_.font(), text()) : Symbols::boxSide(symbolSize_);
    return QSizeF(label + 2 * style_.padding(), style_.height());
}

QRectF SWButton::bodyRect() const {
    const QSizeF s = bodySize();
    return QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

QSize SWButton::sizeHint() const {
    const QSizeF s = bodySize();
    return QSize(int(std::ceil(s.width() + 2 * bleedX)), int(std::ceil(s.height() + 2 * bleedY)));
}

bool SWButton::hitButton(const QPoint& pos) const {
    return kit::roundedRect(bodyRect(), style_.radius()).contains(QPointF(pos));
}

void SWButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF body = bodyRect();
    const qreal r = style_.radius();
    const QPainterPath shape = kit::roundedRect(body, r);
    const bool pressed = isDown();
    using Kind = SWButtonStyle::Kind;
    if (style_.kind == Kind::bordered)
        kit::shadow(p, shape, Theme::withOpacity(Theme::shadow(), 0.1), 0.75, 0, 1);
    else if (style_.kind == Kind::primary)
        kit::shadow(p, shape, Theme::withOpacity(Theme::accentPress(), 0.3), 1, 0, 1);
    kit::fill(p, shape, style_.fill(pressed));
    if (style_.kind == Kind::bordered)
        kit::strokeInside(p, body, r, 0.5, kit::black(0.14));
    if (!symbol_.isEmpty()) {
        Symbols::paint(p, symbol_, body, symbolSize_, symbolColor_, QFont::Medium);
        return;
    }
    p.setFont(style_.font());
    p.setPen(style_.labelColor());
    p.drawText(body, Qt::AlignCenter, text());
}
