// The usage-statistics client: records, keeps, schedules and posts the events.
#include "telemetry/Telemetry.h"

#include "core/Model.h"
#include "core/Settings.h"
#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Environment.h"
#include "platform/HttpClient.h"
#include "platform/Platform.h"
#include "platform/ScreenCapture.h"
#include "platform/SerialQueue.h"

#include <QPointer>
#include <QSet>
#include <QTimeZone>
#include <chrono>
#include <cmath>
#include <semaphore>

namespace {

const QString kLastHeartbeat = QStringLiteral("telemetryLastHeartbeat");
// All four are in seconds. A heartbeat falls due after a day but is looked for hourly, so in a
// long run it can come up to about an hour late.
constexpr double kHeartbeatInterval = 86400.0;
constexpr double kFlushInterval = 900.0;
constexpr double kHeartbeatCheckInterval = 3600.0;
constexpr double kPermissionInterval = 10.0;

// The heartbeat date is kept as seconds since 1970, the defaults having no date type.
std::optional<QDateTime> storedDate(platform::Defaults& defaults, const QString& key) {
    // A missing or non-finite number reads as no date, which heartbeatIfDue takes as due. The
    // check also keeps NaN and infinity out of the integer conversion below.
    const auto seconds = defaults.doubleValue(key);
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000.0), Qt::UTC);
}

void storeDate(platform::Defaults& defaults, const QString& key, const QDateTime& date) {
    defaults.set(key, double(date.toMSecsSinceEpoch()) / 1000.0);
}

// True means the batch can leave the queue: 204 and 400 do, while 302, 429, 503 or a transport
// error keep the events for another try.
bool deliveredByFlush(const platform::HttpResult& r) {
    if (!r.error.isEmpty())
        return false;
    // A rejected batch (4xx other than 429) will never be accepted: drop it like a
    // delivered one rather than send it again and again.
    return (r.status >= 200 && r.status <= 299) || (r.status >= 400 && r.status <= 499 && r.status != 429);
}

} // namespace

namespace {
// Never destroyed in the program: the timers and the setting's subscription refer to it
// until the process ends.
Telemetry* sharedInstance = nullptr;
} // namespace

// Creation takes no lock. The new client records nothing until start() has run.
Telemetry& Telemetry::shared() {
    // The queue file lives in the feedback root, beside the feedback folders.
    if (!sharedInstance)
        sharedInstance =
            new Telemetry(endpoint(), Sender::root().toLocalFile() + QStringLiteral("/telemetry-queue.json"));
    return *sharedInstance;
}

// References obtained earlier from shared() dangle after this.
void Telemetry::resetShared() {
    delete sharedInstance;
    sharedInstance = nullptr;
}

Telemetry::Telemetry(QUrl endpoint, QString queueFile, QObject* parent)
    : QObject(parent), endpoint_(std::move(endpoint)), file_(std::move(queueFile)) {}

// The ids belong to the scheduler that issued them, so that one is kept and used here instead of
// asking for the current one. It is set before the first timer is added, so it is not null when
// the loop has work.
Telemetry::~Telemetry() {
    for (auto id : timers_)
        timerScheduler_->cancel(id);
}

// Every write and removal of the queue file goes through this one queue, which keeps them in the
// order they were asked for.
platform::SerialQueue& Telemetry::io() {
    if (!io_)
        io_ = Platform::current().queues->named(QStringLiteral("snagwise.telemetry"));
    return *io_;
}

bool Telemetry::settingOn() const {
    return Prefs::shared().shareUsageStats();
}

// Worked out afresh on each call, so a changed setting counts from the next record, flush or timer
// tick.
bool Telemetry::enabled() const {
    // Without an endpoint nothing could ever be sent, so nothing is kept either.
    return started_ && !endpoint_.isEmpty() && settingOn() && !disabledByEnvironment();
}

platform::HttpClient& Telemetry::session() {
    if (!session_)
        session_ = Platform::current().http;
    return *session_;
}

