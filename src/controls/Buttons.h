#pragma once
#include "controls/Binding.h"
#include "controls/KitButton.h"
#include "controls/Tween.h"

#include <QAbstractButton>
#include <functional>

// The kit's capsule switch: a style (its size) and the switch that draws in it.
struct SWSwitchStyle {
    bool mini = false;

    struct Metrics {
        qreal width, height, knob;
    };
    Metrics metrics() const { return mini ? Metrics{26, 15, 11} : Metrics{32, 19, 15}; }
    static constexpr qreal knobInset = 2;
    static constexpr double animation = 0.16;
    static constexpr qreal disabledOpacity = 0.45;
};

// An on/off switch over a bound Boolean. A click flips the binding and slides the knob;
// a caller that changes the value elsewhere calls update() to show it. Its accessible
// form is one button whose value reads "On" or "Off".
class SWSwitch : public QAbstractButton {
    Q_OBJECT
public:
    SWSwitch(Binding<bool> isOn, SWSwitchStyle style = {}, QWidget* parent = nullptr);

    bool isOn() const { return isOn_(); }
    SWSwitchStyle style() const { return style_; }
    QString accessibleValue() const { return isOn() ? QStringLiteral("On") : QStringLiteral("Off"); }
    // The knob's rectangle and the track's, for the value shown now (mid-slide included).
    QRectF knobRect() const;
    QRectF trackRect() const;
    qreal opacity() const { return isEnabled() ? 1.0 : SWSwitchStyle::disabledOpacity; }
    bool animating() const { return slide_.running(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void nextCheckState() override {}
    void checkStateSet() override {}

private:
    void flip();
    qreal onFraction() const; // 0 at the leading end, 1 at the trailing end

    Binding<bool> isOn_;
    SWSwitchStyle style_;
    Tween slide_;
    bool slideTo_ = false;
};

// The kit's button looks: four kinds in two sizes.
struct SWButtonStyle {
    enum class Kind { bordered, soft, primary, plain };
    Kind kind = Kind::bordered;
    bool large = false;

    qreal fontSize() const { return large ? 13 : 12.5; }
    qreal height() const { return large ? 30 : 24; }
    qreal radius() const { return large ? 8 : 7; }
    qreal padding() const { return kind == Kind::plain ? 6 : (large ? 16 : 11); }
    QFont font() const;
    QColor labelColor() const;
    QColor fill(bool pressed) const;
    // Room kept around the body for the shadow.
    static constexpr qreal bleedX = 1, bleedY = 2;
    ButtonLook look(bool pressed) const;
};

// A button in an SWButtonStyle. Its label is a text or a system symbol.
class SWButton : public KitButton {
    Q_OBJECT
public:
    SWButton(const QString& title, SWButtonStyle style, std::function<void()> action = {},
             QWidget* parent = nullptr);

    // Shows a system symbol of its own size and colour (with no title, alone).
    void setSymbol(const QString& symbol, qreal size, const QColor& color);
    SWButtonStyle buttonStyle() const { return style_; }
    // The button's own size: its height is the style's, its width follows the label.
    QSizeF bodySize() const { return buttonSize(labelSize(), look()); }
    QRectF bodyRect() const { return plateRect(); }
    static constexpr qreal bleedX = SWButtonStyle::bleedX, bleedY = SWButtonStyle::bleedY;

protected:
    ButtonLook lookFor(State state) const override;

private:
    SWButtonStyle style_;
    qreal symbolSize_ = 0;
    QColor symbolColor_;
};
