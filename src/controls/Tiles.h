#pragma once
#include "core/Agents.h"
#include "core/Settings.h"

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <utility>

// Small graphic tokens: the tinted icon tile of a settings row, the badge of an agent
// application, and key caps.

// A rounded square with a vertical gradient and a white system symbol on it.
class RowTile : public QWidget {
    Q_OBJECT
public:
    enum class Tint { orange, ink, sand, blue, plum, green };
    // The gradient's top and bottom colours.
    static std::pair<QColor, QColor> colors(Tint tint);

    RowTile(const QString& symbol, Tint tint, qreal size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol_;
    Tint tint_;
    qreal size_;
};

// The badge of an agent application: its letters on a square in its colours.
class AppTile : public QWidget {
    Q_OBJECT
public:
    static std::pair<QColor, QColor> colors(AppID app);
    static QString letters(AppID app);
    static QColor letterColor(AppID app);

    AppTile(AppID app, qreal size, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Paints a badge into `rect` (used where a tile sits inside another control).
    static void paint(QPainter& p, AppID app, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppID app_;
    qreal size_;
};

// One key cap.
class Cap : public QWidget {
    Q_OBJECT
public:
    enum class Look { raised, soft, onAccent };

    // The cap's own size: `height` high, at least `height` wide, wider for long texts.
    static QSizeF capSize(const QString& text, qreal height);
    // Room the widget keeps around the cap for its drop shadow (only `raised` has one).
    static qreal bleed(Look look) { return look == Look::raised ? 1 : 0; }
    static void paint(QPainter& p, const QString& text, Look look, const QRectF& cap);

    Cap(const QString& text, Look look, qreal height, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    Look look_;
    qreal height_;
};

// A row of key caps, 3 apart. The same text may appear more than once.
class Caps : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal spacing = 3;

    Caps(const QStringList& keys, Cap::Look look, qreal height, QWidget* parent = nullptr);
    void setKeys(const QStringList& keys);
    QStringList keys() const { return keys_; }
    // Total size of the caps themselves (without the shadow's room).
    static QSizeF capsSize(const QStringList& keys, qreal height);
    static void paint(QPainter& p, const QStringList& keys, Cap::Look look, qreal height, QPointF origin);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QStringList keys_;
    Cap::Look look_;
    qreal height_;
};
