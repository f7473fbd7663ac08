#pragma once
#include "controls/KitButton.h"
#include "platform/Scheduler.h"
#include "review/PanelModel.h"

#include <QDateTime>
#include <QWidget>
#include <functional>

class QShortcut;

namespace review {

// The countdown ring of the undo toast: a faint full circle and, over it, the remaining part
// from twelve o'clock clockwise.
class CountdownRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 13;
    static constexpr qreal kLineWidth = 2;

    explicit CountdownRing(QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return fraction_; }

    QSize sizeHint() const override { return {kSide, kSide}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double fraction_ = 1;
};

// A text button on a faint rounded plate (the toast's "Undo").
class PlateButton : public KitButton {
    Q_OBJECT
public:
    PlateButton(const QString& title, QWidget* parent = nullptr);

protected:
    ButtonLook lookFor(State state) const override;
};

} // namespace review

// The dark toast after a clear: a ring that empties over six seconds, how many comments were
// cleared, and Undo (also Ctrl+Z, shown as "Ctrl Z", while the toast is shown). The toast never ends
// itself; its owner removes it.
class UndoToastView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSeconds = 6;
    // The ring is redrawn at most this often, and not at all under reduce motion.
    static constexpr double kFrameInterval = 1.0 / 30.0;
    static constexpr qreal kRadius = 10;

    UndoToastView(std::function<void()> onUndo, QWidget* parent = nullptr);
    ~UndoToastView() override;

    void setToast(const UndoToast& toast);
    const UndoToast& toast() const { return toast_; }

    // max(0, 1 − (now − started) / 6 s).
    static double remainingFraction(const QDateTime& started, const QDateTime& now);
    // "1 comment cleared", "3 comments cleared".
    static QString label(int count);

    // The fraction the ring shows now (as last drawn by the timeline).
    double ringFraction() const;
    bool ticking() const { return timer_ != 0; }
    QShortcut* undoShortcut() const { return shortcut_; }
    QAbstractButton* undoButton() const { return undoButton_; }
    QString labelText() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();
    void startTicking();
    void stopTicking();

    std::function<void()> onUndo_;
    UndoToast toast_;
    review::CountdownRing* ring_;
    class QLabel* label_;
    review::PlateButton* undoButton_;
    QShortcut* shortcut_;
    platform::Scheduler::Id timer_ = 0;
};

// A frameless text button that lights up under the pointer (the header's "Clear").
class QuietButton : public KitButton {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 6;

    QuietButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
    QColor labelColour() const { return look().label; }
    QColor fillColour() const { return look().fill; }

protected:
    ButtonLook lookFor(State state) const override;
};
