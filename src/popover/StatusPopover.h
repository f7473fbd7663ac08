#pragma once
#include "popover/PopoverHost.h"
#include "popover/PopoverModel.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

class FeedbackStore;
class PopoverView;
class Prefs;

// The popover's window: a frameless popup that the window manager leaves alone. It has
// the pointer and the keyboard while open, so a press anywhere outside it or Escape
// closes it.
class PopoverWindow : public QWidget {
    Q_OBJECT
public:
    PopoverWindow(PopoverModel& model, FeedbackStore& store, Prefs& prefs);
    PopoverView* view() const { return view_; }
    // Where the popover hangs from (the tray icon), in global points.
    QRect anchor;
    // Whether the icon's place is unknown (a host showing it over StatusNotifierItem tells
    // none) and the anchor is the pointer.
    bool anchorIsPointer = false;
    // Whether the press that closed it last was on the anchor (the tray icon's own click).
    bool closedByAnchorPress = false;
    double closedAt = 0;

    std::function<void()> onHidden;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void hideEvent(QHideEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    PopoverView* view_;
};

// The popover under the tray icon. Its owner shows it on a page, closes it and hears
// every close through onClose; while open its window is one of the windows pictures
// keep.
class StatusPopover : public QObject, public PopoverHost {
    Q_OBJECT
public:
    // How the window is kept in pictures while open and let go after.
    struct Keeping {
        std::function<void(QWidget*)> keep = [](QWidget*) {};
        std::function<void(QWidget*)> release = [](QWidget*) {};
    };
    static constexpr int gap = 4;                  // between the tray icon and the popover
    static constexpr double fadeInSeconds = 0.18;  // the popover's opening, unless motion is reduced
    static constexpr double fadeOutSeconds = 0.15; // its closing, likewise

    explicit StatusPopover(FeedbackStore& store);
    StatusPopover(FeedbackStore& store, Keeping keeping);
    ~StatusPopover() override;

    PopoverModel& model() { return model_; }
    PopoverWindow* window() const { return window_; }
    PopoverView* view() const;
    // The picture of the closed popover while it fades out (it takes no input), else null.
    QWidget* fadingPicture() const { return picture_; }

    void show(PopoverPage page) override;
    bool isShown() const override;
    void close() override;
    void setSessionActive(bool active) override { model_.setSessionActive(active); }

    // The top-left corner of a popover of `size` hanging below `anchor` (above it when
    // there is no room below), centred on it and held inside `screen`.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& screen);
    // With only the pointer to go by (the click was on the icon, in the panel): inside the
    // work area (the screen less the panels), so it covers neither the panel nor the icon:
    // hanging under a panel above the work area, standing on one below it, beside the
    // pointer otherwise; centred on the pointer across.
    static QPoint placementByPointer(const QPoint& pointer, const QSize& size, const QRect& workArea);
    // The tray icon's rectangle, else a point under the pointer.
    static QRect currentAnchor();
    // The display that holds `anchor`, whole or less its panels.
    static QRect screenFor(const QRect& anchor);
    static QRect workAreaFor(const QRect& anchor);
    // Where a popover of `size` goes for the anchor of `window`.
    static QPoint placementFor(const PopoverWindow& window, const QSize& size);
    void place();

private:
    // Hands a button's action on, closing first for one that opens something else.
    void act(StatusAction action);
    void closed();
    void fadeIn();
    void fadeOut(double from);
    void stopFade();
    void stopFadeOut();

    PopoverModel model_;
    Keeping keeping_;
    PopoverWindow* window_;
    bool open_ = false;
    quint64 fade_ = 0;
    double fadeStart_ = 0;
    QPointer<QWidget> picture_;
    quint64 fadeOut_ = 0;
    double fadeOutStart_ = 0;
};
