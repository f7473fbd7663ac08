#pragma once
#include "delivery/ThreadStore.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

// ---------------------------------------------------------------------------------------
// One listed thread: how it is measured and painted, and its short age. The list paints
// its rows itself (see ThreadList), so a row is a set of plain functions, not a widget.
struct ThreadRow {
    // The short age of `date` at `now`: "now" under a minute (and for a date in the
    // future or no date at all), then whole minutes "m", hours "h", days "d" and 30-day
    // months "mo", each rounded toward zero.
    static QString ago(const QDateTime& date, const QDateTime& now);

    static constexpr qreal outerPadX = 8; // around the row, outside its background
    static constexpr qreal padX = 8, padY = 6;
    static constexpr qreal spacing = 8;
    static constexpr qreal dotSide = 6;
    static constexpr qreal radius = 8;
    static constexpr qreal minGap = 4; // the flexible space before the badge and the age
    static constexpr qreal badgePadX = 5, badgePadY = 1;
    static inline const QString separator = QStringLiteral("  ·  ");

    // The colours of one row in one state.
    struct Tones {
        QColor dot, title, subtitle, badgeText, badgeFill, age, background;
    };
    static Tones tones(bool running, bool selected);
    static QFont titleFont();
    static QFont subtitleFont();
    static QFont badgeFont();
    static QFont ageFont();
    // Every row has the same height: the padding around its tallest line.
    static qreal height();
    // Paints the row into `rect` (its whole band, outer padding included).
    static void paint(QPainter& p, const QRectF& rect, const AgentThread& thread, bool selected,
                      const QDateTime& now);
    // The part of the band that takes clicks and carries the background.
    static QRectF bodyRect(const QRectF& band);
};

// ---------------------------------------------------------------------------------------
// The grouped thread list: day headings and thread rows in one scrolling view that lays
// out every item's position but paints only the items in view, so thousands of threads
// cost no more than the dozen on screen. A click on a row reports its thread's id.
class ThreadList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr qreal itemSpacing = 1;
    static constexpr qreal bottomPadding = 6;
    static constexpr qreal headingPadX = 14, headingTop = 8, headingBottom = 3;
    static constexpr qreal headingTracking = 0.4;
    static QFont headingFont();
    static qreal headingHeight();

    explicit ThreadList(QWidget* parent = nullptr);

    std::function<void(const QString& id)> onSelect = [](const QString&) {};

    // Replaces the content and lays it out again; the scroll position stays where it can.
    void setGroups(QList<ThreadStore::Group> groups);
    void setSelected(const std::optional<QString>& id);
    // Back to the top (a fresh list for another tab).
    void scrollToTop();

    struct Item {
        qreal top = 0;
        qreal height = 0;
        int group = 0;
        int thread = -1; // -1 for the group's heading
    };
    const QList<ThreadStore::Group>& groups() const { return groups_; }
    const std::vector<Item>& items() const { return items_; }
    int rowCount() const { return rows_; }
    // Everything laid out, bottom padding included.
    qreal contentHeight() const { return contentHeight_; }
    int scrollOffset() const;
    // The index range of items that meet the viewport at the current scroll position.
    std::pair<int, int> visibleItems() const;
    // The thread under a point of the viewport, or none (headings, gaps, padding).
    const AgentThread* threadAt(const QPoint& viewportPos) const;
    // Where the row of a thread lies in viewport coordinates (its clickable body).
    std::optional<QRectF> rowRect(const QString& id) const;
    // How many items the last paint drew.
    int paintedItems() const { return painted_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void relayout();
    void updateScrollRange();
    int itemAt(qreal contentY) const;

    QList<ThreadStore::Group> groups_;
    std::vector<Item> items_;
    int rows_ = 0;
    qreal contentHeight_ = 0;
    std::optional<QString> selected_;
    std::optional<QString> pressed_;
    int painted_ = 0;
};
