/*
 * Works out on a queue how the server entry in a config file relates to an executable and, on
 * request, a count from the connected process ids, then posts the result through the scheduler.
 * registration() remembers the last file it looked at for the whole process and reads it again
 * only when its path, existence, time or size changes. run() gives its job copies and shared
 * flags, so the job does not depend on the object's lifetime.
 */
#include "popover/ChannelCheck.h"

#include "delivery/Channel.h"
#include "delivery/Process.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "popover/PageRules.h"

#include <QDateTime>
#include <QFileInfo>
#include <mutex>

namespace {

// Describes one file, the last one asked about; alternating between two paths reads each time. A
// size of -1 stands for a missing file.
struct ConfigState {
    std::mutex lock;
    QString path;
    bool exists = false;
    QDateTime modified;
    qint64 size = -1;
    std::optional<Channel::ServerEntry> entry;
    int reads = 0;
};

ConfigState& config() {
    static ConfigState state;
    return state;
}

} // namespace

ChannelCheck::Sources ChannelCheck::realSources() {
    return {[] { return Channel::configPath(); }, [] { return Channel::Hub::shared().connected(); },
            [](qint32 pid) { return ProcessTree::arguments(pid); }};
}

// The flags are shared so that a job still queued can use them after this object is gone.
ChannelCheck::ChannelCheck(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), inFlight_(std::make_shared<bool>(false)),
      alive_(std::make_shared<bool>(true)) {}

ChannelCheck::~ChannelCheck() {
    *alive_ = false;
}

Channel::Registration ChannelCheck::registration(const QString& path, const QString& executable) {
    std::optional<Channel::ServerEntry> entry;
    {
        ConfigState& c = config();
        // Held through the read as well, so callers arriving together wait and share one read.
        std::lock_guard hold(c.lock);
        const QFileInfo info(path);
        const bool exists = info.exists();
        const QDateTime modified = exists ? info.lastModified() : QDateTime();
        const qint64 size = exists ? info.size() : -1;
        if (path != c.path || exists != c.exists || modified != c.modified || size != c.size) {
            c.path = path;
            c.exists = exists;
            c.modified = modified;
            c.size = size;
            // Cleared before reading, so an unreadable file counts as having no entry until it
            // changes.
            c.entry.reset();
            if (exists) {
                ++c.reads;
                if (const std::optional<QByteArray> config = Channel::readConfig(path))
                    c.entry = Channel::serverEntryIn(*config);
            }
        }
        entry = c.entry;
    }
    // The executable is not part of what is remembered, so the comparison is made anew on each
    // call.
    return Channel::registrationOf(entry, executable);
}

bool ChannelCheck::registered(const QString& path) {
    return registration(path, sys::env().executablePath()) == Channel::Registration::here;
}

int ChannelCheck::configReads() {
    std::lock_guard hold(config().lock);
    return config().reads;
}

void ChannelCheck::forgetConfig() {
    ConfigState& c = config();
    std::lock_guard hold(c.lock);
    c.path.clear();
    c.exists = false;
    c.modified = QDateTime();
    c.size = -1;
    c.entry.reset();
    c.reads = 0;
}

void ChannelCheck::run(bool withConnections, std::function<void(Result)> done) {
    // A call during a running check is dropped and its callback is not called. The flag is a plain
    // bool, so run() must be called on the thread that runs the scheduler's posted work.
    if (*inFlight_)
        return;
    *inFlight_ = true;
    auto queue = Platform::current().queues->named(QString::fromLatin1(queueLabel));
    queue->async([sources = sources_, withConnections, done = std::move(done), inFlight = inFlight_,
                  alive = alive_, executable = sys::env().executablePath()] {
        Result result;
        result.registration = registration(sources.configPath(), executable);
        result.registered = result.registration == Channel::Registration::here;
        if (withConnections)
            result.connected = PageRules::countConnected(sources.connectedPids(), sources.arguments);
        // The flag is cleared before the callback, so the callback may start the next check, and
        // it is cleared even when the object is gone.
        sys::scheduler().post([result, done, inFlight, alive] {
            *inFlight = false;
            if (*alive)
                done(result);
        });
    });
}
