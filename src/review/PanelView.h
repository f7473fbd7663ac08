#pragma once
#include "controls/Tween.h"
#include "core/Settings.h"
#include "platform/Scheduler.h"
#include "review/PanelModel.h"
#include "session/Panels.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>

class ExpandedPanel;
class FeedbackStore;
class KeyCap;
class QHBoxLayout;
class StyledButton;
class ThreadStore;

// The glyph shown for a hold key: "⌥", "⌃", "⌘" or "⇧".
QString holdKeyGlyph(HoldKey key);

// One line of text in a fixed font and colour, cut at the tail when it gets less room than
// it asks for.
class PanelText : public QWidget {
    Q_OBJECT
public:
    PanelText(const QString& text, QFont font, QColor colour, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    void setColour(const QColor& colour);
    // Whether the layout may give the text less than its natural width.
    void setCompressible(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor colour_;
    bool compressible_ = false;
};

// Paints for another widget beyond that widget's own rectangle: a sibling that follows it,
// `overhang` points larger on every side, just below or above it, taking no clicks. Deleted
// with its owner.
class Overhang : public QWidget {
    Q_OBJECT
public:
    using Paint = std::function<void(QPainter&, const QRectF& owner)>;
    Overhang(QWidget* owner, int overhang, bool below, Paint paint);

    // Takes the owner's parent, place and visibility again.
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> owner_;
    int overhang_;
    bool below_;
    Paint paint_;
};

// The live-session dot: 8 x 8 in a layout, with a soft 14 x 14 halo that takes no room.
class LiveDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int dotSize = 8;
    static constexpr int haloSize = 14;

    explicit LiveDot(QWidget* parent = nullptr);
    ~LiveDot() override;

    QWidget* halo() const { return halo_; }
    QSize sizeHint() const override { return QSize(dotSize, dotSize); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Overhang> halo_;
};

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

// A 1 x 18 rule in the border colour, 2 points clear on either side.
class Separator : public QWidget {
    Q_OBJECT
public:
    explicit Separator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(5, 18); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A group of views that moves the floating panel when dragged anywhere in its padded
// rectangle, gaps included.
class DragHandle : public WindowDragArea {
    Q_OBJECT
public:
    DragHandle(const QMargins& padding, int spacing, QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }

private:
    QHBoxLayout* row_;
};

// "Hold", the hold key's cap and a trailing text, 5 or 4 points apart.
class HoldHint : public QWidget {
    Q_OBJECT
public:
    HoldHint(Prefs& prefs, const QString& trailing, QFont font, int spacing, QWidget* parent = nullptr);
    KeyCap* cap() const { return cap_; }

private:
    KeyCap* cap_;
};

// The collapsed session bar: live title, hold hint, Review, Send… and the end button.
class Pill : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 5;
    static constexpr int spacing = 2;

    Pill(PanelModel& model, FeedbackStore& store, Prefs& prefs, QWidget* parent = nullptr);

    // Present only while the store holds comments.
    CountBadge* badge() const { return badge_; }
    DragHandle* titleGroup() const { return title_; }
    DragHandle* holdHint() const { return hint_; }
    KeyCap* holdCap() const { return cap_; }
    StyledButton* reviewButton() const { return review_; }
    StyledButton* sendButton() const { return send_; }
    StyledButton* endButton() const { return end_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void refresh();

    PanelModel& model_;
    FeedbackStore& store_;
    Prefs& prefs_;
    DragHandle* title_;
    QPointer<CountBadge> badge_;
    DragHandle* hint_;
    KeyCap* cap_;
    StyledButton* review_;
    StyledButton* send_;
    StyledButton* end_;
};

// The view the floating panel hosts for one face: the pill or the expanded review panel,
// at the face's natural size, light whatever the desktop's theme. It draws no background:
// the panel's shell gives the rounded surface.
class PanelView : public QWidget {
    Q_OBJECT
public:
    using Mode = PanelMode;

    PanelView(PanelMode mode, PanelModel& model, FeedbackStore& store, ThreadStore& threads, Prefs& prefs,
              QWidget* parent = nullptr);

    PanelMode mode() const { return mode_; }
    // The face shown: one of the two is present.
    Pill* pill() const { return pill_; }
    ExpandedPanel* expandedPanel() const { return expanded_; }

    QSize sizeHint() const override;

private:
    PanelMode mode_;
    Pill* pill_ = nullptr;
    ExpandedPanel* expanded_ = nullptr;
};
