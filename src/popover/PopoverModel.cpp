/*
 * Holds the state shared by the popover's pages and announces each change with a signal. The
 * setters return early when the value is the same, so listeners hear only real changes. A page
 * change takes one of two ways: setPage moves at once without motion, while go sets the direction
 * first and posts the move to the scheduler. The view then reads page, motion and direction when
 * pageChanged arrives, and uses spring as its progress curve.
 */
#include "popover/PopoverModel.h"
#include "platform/Permissions.h"

#include "core/Model.h"
#include "platform/Accessibility.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/SafeFiles.h"
#include "platform/Scheduler.h"
#include "platform/ScreenCapture.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QPointer>
#include <cmath>

// These strings are exchanged as stored values and also become the page widgets' object names in
// PopoverView, so renaming one affects both.
QString rawValue(PopoverPage page) {
    switch (page) {
    case PopoverPage::home:
        return QStringLiteral("home");
    case PopoverPage::shortcuts:
        return QStringLiteral("shortcuts");
    case PopoverPage::sendTo:
        return QStringLiteral("sendTo");
    case PopoverPage::permissions:
        return QStringLiteral("permissions");
    case PopoverPage::general:
        return QStringLiteral("general");
    }
    return {};
}

QString pageTitle(PopoverPage page) {
    switch (page) {
    case PopoverPage::home:
        return QStringLiteral("Snagwise");
    case PopoverPage::shortcuts:
        return QStringLiteral("Shortcuts");
    case PopoverPage::sendTo:
        return QStringLiteral("Send to");
    case PopoverPage::permissions:
        return QStringLiteral("Permissions");
    case PopoverPage::general:
        return QStringLiteral("General");
    }
    return {};
}

// Both flags start from the platform's present answer, so the first refresh signals only what has
// changed since construction.
PopoverModel::PopoverModel(QObject* parent)
    : QObject(parent), accessibility_(accessibilityGranted()), screenRecording_(screenRecordingGranted()) {}

void PopoverModel::setPage(PopoverPage page) {
    // Reset before the early return, so that setting the page already shown also clears a spring
    // left over from an earlier go.
    motion_ = Motion::none;
    if (page == page_)
        return;
    page_ = page;
    Q_EMIT pageChanged();
}

void PopoverModel::setForward(bool forward) {
    if (forward == forward_)
        return;
    forward_ = forward;
    Q_EMIT forwardChanged();
}

void PopoverModel::setSessionActive(bool active) {
    if (active == sessionActive_)
        return;
    sessionActive_ = active;
    Q_EMIT sessionActiveChanged();
}

void PopoverModel::setAccessibility(bool granted) {
    if (granted == accessibility_)
        return;
    accessibility_ = granted;
    Q_EMIT accessibilityChanged();
}

void PopoverModel::setScreenRecording(bool granted) {
    if (granted == screenRecording_)
        return;
    screenRecording_ = granted;
    Q_EMIT screenRecordingChanged();
}

int PopoverModel::permissionsNeeded() const {
    return (accessibility_ ? 0 : 1) + (screenRecording_ ? 0 : 1);
}

void PopoverModel::refreshPermissions() {
    if (frozen)
        return;
    // Both permissions are read before either is published, so the slots run by the first signal
    // do not come between the two reads.
    const bool accessibility = accessibilityGranted();
    const bool screenRecording = screenRecordingGranted();
    if (accessibility != accessibility_)
        setAccessibility(accessibility);
    if (screenRecording != screenRecording_)
        setScreenRecording(screenRecording);
}

void PopoverModel::go(PopoverPage page, bool forward) {
    setForward(forward);
    // The direction is in place one turn before the page moves, so both the outgoing and
    // the incoming page slide the new way.
    QPointer<PopoverModel> self(this);
    // The model may be destroyed before the posted call runs; the guarded pointer then reads null
    // and the call does nothing.
    sys::scheduler().post([self, page] {
        if (!self)
            return;
        const Motion motion = sys::reduceMotion() ? Motion::none : Motion::spring;
        // Compared when the call runs, not when it was posted: of two quick requests for the same
        // page, the second finds it in place and sends no signal.
        if (page == self->page_)
            return;
        // Page and motion are both set before the signal, because the view's slot reads them while
        // the signal is being sent.
        self->page_ = page;
        self->motion_ = motion;
        Q_EMIT self->pageChanged();
    });
}

// Maps seconds since the start to progress. With response 0.32 and damping 0.92, omega is about
// 19.6 and the damped frequency about 7.7, so t = 0.1 gives roughly 0.61.
double PopoverModel::spring(double t) {
    if (t <= 0)
        return 0;
    // At 0.6 seconds the curve is within about 0.0001 of 1, far less than a pixel over the
    // popover's width, so the jump to exactly 1 cannot be seen.
    if (t >= springSettle)
        return 1;
    // A damped spring from 0 to 1 starting at rest.
    const double omega = 2 * M_PI / springResponse;
    const double zeta = springDamping;
    // The damping must stay below 1: at 1 the root is zero and the division below fails, and above
    // 1 the root has no real value.
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * t);
    return 1 - decay * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
}

void PopoverModel::openFolder() {
    // The root is a URL; the folder and file manager calls below take a local path.
    const QString root = Sender::root().toLocalFile();
    // It usually exists; a failure shows when the file manager opens it.
    platform::files::makePrivateFolder(root);
    Platform::current().workspace->openPath(root);
}

// The same reads and requests as every other window that shows the permissions.
bool PopoverModel::accessibilityGranted() {
    return permissions::accessibilityGranted();
}

bool PopoverModel::screenRecordingGranted() {
    return permissions::screenRecordingGranted();
}

void PopoverModel::allowAccessibility() {
    permissions::allowAccessibility();
}

void PopoverModel::allowScreenRecording() {
    permissions::allowScreenRecording();
}
