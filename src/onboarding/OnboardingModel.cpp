/*
 * Holds the onboarding's shared state and signals changes to it. The setters emit only when a
 * value differs, and refreshPermissions() feeds fresh readings through them. next() and back()
 * both go through setStep(), which stores the step before it signals.
 */
#include "onboarding/OnboardingModel.h"
#include "core/Settings.h"
#include "platform/Defaults.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"

namespace {
const QString stepKey = QStringLiteral("onboardingStep");
}

OnboardingModel::OnboardingModel(int step, QObject* parent)
    : OnboardingModel(step, Prefs::shared(), parent) {}

// The login choice starts on for a first run even if launchAtLogin() is false; once onboarding is
// done, it follows launchAtLogin().
OnboardingModel::OnboardingModel(int step, Prefs& prefs, QObject* parent)
    : QObject(parent), step_(step), accessibility_(permissions::accessibilityGranted()),
      screenRecording_(permissions::screenRecordingGranted()),
      openAtLogin_(!prefs.onboardingDone() || prefs.launchAtLogin()) {}

void OnboardingModel::setStep(int step) {
    const bool changed = step != step_;
    step_ = step;
    Platform::current().defaults->standard().set(stepKey, qint64(step));
    if (changed)
        Q_EMIT stepChanged();
}

void OnboardingModel::setAccessibility(bool granted) {
    if (granted == accessibility_)
        return;
    accessibility_ = granted;
    Q_EMIT accessibilityChanged();
}

void OnboardingModel::setScreenRecording(bool granted) {
    if (granted == screenRecording_)
        return;
    screenRecording_ = granted;
    Q_EMIT screenRecordingChanged();
}

void OnboardingModel::setOpenAtLogin(bool on) {
    if (on == openAtLogin_)
        return;
    openAtLogin_ = on;
    Q_EMIT openAtLoginChanged();
}

void OnboardingModel::refreshPermissions() {
    if (frozen)
        return;
    setAccessibility(permissions::accessibilityGranted());
    setScreenRecording(permissions::screenRecordingGranted());
}

void OnboardingModel::next() {
    // Finishing leaves step_ and the stored step untouched.
    if (step_ >= lastStep) {
        onFinish();
        return;
    }
    // The flag is up only while stepChanged is being emitted, so directly connected slots can read
    // it; a queued slot would already see false.
    animated_ = !sys::reduceMotion();
    setStep(step_ + 1);
    animated_ = false;
}

void OnboardingModel::back() {
    animated_ = !sys::reduceMotion();
    setStep(std::max(step_ - 1, 0));
    animated_ = false;
}
