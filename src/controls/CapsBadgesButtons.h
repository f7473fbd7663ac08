#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPainterPath>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

class QPainter;

// The small views shared by the comment card and the review panel: a key-cap label, a number
// in an accent circle, and the two button looks. Each keeps its measures and colour choices in
// plain functions so they can be checked without drawing.

// A key-cap label ("↩", "Esc", "Alt"): one key name on a quiet rounded cap. It keeps its own
// font and colour whatever text surrounds it.
class KeyCap : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    static constexpr qreal kFontSize = 10.5;
    static constexpr qreal kPadX = 5;
    static constexpr qreal kPadY = 1.5;
    static constexpr qreal kRadius = 5;
    static constexpr qreal kBorderWidth = 1;

    explicit KeyCap(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    static QFont capFont();
    static QColor textColour();
    // The cap's size for `text`: the text's advance and line height plus the padding.
    static QSizeF capSize(const QString& text);
    // Draws a cap with `text` filling `rect` (for views that draw caps inline).
    static void paint(QPainter& painter, const QRectF& rect, const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void textChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// A number in white bold type in an accent circle of a given diameter. Long numbers are not
// shrunk to fit: the circle stays `size` across and the type stays 0.55 × `size`.
class NumberBadge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qint64 number READ number WRITE setNumber NOTIFY numberChanged)
    Q_PROPERTY(qreal diameter READ diameter WRITE setDiameter NOTIFY diameterChanged)
public:
    static constexpr qreal kFontScale = 0.55;

    explicit NumberBadge(qint64 number = 0, qreal size = 18, QWidget* parent = nullptr);

    qint64 number() const { return number_; }
    void setNumber(qint64 number);
    qreal diameter() const { return size_; }
    void setDiameter(qreal size);

    static qreal fontSize(qreal size) { return kFontScale * size; }
    static QFont badgeFont(qreal size);
    static QString label(qint64 number) { return QString::number(number); }
    static void paint(QPainter& painter, const QRectF& rect, qint64 number);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void numberChanged();
    void diameterChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 number_;
    qreal size_;
};

// How a styled button draws in one state.
struct ButtonLook {
    enum class Shape { Capsule, RoundedRect };

    qreal fontSize = 12;
    QFont::Weight weight = QFont::Normal;
    QColor label;
    QColor fill; // fully transparent: no fill at all
    QMarginsF padding;
    Shape shape = Shape::Capsule;
    qreal radius = 0; // for RoundedRect
    qreal opacity = 1;
    bool shrinks = true; // false: the label keeps its ideal size, never truncated

    QFont font() const;
};

// The capsule button of the pill: accent-filled when prominent; otherwise no fill until pressed.
struct PillButtonStyle {
    bool prominent = false;
    ButtonLook look(bool pressed) const;
};

// The rounded button of the panels: always filled (accent or quiet), fading a little when pressed.
struct SoftButtonStyle {
    bool prominent = false;
    ButtonLook look(bool pressed) const;
};

// A push button drawn in one of the two looks above. Its label is the button's text, optionally
// after a system symbol; a view that needs a richer label (a spinner, a key hint) hands in its own
// measure and paint functions. The whole shape takes clicks; nothing outside it does.
//
// The looks define no hover or disabled state: a disabled button draws as it is and ignores
// clicks. Views that dim a button (a Send with nothing to send) set `opacity`.
class StyledButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)
public:
    using Style = std::variant<PillButtonStyle, SoftButtonStyle>;

    // A label drawn by the caller: `size` gives its ideal size, `paint` draws it into the rect
    // inside the padding with the current look (for the label colour and font).
    struct CustomLabel {
        std::function<QSizeF()> size;
        std::function<void(QPainter&, const QRectF&, const ButtonLook&)> paint;
    };

    // Space between a leading symbol and the text.
    static constexpr qreal kSymbolSpacing = 4;

    explicit StyledButton(Style style, const QString& text = {}, QWidget* parent = nullptr);

    Style buttonStyle() const { return style_; }
    void setButtonStyle(Style style);
    // The look for the current pressed state.
    ButtonLook look() const;

    // A system symbol before the text (or alone when the text is empty).
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    // A label font other than the look's (the pill's end button shows its symbol at 10 semibold).
    void setLabelFont(std::optional<QFont> font);
    QFont labelFont() const;
    void setCustomLabel(std::optional<CustomLabel> label);

    qreal opacity() const { return opacity_; }
    void setOpacity(qreal opacity);

    // The label's ideal size and the button's size around it.
    QSizeF labelSize() const;
    static QSizeF buttonSize(const QSizeF& label, const ButtonLook& look);
    // The shape the button draws and takes clicks in, for a button of `size`.
    static QPainterPath shape(const QSizeF& size, const ButtonLook& look);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void opacityChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void paintLabel(QPainter& painter, const QRectF& rect, const ButtonLook& look) const;

    Style style_;
    QString symbol_;
    std::optional<QFont> labelFont_;
    std::optional<CustomLabel> custom_;
    qreal opacity_ = 1;
};
