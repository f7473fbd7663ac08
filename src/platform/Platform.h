#pragma once
#include "platform/Log.h"
#include <QString>

namespace platform {
class Clock;
class Scheduler;
class SerialQueues;
class DefaultsStore;
class Log;
class Environment;
class LoginItem;
class Workspace;
class Pasteboard;
class Dialogs;
class StatusItem;
class Screens;
class WindowStack;
class ScreenCapture;
class Accessibility;
class GlobalInput;
class HotKeys;
class SyntheticInput;
class Updater;
class HttpClient;
class CodeIdentity;
class WindowShapes;
} // namespace platform

// The services the program runs on. One Platform is current for the process; the real
// one is made at start-up, tests install a FakePlatform with a PlatformScope.
class Platform {
public:
    platform::Clock* clock = nullptr;
    platform::Scheduler* scheduler = nullptr;
    platform::SerialQueues* queues = nullptr;
    platform::DefaultsStore* defaults = nullptr;
    platform::Log* log = nullptr;
    platform::Environment* env = nullptr;
    platform::LoginItem* loginItem = nullptr;
    platform::Workspace* workspace = nullptr;
    platform::Pasteboard* pasteboard = nullptr;
    platform::Dialogs* dialogs = nullptr;
    platform::StatusItem* statusItem = nullptr;
    platform::Screens* screens = nullptr;
    platform::WindowStack* windowStack = nullptr;
    platform::ScreenCapture* screenCapture = nullptr;
    platform::Accessibility* accessibility = nullptr;
    platform::GlobalInput* globalInput = nullptr;
    platform::HotKeys* hotKeys = nullptr;
    platform::SyntheticInput* syntheticInput = nullptr;
    platform::Updater* updater = nullptr;
    platform::HttpClient* http = nullptr;
    platform::CodeIdentity* codeIdentity = nullptr;
    platform::WindowShapes* windowShapes = nullptr;

    Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
    virtual ~Platform() = default;

    static Platform& current();
    static bool hasCurrent();
    static void setCurrent(Platform* platform);
};

// Installs a platform for the life of the scope and restores the previous one.
class PlatformScope {
public:
    explicit PlatformScope(Platform& platform);
    ~PlatformScope();
    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;

private:
    Platform* previous_;
};

// Shorthands for the services used everywhere.
namespace sys {
platform::Clock& clock();
platform::Scheduler& scheduler();
platform::DefaultsStore& defaults();
platform::Environment& env();
platform::Log& log();
// Writes "Snagwise: <message>" to the system log; failures at warning or error.
void logLine(const QString& message, platform::LogLevel level = platform::LogLevel::notice);
// Whether a platform with a clock and a scheduler is installed, so timers and animations can run.
bool hasTimers();
// Whether the user asked the system to reduce motion; false with no platform or workspace.
bool reduceMotion();
} // namespace sys
