#pragma once
#include "controls/KitButton.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPainterPath>
#include <QSizeF>
#include <QWidget>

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
class StyledButton : public KitButton {
    Q_OBJECT
public:
    using Style = std::variant<PillButtonStyle, SoftButtonStyle>;

    explicit StyledButton(Style style, const QString& text = {}, QWidget* parent = nullptr);

    Style buttonStyle() const { return style_; }

protected:
    ButtonLook lookFor(State state) const override;

private:
    Style style_;
};
