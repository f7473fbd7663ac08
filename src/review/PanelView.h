#pragma once
#include "controls/CountBadge.h"
#include "controls/Overhang.h"
#include "controls/Tween.h"
#include "controls/WindowDragArea.h"
#include "core/Settings.h"
#include "platform/Scheduler.h"
#include "review/PanelModel.h"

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
