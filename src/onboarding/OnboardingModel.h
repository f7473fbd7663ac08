#pragma once
#include <QObject>
#include <functional>
#include <optional>

class Prefs;

// What every step of the onboarding window shares: the step shown, the two permissions as
// last read, the post-migration flag and the open-at-login choice of the last step.
class OnboardingModel : public QObject {
    Q_OBJECT
public:
    static constexpr int lastStep = 4;

    // `prefs` gives the initial open-at-login choice: on while onboarding is not done,
    // afterwards whether the program is enabled as a login item.
    explicit OnboardingModel(int step, QObject* parent = nullptr);
    OnboardingModel(int step, Prefs& prefs, QObject* parent = nullptr);

    int step() const { return step_; }
    // Stores the step under onboardingStep on every call, changed or not.
    void setStep(int step);
    // Whether the step change being told now is to be animated: a move by next() or back()
    // unless the desktop asks for less motion; a jump set from outside (Show Welcome) is not.
    bool stepChangeAnimated() const { return animated_; }

    bool accessibility() const { return accessibility_; }
    void setAccessibility(bool granted);
    bool screenRecording() const { return screenRecording_; }
    void setScreenRecording(bool granted);

    // This showing is the welcome after the migration from the former product.
    bool migrated = false;
    // When true, refreshing leaves the permission flags alone (pictures of fixed states).
    bool frozen = false;
    // When set, the demonstration step holds its stage at this time.
    std::optional<double> stageTime;
    // Run by next() on the last step.
    std::function<void()> onFinish = [] {};

    // The last step's "Open at login" switch; applied only when the onboarding finishes.
    bool openAtLogin() const { return openAtLogin_; }
    void setOpenAtLogin(bool on);

    // Reads both permissions again (never prompting) and publishes only a change.
    void refreshPermissions();
    // Moves on a step; on the last one, finishes.
    void next();
    // Back a step, never below the first.
    void back();

Q_SIGNALS:
    void stepChanged();
    void accessibilityChanged();
    void screenRecordingChanged();
    void openAtLoginChanged();

private:
    bool animated_ = false;
    int step_;
    bool accessibility_;
    bool screenRecording_;
    bool openAtLogin_;
};
