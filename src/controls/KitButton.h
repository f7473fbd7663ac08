#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPainterPath>
#include <QSizeF>
#include <functional>
#include <optional>

class QPainter;

// How a button of the program draws in one state: its label's font and colour, the plate
// behind the label (fill, shape, border, shadow), the padding around the label and how much
// the whole button fades. Every button's look is one of these; the button only picks it
// for its state.
struct ButtonLook {
    enum class Shape { Capsule, RoundedRect };

    qreal fontSize = 12;
    QFont::Weight weight = QFont::Normal;
    QColor label;
    QColor fill = Qt::transparent; // fully transparent: no fill at all
    QMarginsF padding;
    Shape shape = Shape::Capsule;
    qreal radius = 0; // for RoundedRect
    qreal opacity = 1;
    bool shrinks = true; // false: the label keeps its ideal size, never truncated

    // The plate's exact height, the label centred in it; 0: the label's height and padding.
    qreal height = 0;
    // Room kept around the plate for its shadow; the plate fills the button inside it.
    QMarginsF bleed;
    // The plate keeps its own size in the middle of the button, whatever room the button
    // is given.
    bool keepsSize = false;
    // The label's text measured in whole points, as the kit lays out its controls.
    bool wholePoints = false;
    // A line inside the plate's outline, and a soft shadow straight under it; neither is
    // drawn while its colour is clear.
    QColor border = Qt::transparent;
    qreal borderWidth = 0;
    QColor shadow = Qt::transparent;
    qreal shadowBlur = 0;
    qreal shadowDown = 0;
    // The symbol's size, weight and colour where they are not the label's.
    qreal symbolSize = 0;
    std::optional<QFont::Weight> symbolWeight;
    QColor symbolColour;

    QFont font() const;
};

// The one button behind every button of the program. A click is a press and a release over
// the plate; the pointer over it makes it hovering (until it leaves or the button hides);
// its label is its text, optionally after a system symbol, or a label its owner draws. It
// is named for assistive technology by its text or, with none, by its help text. What it
// looks like in each state is a ButtonLook its subclass gives.
class KitButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)
public:
    struct State {
        bool pressed = false;
        bool hovering = false;
    };

    // A label drawn by the caller: `size` gives its ideal size, `paint` draws it into the rect
    // inside the padding with the current look (for the label colour and font).
    struct CustomLabel {
        std::function<QSizeF()> size;
        std::function<void(QPainter&, const QRectF&, const ButtonLook&)> paint;
    };

    // Space between a leading symbol and the text.
    static constexpr qreal kSymbolSpacing = 4;

    State state() const { return {isDown(), hovering_}; }
    bool hovering() const { return hovering_; }
    // The look for the current state.
    ButtonLook look() const { return lookFor(state()); }

    // A system symbol before the text (or alone when the text is empty).
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    // A label font other than the look's.
    void setLabelFont(std::optional<QFont> font);
    QFont labelFont() const;
    void setCustomLabel(std::optional<CustomLabel> label);

    // Dims the whole button on top of the look's own opacity.
    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity);

    // The label's ideal size, and the plate's size around a label in a look.
    QSizeF labelSize() const;
    static QSizeF buttonSize(const QSizeF& label, const ButtonLook& look);
    // The shape a plate of `size` draws and takes clicks in.
    static QPainterPath shape(const QSizeF& size, const ButtonLook& look);
    // Where the plate lies in the button now.
    QRectF plateRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void opacityChanged();

protected:
    KitButton(const QString& text, Qt::FocusPolicy focus, QWidget* parent);
    virtual ButtonLook lookFor(State state) const = 0;
    // The look changed for a reason of the subclass's own: measure and draw again.
    void lookChanged();

    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QRectF plateRect(const ButtonLook& look) const;
    void paintLabel(QPainter& painter, const QRectF& rect, const ButtonLook& look) const;
    qreal symbolSize(const ButtonLook& look) const;
    void setHovering(bool on);

    QString symbol_;
    std::optional<QFont> labelFont_;
    std::optional<CustomLabel> custom_;
    qreal opacity_ = 1;
    bool hovering_ = false;
};

namespace kit {
// Makes the kit's buttons and switches known to assistive technology (once per program).
void installButtonAccessibility();
} // namespace kit
