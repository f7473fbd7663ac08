/*
 * Draws the switch and supplies the text button's looks. The switch holds no value of its own: a
 * click writes through the binding, reads the result back and, if it changed, starts a slide that
 * painting follows through one on-fraction for both knob position and colours. The button works by
 * description instead: its style turns kind, size and pressed state into a look, to which the
 * button adds its symbol's size and colour.
 */
#include "controls/Buttons.h"

#include "controls/Paint.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QPainter>
#include <cmath>

// ---------------------------------------------------------------------------------------

SWSwitch::SWSwitch(Binding<bool> isOn, SWSwitchStyle style, QWidget* parent)
    : QAbstractButton(parent), isOn_(std::move(isOn)), style_(style), slide_(this) {
    kit::installButtonAccessibility();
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

// During a slide the direction comes from slideTo_, not from the binding. Turning off at progress
// 0.25 gives 0.75; once the slide ends, the bound value decides again.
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
    // The regular knob travels 32 - 15 - 4 = 13 points and the mini one 26 - 11 - 4 = 11, which
    // leaves the same inset at both ends.
    const qreal travel = m.width - m.knob - 2 * SWSwitchStyle::knobInset;
    const qreal x = track.left() + SWSwitchStyle::knobInset + travel * onFraction();
    return QRectF(x, track.top() + (m.height - m.knob) / 2, m.knob, m.knob);
}

// Only the capsule takes clicks, not the shadow room or the corners outside its round ends.
bool SWSwitch::hitButton(const QPoint& pos) const {
    return kit::capsule(trackRect()).contains(QPointF(pos));
}

void SWSwitch::flip() {
    const bool was = isOn();
    isOn_.write(!was);
    // Read back because a binding may ignore the write, as a constant one does; then no slide
    // starts and the knob stays put.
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
    // The outline belongs to the off state and fades as the accent colour comes in: 0.06 when off,
    // 0.03 halfway, none when on.
    kit::strokeInsideCapsule(p, track, 0.5, kit::black(0.06 * (1 - t)));
    QPainterPath knob;
    knob.addEllipse(knobRect());
    kit::shadow(p, knob, Theme::withOpacity(Theme::shadow(), 0.25), 1, 0, 1);
    kit::fill(p, knob, Qt::white);
}

// ---------------------------------------------------------------------------------------

QFont SWButtonStyle::font() const {
    // look() repeats this choice of weight, so the two must change together for text measured with
    // this font to match the button.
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
    // Reached only by a value outside the enumeration, since each kind returns above.
    return Qt::transparent;
}

ButtonLook SWButtonStyle::look(bool pressed) const {
    ButtonLook l;
    l.fontSize = fontSize();
    l.weight = kind == Kind::primary ? QFont::DemiBold : QFont::Medium;
    l.label = labelColor();
    l.fill = fill(pressed);
    l.padding = QMarginsF(padding(), 0, padding(), 0);
    l.shape = ButtonLook::Shape::RoundedRect;
    l.radius = radius();
    l.shrinks = false;
    l.height = height();
    l.bleed = QMarginsF(bleedX, bleedY, bleedX, bleedY);
    l.keepsSize = true;
    l.wholePoints = true;
    l.symbolWeight = QFont::Medium;
    // Soft and plain buttons set neither border nor shadow here.
    if (kind == Kind::bordered) {
        l.border = kit::black(0.14);
        l.borderWidth = 0.5;
        l.shadow = Theme::withOpacity(Theme::shadow(), 0.1);
        l.shadowBlur = 0.75;
        l.shadowDown = 1;
    } else if (kind == Kind::primary) {
        l.shadow = Theme::withOpacity(Theme::accentPress(), 0.3);
        l.shadowBlur = 1;
        l.shadowDown = 1;
    }
    return l;
}

SWButton::SWButton(const QString& title, SWButtonStyle style, std::function<void()> action, QWidget* parent)
    : KitButton(title, Qt::TabFocus, parent), style_(style) {
    // Calling an empty std::function throws, so without an action nothing is connected and callers
    // can still use the clicked signal.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

void SWButton::setSymbol(const QString& symbol, qreal size, const QColor& color) {
    // Stored before lookChanged(), because lookFor() copies both into the look it returns.
    symbolSize_ = size;
    symbolColor_ = color;
    KitButton::setSymbol(symbol);
    lookChanged();
}

ButtonLook SWButton::lookFor(State state) const {
    ButtonLook l = style_.look(state.pressed);
    l.symbolSize = symbolSize_;
    l.symbolColour = symbolColor_;
    return l;
}
