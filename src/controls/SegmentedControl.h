#pragma once
#include "controls/ItemPress.h"
#include "controls/Tween.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QPainter;

// What every segmented choice of the program shares: segments side by side on a soft
// rounded track, the selected one on a white thumb; a click (press and release on the same
// segment) selects; where the control's look asks for it, the thumb glides from where it is
// drawn to the new segment. A control gives its segments' count, which one is selected, the
// widths of its segments and how a label is drawn; its look is a value.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal trackPadding = 2; // around the segments, inside the track
    static constexpr qreal gap = 2;          // between two segments

    // How the track and the thumb are drawn, and whether the thumb glides.
    struct Look {
        qreal trackRadius = 8;
        qreal thumbRadius = 6;
        QColor thumbShadow; // blurred by 1, offset straight down by `shadowDown`
        qreal shadowDown = 1;
        bool thumbBorder = false; // a faint line drawn inside the thumb
        double glide = 0;         // seconds for the thumb to reach a new segment; 0: it jumps
        // The labels pass from the unselected to the selected look as the thumb glides;
        // otherwise they take their new look at once.
        bool labelsFollowThumb = false;
    };

    // The widths of `count` segments sharing a track `width` wide equally (never below 0).
    static QList<qreal> equalWidths(qreal width, int count);
    // The width of a track holding segments of these widths, padding and gaps included.
    static qreal trackWidth(const QList<qreal>& widths);
    // A segment title's font: semibold when selected, medium otherwise.
    static QFont titleFont(qreal size, bool selected);
    // A control's natural size when its segments are equal: each as wide as the widest title
    // in `font` with `padX` on either side, one line of `font` with `padY` above and below.
    static QSize equalSizeHint(const QStringList& titles, const QFont& font, qreal padX, qreal padY);

    const Look& look() const { return look_; }
    virtual int segmentCount() const = 0;
    // The segment drawn selected, or -1 (no thumb).
    virtual int selectedIndex() const = 0;
    // The track and the segments in it at the current size, left to right.
    QRectF trackRect() const;
    QList<QRectF> segmentRects() const;
    // Where the thumb is drawn now (mid-glide included); empty when nothing is selected.
    QRectF thumbRect() const;
    bool animating() const { return glide_.running(); }
    // What a click on segment `index` does; an index out of range does nothing.
    void clickSegment(int index);

    QSize minimumSizeHint() const override;

protected:
    // `stretches`: the control takes the width offered (down to none); otherwise it keeps
    // its natural width.
    SegmentedControl(Look look, bool stretches, QWidget* parent);

    // Makes segment `index` the selection.
    virtual void choose(int index) = 0;
    // The track's natural width and height; by default the whole widget is the track.
    virtual QRectF track() const { return rect(); }
    // The segments' widths on a track `trackWidth` wide; by default equal shares.
    virtual QList<qreal> widths(qreal trackWidth) const { return equalWidths(trackWidth, segmentCount()); }
    // Draws segment `index`'s label into its rectangle; `on` is how selected it looks, from
    // 0 to 1 (only between the two while the labels follow a gliding thumb).
    virtual void paintLabel(QPainter& p, int index, const QRectF& rect, qreal on) const = 0;
    // A title centred in `rect`, cut at its end to fit, in `titleFont(size, …)` and a colour
    // passing from `Theme::text2()` to `Theme::text()` with `on`.
    static void paintCentredTitle(QPainter& p, const QRectF& rect, const QString& title, qreal size,
                                  qreal on);
    // Runs `change`, which may move the selection; when it moved, the thumb glides from where
    // it was drawn (as the look says).
    void moveSelection(const std::function<void()>& change);
    // Forgets a glide under way (the segments changed).
    void stopGlide();

    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    qreal selectedness(int index, int selected) const;

    Look look_;
    bool stretches_;
    ItemPress press_;
    Tween glide_;
    QRectF glideFrom_;
    int glideFromIndex_ = -1;
};
