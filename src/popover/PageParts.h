#pragma once
#include "controls/LineText.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>
#include <functional>

class QHBoxLayout;

// The small pieces the popover's pages are made of (beside the kit's LineText): a system
// symbol, wrapping text with a bold lead, the mark, and the home page's three button kinds.

// A system symbol at a point size, in one colour.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& symbol, qreal pointSize, QColor colour, QFont::Weight weight = QFont::Normal,
               QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    void setColour(const QColor& colour);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    qreal size_;
    QColor colour_;
    QFont::Weight weight_;
};

// A bold lead, a space and regular text, wrapped over as many lines as it needs.
class LeadText : public QWidget {
    Q_OBJECT
public:
    LeadText(qreal pointSize, QColor colour, qreal lineSpacing, QWidget* parent = nullptr);
    void setText(const QString& lead, const QString& rest);
    QString plainText() const { return lead_ + QLatin1Char(' ') + rest_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString lead_, rest_;
    qreal size_;
    QColor colour_;
    qreal spacing_;
};

// An image drawn in a square frame, overhanging it by `overhang` on every side.
class MarkView : public QWidget {
    Q_OBJECT
public:
    MarkView(QImage image, qreal side, qreal overhang, QWidget* parent = nullptr);
    qreal side() const { return side_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
    qreal side_;
    qreal overhang_;
};

// A plain button with child views for its label, laid out in a row. The children never
// take the mouse; the whole body does. Subclasses draw the body.
class RowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit RowButton(std::function<void()> action, QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }
    bool hovered() const { return hover_; }
    // Adds a label view that ignores the mouse.
    void add(QWidget* view, int stretch = 0);
    // Flexible space at least `minimum` wide beyond the row's spacing on both sides.
    void addStretch(qreal minimum = 0);
    // For tests and pictures.
    void setHovered(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override {}
    virtual void hoverChanged() {}

private:
    QHBoxLayout* row_;
    bool hover_ = false;
};

// The home page's large buttons: accent-filled, quiet-card, or a 40 × 40 icon square.
class BigButton : public RowButton {
    Q_OBJECT
public:
    struct Style {
        bool primary = false;
        bool square = false;
    };
    static constexpr qreal bodyHeight = 40;
    static constexpr qreal radius = 10;
    static constexpr qreal shadowRoom = 1; // below the body, for its shadow

    BigButton(Style style, std::function<void()> action, QWidget* parent = nullptr);
    Style style() const { return style_; }
    // The rounded body (the hit area) inside the widget.
    QRectF body() const;
    qreal opacity() const { return isEnabled() ? 1.0 : 0.5; }
    // The colour of labels that do not set their own.
    static QColor defaultLabel();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent*) override;

private:
    Style style_;
};

// A navigation row of the home page: 38 high, the hover fill, and a line above it that
// starts under the title.
class NavRow : public RowButton {
    Q_OBJECT
public:
    static constexpr qreal rowHeight = 38;
    static constexpr qreal dividerInset = 44;

    NavRow(bool divider, std::function<void()> action, QWidget* parent = nullptr);
    bool divider() const { return divider_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool divider_;
};

// A quiet button of the home page's footer and of the pushed pages' title bar: 26 high,
// a hover fill with corners of 6. `onHover` recolours the label.
class FooterButton : public RowButton {
    Q_OBJECT
public:
    static constexpr qreal buttonHeight = 26;
    static constexpr qreal radius = 6;

    FooterButton(qreal leading, qreal trailing, std::function<void()> action, QWidget* parent = nullptr);
    std::function<void(bool hovered)> onHover;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void hoverChanged() override;
};

// Shows one of two views in the same place (a status or a button, say).
class EitherView : public QWidget {
    Q_OBJECT
public:
    EitherView(QWidget* first, QWidget* second, QWidget* parent = nullptr);
    void showFirst(bool first);
    bool firstShown() const { return first_->isVisibleTo(this); }
    QWidget* first() const { return first_; }
    QWidget* second() const { return second_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QWidget* first_;
    QWidget* second_;
};
