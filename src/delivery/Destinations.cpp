/*
 * Keeps one mutex-guarded table from AppID to Destination, its slots empty until the first lookup
 * fills them with a shared built-in object. Replacing an entry and restoring it at the end of a
 * Scope are the same exchange, so an empty slot put back simply gets its built-in again on the
 * next lookup.
 */
#include "delivery/Destinations.h"

#include "core/Failures.h"
#include "core/Sender.h"
#include "core/Settings.h"
#include "delivery/ClaudeCode.h"
#include "delivery/Codex.h"
#include "delivery/Kestrel.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <mutex>

namespace {

// The entry of an application when nothing was installed for it.
std::shared_ptr<Destination> builtIn(AppID app) {
    // Indexed by the AppID's integer value, so the order here must follow the enum's.
    static const std::shared_ptr<Destination> builtIns[] = {
        std::make_shared<KestrelDestination>(),
        std::make_shared<CodexDestination>(),
        std::make_shared<ClaudeDestination>(),
    };
    return builtIns[int(app)];
}

struct Table {
    std::mutex mutex;
    std::shared_ptr<Destination> entries[std::size(CaseList<AppID>::cases)];
};

Table& table() {
    static Table t;
    return t;
}

// Returns the previous entry, null if the slot was never filled. The old object leaves with the
// return value, so its destructor cannot run while the mutex is held.
std::shared_ptr<Destination> swapEntry(AppID app, std::shared_ptr<Destination> destination) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    std::swap(t.entries[int(app)], destination);
    return destination;
}

} // namespace

namespace Destinations {

// The lock covers the lookup only; the returned reference shares no ownership.
Destination& forApp(AppID app) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto& entry = t.entries[int(app)];
    if (!entry)
        entry = builtIn(app);
    return *entry;
}

void install(AppID app, std::shared_ptr<Destination> destination) {
    swapEntry(app, std::move(destination));
}

void checkInstalled(Prefs& prefs) {
    QSet<AppID> installed;
    for (AppID app : allCases<AppID>())
        if (forApp(app).isInstalled())
            installed.insert(app);
    prefs.setInstalledApps(std::move(installed));
}

Scope::Scope(AppID app, std::shared_ptr<Destination> destination)
    : app_(app), previous_(swapEntry(app, std::move(destination))) {}

Scope::~Scope() {
    swapEntry(app_, std::move(previous_));
}

void runTerminalScript(const QString& path, const QString& text) {
    Sender::writeAtomically(path, text.toUtf8(), 0700);
    if (!Platform::current().workspace->runTerminalScript(path))
        throw DestinationError(QStringLiteral("Can't open ") + path + QStringLiteral("."));
}

} // namespace Destinations
