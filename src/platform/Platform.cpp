#include "platform/Platform.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Environment.h"
#include "platform/Log.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<Platform*> currentPlatform{nullptr};
}

Platform& Platform::current() {
    Platform* p = currentPlatform.load();
    if (!p) {
        std::fputs("Snagwise: no platform installed\n", stderr);
        std::abort();
    }
    return *p;
}

bool Platform::hasCurrent() {
    return currentPlatform.load() != nullptr;
}

void Platform::setCurrent(Platform* platform) {
    currentPlatform.store(platform);
}

PlatformScope::PlatformScope(Platform& platform) : previous_(currentPlatform.load()) {
    Platform::setCurrent(&platform);
}

PlatformScope::~PlatformScope() {
    Platform::setCurrent(previous_);
}

namespace sys {
platform::Clock& clock() {
    return *Platform::current().clock;
}
platform::Scheduler& scheduler() {
    return *Platform::current().scheduler;
}
platform::DefaultsStore& defaults() {
    return *Platform::current().defaults;
}
platform::Environment& env() {
    return *Platform::current().env;
}
platform::Log& log() {
    return *Platform::current().log;
}
void logLine(const QString& message, platform::LogLevel level) {
    Platform::current().log->write(message, level);
}
bool hasTimers() {
    return Platform::hasCurrent() && Platform::current().clock && Platform::current().scheduler;
}
bool reduceMotion() {
    return Platform::hasCurrent() && Platform::current().workspace &&
           Platform::current().workspace->reduceMotion();
}
} // namespace sys
