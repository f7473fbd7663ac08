#include "platform/RealPlatform.h"

#include "platform/linux/JsonDefaults.h"
#include "platform/linux/LinuxBasics.h"
#include "platform/linux/NullBackends.h"
#include "platform/linux/ThreadSerialQueue.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtHttpClient.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qt/QtServices.h"

struct RealPlatform::Services {
    Services()
        : defaults(platform::JsonDefaultsStore::defaultFolder(), QStringLiteral("snagwise")),
          loginItem(env.executablePath()) {}
    platform::QtClock clock;
    platform::QtScheduler scheduler;
    platform::ThreadSerialQueues queues;
    platform::ProcessEnvironment env;
    platform::JsonDefaultsStore defaults;
    platform::SyslogLog log;
    platform::AutostartLoginItem loginItem;
    platform::LinuxWorkspace workspace;
    platform::QtPasteboard pasteboard;
    platform::QtDialogs dialogs;
    platform::LogUpdater updater;
    platform::UnsignedIdentity identity;
    platform::QtHttpClient http;
    platform::NullWindowList nullWindows;
    platform::NullScreenCapture nullCapture;
    platform::NullAccessibility nullAccessibility;
    platform::NullInputTap nullInput;
    platform::NullHotKeys nullHotKeys;
    platform::NullSyntheticInput nullSynthetic;
    std::unique_ptr<platform::QtScreens> screens;
    std::unique_ptr<platform::QtStatusItem> statusItem;
};

RealPlatform::RealPlatform() : s_(std::make_unique<Services>()) {
    clock = &s_->clock;
    scheduler = &s_->scheduler;
    queues = &s_->queues;
    defaults = &s_->defaults;
    log = &s_->log;
    env = &s_->env;
    loginItem = &s_->loginItem;
    workspace = &s_->workspace;
    pasteboard = &s_->pasteboard;
    dialogs = &s_->dialogs;
    updater = &s_->updater;
    codeIdentity = &s_->identity;
    http = &s_->http;
    windowList = &s_->nullWindows;
    screenCapture = &s_->nullCapture;
    accessibility = &s_->nullAccessibility;
    inputTap = &s_->nullInput;
    hotKeys = &s_->nullHotKeys;
    syntheticInput = &s_->nullSynthetic;
}

RealPlatform::~RealPlatform() = default;

void RealPlatform::attachDesktop() {
    if (!s_->screens)
        s_->screens = std::make_unique<platform::QtScreens>();
    if (!s_->statusItem)
        s_->statusItem = std::make_unique<platform::QtStatusItem>();
    screens = s_->screens.get();
    statusItem = s_->statusItem.get();
}
