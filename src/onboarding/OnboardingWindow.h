#pragma once
#include "onboarding/OnboardingHost.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class OnboardingModel;
class OnboardingView;

namespace platform {
class Defaults;
}

// The onboarding window's controller. It builds a model, a view and a window on show and
// drops them when the window closes; closing it, however, marks onboarding done. Quitting
// the application (from any road: the menu, the popover, a signal) closes the window too,
// and that keeps the stored step, so the next launch resumes there.
class OnboardingWindow : public QObject, public OnboardingHost {
    Q_OBJECT
public:
    static constexpr int windowWidth = 440;
    static constexpr int windowHeight = 600;

    // Where a showing without a step starts: the stored onboardingStep (kept within the
    // steps) while onboarding is not done; step 0 otherwise or when no integer is stored.
    static int startStep(const platform::Defaults& defaults, bool onboardingDone);
    // The window that hosts `view`: 440 × 600, titled, closable, not resizable, in the
    // window colour. It takes the view.
    static std::unique_ptr<QWidget> makeWindow(OnboardingView* view);

    OnboardingWindow();
    ~OnboardingWindow() override;

    void show(std::optional<int> step, bool migrated) override;

    // Present exactly while a window made by show exists.
    QWidget* window() const { return window_.get(); }
    OnboardingModel* model() const { return model_.get(); }

    // Told each window show makes (the application keeps it in screenshots).
    std::function<void(QWidget*)> onWindowMade = [](QWidget*) {};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish();
    void closed();

    std::unique_ptr<OnboardingModel> model_;
    std::unique_ptr<QWidget> window_;
    bool quitting_ = false; // the application is quitting: its closing of windows finishes nothing
};
