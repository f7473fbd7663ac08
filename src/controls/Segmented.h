#pragma once
#include "controls/Binding.h"
#include "controls/SegmentedControl.h"

#include <QList>

// The kit's segmented choice: text segments on a soft track, the selected one on a white
// thumb that glides to the segment clicked. The value type lives in SWSegmented<T>; this
// base lays the segments out by their content and draws their labels.
class SWSegmentedBase : public SegmentedControl {
    Q_OBJECT
public:
    static constexpr qreal segmentPadding = 11;
    static constexpr qreal dotSize = 6;
    static constexpr qreal dotGap = 5;
    static constexpr double animation = 0.18;
    static qreal segmentHeight(bool large) { return large ? 26 : 22; }
    static QFont font(bool large, bool selected);
    static Look segmentedLook();

    struct Segment {
        QString title;
        bool dot = false;
    };
    // A segment's content: its title and, with a dot, the gap and the dot.
    static qreal contentWidth(const Segment& segment, bool large, bool selected);
    // Segment widths: as wide as their content plus the padding, or, with `fullWidth`,
    // equal shares of `offered` (the whole control's width).
    static QList<qreal> segmentWidths(const QList<qreal>& contentWidths, bool fullWidth, qreal offered);

    bool fullWidth() const { return fullWidth_; }
    bool large() const { return large_; }
    int segmentCount() const override { return int(segments_.size()); }

    QSize sizeHint() const override;

protected:
    SWSegmentedBase(QList<Segment> segments, bool fullWidth, bool large, QWidget* parent);
    QRectF track() const override;
    QList<qreal> widths(qreal trackWidth) const override;
    void paintLabel(QPainter& p, int index, const QRectF& rect, qreal on) const override;

private:
    QList<qreal> contentWidths() const;

    QList<Segment> segments_;
    bool fullWidth_;
    bool large_;
};

template <class T> class SWSegmented : public SWSegmentedBase {
public:
    struct Item {
        T value;
        QString title;
        bool dot = false;
    };

    SWSegmented(QList<Item> items, Binding<T> selection, bool fullWidth = false, bool large = false,
                QWidget* parent = nullptr)
        : SWSegmentedBase(segmentsOf(items), fullWidth, large, parent), items_(std::move(items)),
          selection_(std::move(selection)) {}

    int selectedIndex() const override {
        const T current = selection_();
        for (int i = 0; i < items_.size(); ++i)
            if (items_[i].value == current)
                return i;
        return -1;
    }
    const QList<Item>& items() const { return items_; }

protected:
    void choose(int index) override { selection_.write(items_[index].value); }

private:
    static QList<Segment> segmentsOf(const QList<Item>& items) {
        QList<Segment> out;
        for (const Item& item : items)
            out.push_back(Segment{item.title, item.dot});
        return out;
    }
    QList<Item> items_;
    Binding<T> selection_;
};
