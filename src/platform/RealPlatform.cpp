#include "platform/RealPlatform.h"

#include "platform/linux/JsonDefaults.h"
#include "platform/linux/LinuxBasics.h"
#include "platform/linux/NullBackends.h"
#include "platform/linux/ThreadSerialQueue.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtHttpClient.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qt/QtServices.h"

namespace {

class RealPlatform : public Platform {
public:
    explicit RealPlatform(bool gui)
        : defaults_(platform::JsonDefaultsStore::defaultFolder(), QStringLiteral("snagwise")),
          loginItem_(env_.executablePath()) {
        clock = &clock_;
        scheduler = &scheduler_;
        queues = &queues_;
        defaults = &defaults_;
        log = &log_;
        env = &env_;
        loginItem = &loginItem_;
        workspace = &workspace_;
        pasteboard = &pasteboard_;
        dialogs = &dialogs_;
        updater = &updater_;
        codeIdentity = &identity_;
        http = &http_;
        windowList = &nullWindows_;
        screenCapture = &nullCapture_;
        accessibility = &nullAccessibility_;
        inputTap = &nullInput_;
        hotKeys = &nullHotKeys_;
        syntheticInput = &nullSynthetic_;
        if (gui) {
            screens_ = std::make_unique<platform::QtScreens>();
            statusItem_ = std::make_unique<platform::QtStatusItem>();
            screens = screens_.get();
            statusItem = statusItem_.get();
        }
    }

private:
    platform::QtClock clock_;
    platform::QtScheduler scheduler_;
    platform::ThreadSerialQueues queues_;
    platform::JsonDefaultsStore defaults_;
    platform::SyslogLog log_;
    platform::ProcessEnvironment env_;
    platform::AutostartLoginItem loginItem_;
    platform::LinuxWorkspace workspace_;
    platform::QtPasteboard pasteboard_;
    platform::QtDialogs dialogs_;
    platform::LogUpdater updater_;
    platform::UnsignedIdentity identity_;
    platform::QtHttpClient http_;
    platform::NullWindowList nullWindows_;
    platform::NullScreenCapture nullCapture_;
    platform::NullAccessibility nullAccessibility_;
    platform::NullInputTap nullInput_;
    platform::NullHotKeys nullHotKeys_;
    platform::NullSyntheticInput nullSynthetic_;
    std::unique_ptr<platform::QtScreens> screens_;
    std::unique_ptr<platform::QtStatusItem> statusItem_;
};

} // namespace

std::unique_ptr<Platform> makeRealPlatform(bool gui) { return std::make_unique<RealPlatform>(gui); }
