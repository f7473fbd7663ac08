#include "platform/Permissions.h"
#include "platform/Accessibility.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/ScreenCapture.h"

namespace permissions {

bool accessibilityGranted() {
    if (!Platform::hasCurrent() || !Platform::current().accessibility)
        return false;
    return Platform::current().accessibility->granted();
}

bool screenRecordingGranted() {
    if (!Platform::hasCurrent() || !Platform::current().screenCapture)
        return false;
    return Platform::current().screenCapture->preflight();
}

void allowAccessibility() {
    Platform& p = Platform::current();
    p.accessibility->isTrustedPrompting();
    if (const std::optional<QString> why = p.accessibility->enableDesktop()) {
        sys::logLine(QStringLiteral("accessibility is off: ") + *why);
        p.dialogs->alert(QStringLiteral("Snagwise needs Accessibility"), *why, {QStringLiteral("OK")});
    }
}

void allowScreenRecording() {
    Platform::current().screenCapture->request();
}

} // namespace permissions