void Telemetry::start() {
    if (started_)
        return;
    // Runs even when statistics are off, so the stored version stays current and switching them on
    // later does not report an old update.
    const std::optional<QString> previous = versionChange(sys::defaults().standard(), appVersion());
    // Must come before enabled(), which tests it.
    started_ = true;
    // The change signal only fires on assignments, so the value current now is skipped.
    // The handler runs on a later turn of the main loop, with the value that was set.
    Prefs& prefs = Prefs::shared();
    connect(&prefs, &Prefs::shareUsageStatsChanged, this, [this, &prefs] {
        const bool on = prefs.shareUsageStats();
        // The client may be deleted before that later turn, hence the guarded pointer.
        sys::scheduler().post([self = QPointer<Telemetry>(this), on] {
            if (self)
                self->onSettingChanged(on);
        });
    });
    if (enabled()) {
        // The old events must be loaded before the first record(), which saves the whole queue and
        // would overwrite the file.
        queue_ = readQueue(file_);
        // Keeps the newest events: of 520 read, the first 20 are skipped.
        if (queue_.size() > maxQueued)
            queue_ = queue_.mid(queue_.size() - maxQueued);
        if (previous)
            record(Event::updateInstalled(*previous));
        record(Event::launch());
        resume();
    } else {
        // Also removes a file left by an earlier run when statistics are now off.
        dropQueue();
    }
}

void Telemetry::onSettingChanged(bool on) {
    if (on)
        resume();
    else
        dropQueue();
}

// installID may create and store an identifier, so callers check enabled() first.
void Telemetry::makeInfo() {
    if (info_)
        return;
    info_ =
        Info{installID(sys::defaults().standard()), appVersion(), build(), osVersion(), arch(), channel()};
}

// Only queues and saves; the event is posted by a later flush.
void Telemetry::record(const Event& event) {
    if (!enabled())
        return;
    makeInfo();
    queue_.append(event);
    if (queue_.size() > maxQueued)
        queue_.remove(0, queue_.size() - maxQueued);
    save();
}

// Runs at start and again whenever the setting is switched on, so each step must bear repeating.
void Telemetry::resume() {
    if (!enabled())
        return;
    makeInfo();
    platform::Defaults& defaults = sys::defaults().standard();
    // The first run only sets the starting point, so the first heartbeat comes a day later.
    if (!defaults.contains(kLastHeartbeat))
        storeDate(defaults, kLastHeartbeat, sys::clock().now());
    // Before the flush, so that a permissions event can go out in the same batch as the launch.
    checkPermissions();
    flush();
    // Timers survive the setting being switched off, their actions returning early meanwhile;
    // adding them again would double every action.
    if (!timers_.empty())
        return;
    const QPointer<Telemetry> self(this);
    timerScheduler_ = &sys::scheduler();
    const auto every = [&](double seconds, void (Telemetry::*action)()) {
        timers_.push_back(timerScheduler_->every(seconds, [self, action] {
            if (self)
                (self.data()->*action)();
        }));
    };
    every(kFlushInterval, &Telemetry::flush);
    every(kHeartbeatCheckInterval, &Telemetry::heartbeatIfDue);
    every(kPermissionInterval, &Telemetry::checkPermissions);
}

void Telemetry::heartbeatIfDue() {
    if (!enabled())
        return;
    platform::Defaults& defaults = sys::defaults().standard();
    const QDateTime now = sys::clock().now();
    const auto last = storedDate(defaults, kLastHeartbeat);
    // Exactly 86400000 ms counts as due. A stored date in the future gives a negative distance and
    // waits.
    if (last && last->msecsTo(now) < qint64(kHeartbeatInterval * 1000))
        return;
    storeDate(defaults, kLastHeartbeat, now);
    record(Event::heartbeat());
}

void Telemetry::checkPermissions() {
    if (!enabled())
        return;
    const Platform& p = Platform::current();
    const std::pair<bool, bool> now{p.accessibility->isTrusted(), p.screenCapture->preflight()};
    // Checked every ten seconds but recorded only on a change. The first check finds no earlier
    // state and so records one.
    if (permissions_ == now)
        return;
    permissions_ = now;
    record(Event::permissions(now.first, now.second));
}

