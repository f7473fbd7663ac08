#pragma once
#include "controls/Buttons.h"
#include "platform/Scheduler.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QSizeF>
#include <QWidget>

class OnboardingModel;
class Prefs;
class QScrollArea;
class QHBoxLayout;

// The onboarding window's content: the step area (the step's view in a scroll area that
// scrolls only when the step is taller) over the footer with the progress capsules and the
// step's buttons. While shown it reads the permissions every second.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int viewWidth = 440;
    static constexpr int viewHeight = 600;
    static constexpr int footerHeight = 64;
    static constexpr int stepHeight = viewHeight - footerHeight;
    static constexpr double pollInterval = 1.0;
    static constexpr double fadeDuration = 0.22;

    // One footer button: its title, its look, and whether it goes back (else forward).
    struct FooterButton {
        QString title;
        SWButtonStyle::Kind kind;
        bool back = false;
        bool operator==(const FooterButton&) const = default;
    };
    // The footer's buttons for a step and the permissions, leading first.
    static QList<FooterButton> footerButtons(int step, bool accessibility, bool screenRecording);
    // The progress capsule of `index` while `step` is shown: its size and colour.
    struct Capsule {
        QSizeF size;
        QColor colour;
    };
    static Capsule capsule(int index, int step);

    OnboardingView(OnboardingModel& model, Prefs& prefs, QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingModel& model() const { return model_; }
    // The step view shown now.
    QWidget* stepView() const { return step_; }
    QScrollArea* stepArea() const { return area_; }
    QList<SWButton*> buttons() const { return buttons_; }
    // While a step change animates: the picture of the old step fading out over the new
    // one (null otherwise), and how far the change has come (1 when none runs).
    QWidget* fadingStep() const { return fading_; }
    double changeProgress() const;
    bool polling() const { return poll_ != 0; }

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;
    // A press on the background (one no control takes) moves the window, as the window's
    // background moves it on the desktop the program comes from.
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void showStep(bool animated);
    void rebuildFooter(bool animated);
    void startChange();
    void tickChange();
    void endChange();

    OnboardingModel& model_;
    Prefs& prefs_;
    QScrollArea* area_ = nullptr;
    QWidget* step_ = nullptr;
    QWidget* footer_ = nullptr;
    QHBoxLayout* buttonRow_ = nullptr;
    QList<SWButton*> buttons_;
    platform::Scheduler::Id poll_ = 0;
    platform::Scheduler::Id change_ = 0;
    double changeStart_ = 0;
    QWidget* fading_ = nullptr; // the old step's picture
    QWidget* capsules_ = nullptr;
    QList<QWidget*> incoming_; // the new step and the buttons that appear
    bool dragging_ = false;
    QPoint dragGrab_, dragWindowStart_;
};
