#pragma once
#include "controls/Overhang.h"
#include "controls/Tween.h"
#include "platform/Scheduler.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

// The comment count on an accent-soft capsule. A growing count bumps the badge (scale up to
// 1.25 and back) unless the system asks to reduce motion; the first count it shows does not.
class CountBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr double bumpScale = 1.25;
    static constexpr double bumpUp = 0.12;        // ease-out to bumpScale
    static constexpr double bumpBackAfter = 0.12; // after the start, back to 1
    static constexpr double bumpBack = 0.18;      // ease-out to 1

    explicit CountBadge(int count = 0, QWidget* parent = nullptr);
    ~CountBadge() override;

    int count() const { return count_; }
    void setCount(int count);
    // The scale the badge is drawn at now.
    double scale() const;

    static QFont font();
    // The badge's natural size for a count.
    static QSize badgeSize(int count);
    static void paint(QPainter& painter, const QRectF& rect, int count, double scale);

    QSize sizeHint() const override { return badgeSize(count_); }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Keeps a badge in `row` at `index` while `count` is positive: made on the first
    // comment (without a bump), updated after, dropped at none.
    static void sync(QPointer<CountBadge>& badge, QHBoxLayout* row, int index, int count, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animateTo(double target, double seconds);
    void repaint();

    int count_;
    double from_ = 1;
    double to_ = 1;
    QPointer<Overhang> layer_; // the bumped badge grows past its own rectangle
    Tween tween_;
    platform::Scheduler::Id backTimer_ = 0;
};