Telemetry::Request Telemetry::request(const QList<Event>& batch, const Info& info) const {
    return Request{endpoint_, encode(payload(batch, info), false), requestTimeout};
}

// Matches by id, not by position, because the queue may have been trimmed at the front while the
// post was out. If 20 of a batch of 100 were trimmed, taking the first 100 would lose 20 unsent
// events.
void Telemetry::removeDelivered(const QList<Event>& batch) {
    QSet<QUuid> ids;
    for (const Event& e : batch)
        ids.insert(e.id);
    queue_.removeIf([&](const Event& e) { return ids.contains(e.id); });
}

// One post at a time, as sending_ stays set until its completion has reached the main thread.
void Telemetry::flush() {
    if (!enabled() || sending_ || queue_.isEmpty() || !info_)
        return;
    const QList<Event> batch = queue_.mid(0, batchSize);
    sending_ = true;
    const Request req = request(batch, *info_);
    const QPointer<Telemetry> self(this);
    platform::Scheduler* main = &sys::scheduler();
    // The completion comes on the client's own thread; the queue is only touched on the
    // main thread.
    session().postJSON(req.url, req.body, req.timeout, [self, main, batch](platform::HttpResult result) {
        // self is tested only inside this post, since the client could be deleted on the main
        // thread while another thread was looking at it.
        main->post([self, batch, result] {
            if (!self)
                return;
            self->sending_ = false;
            // The batch stays queued, and the next periodic flush tries again.
            if (!deliveredByFlush(result))
                return;
            self->removeDelivered(batch);
            self->save();
            // Goes on until the queue is empty: 250 events leave as 100, 100 and 50.
            if (self->enabled() && !self->queue_.isEmpty())
                self->flush();
        });
    });
}

// Blocks the caller for up to quitWait and then for the file write.
void Telemetry::flushOnQuit() {
    if (!started_ || endpoint_.isEmpty() || !settingOn() || disabledByEnvironment())
        return;
    if (!info_)
        return; // nothing was recorded in this run
    const QList<Event> batch = queue_.mid(0, batchSize);
    // With a post already out, its events are not sent a second time here; whatever is still
    // queued goes to the file.
    if (!batch.isEmpty() && !sending_) {
        // Shared ownership, because the completion may arrive after the wait has given up and this
        // function has returned.
        auto done = std::make_shared<std::binary_semaphore>(0);
        auto flag = std::make_shared<Flag>();
        const Request req = request(batch, *info_);
        session().postJSON(req.url, req.body, req.timeout, [done, flag](platform::HttpResult r) {
            // At quit only a 2xx answer counts: a rejected batch stays for the next launch.
            if (r.error.isEmpty() && r.status >= 200 && r.status <= 299) {
                std::lock_guard lock(flag->lock);
                flag->on = true;
            }
            done->release();
        });
        // The main thread is held here, so the completion has to signal directly; a result posted
        // to the main loop would not run in time.
        done->try_acquire_for(std::chrono::milliseconds(qint64(quitWait * 1000)));
        bool delivered = false;
        {
            std::lock_guard lock(flag->lock);
            delivered = flag->on;
        }
        if (delivered)
            removeDelivered(batch);
    }
    const std::optional<QByteArray> data = encodeQueue(queue_);
    const QString file = file_;
    // Waits for the write, so the file is up to date before the process ends. An empty queue
    // removes it.
    io().sync([data, file] { write(data, file); });
}

// Encodes on the calling thread, so the background write owns its bytes and never touches queue_.
void Telemetry::save() {
    const std::optional<QByteArray> data = encodeQueue(queue_);
    const QString file = file_;
    io().async([data, file] { write(data, file); });
}

void Telemetry::dropQueue() {
    queue_.clear();
    // Forgotten so that switching statistics on again records the permission state anew.
    permissions_.reset();
    const QString file = file_;
    io().async([file] { write(std::nullopt, file); });
}
