#include "platform/Permissions.h"
#include "platform/Accessibility.h"
#include "platform/Platform.h"
#include "platform/ScreenCapture.h"

namespace permissions {

bool accessibilityGranted() {
    return Platform::current().accessibility->isTrusted();
}

bool screenRecordingGranted() {
    return Platform::current().screenCapture->preflight();
}

void allowAccessibility() {
    Platform::current().accessibility->isTrustedPrompting();
}

void allowScreenRecording() {
    Platform::current().screenCapture->request();
}

} // namespace permissions
