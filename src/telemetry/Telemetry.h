#pragma once
#include "core/Agents.h"
#include "core/SharedScope.h"
#include "platform/Scheduler.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace platform {
class Defaults;
class HttpClient;
class SerialQueue;
} // namespace platform

// The anonymous usage-statistics client: a queue of usage events kept on disk, posted
// in batches to the statistics endpoint, with a daily heartbeat and the permission
// state. It never reports a failure to its callers.
class Telemetry : public QObject {
    Q_OBJECT

public:
    // ---- Values, events and the payload ------------------------------------------------

    // One property value: an integer, a Boolean or a text.
    class Value {
    public:
        Value() = default; // the integer 0 (containers need a default)
        static Value ofInt(qint64 v) { return Value(Storage(std::in_place_index<0>, v)); }
        static Value ofBool(bool v) { return Value(Storage(std::in_place_index<1>, v)); }
        static Value ofString(QString v) { return Value(Storage(std::in_place_index<2>, std::move(v))); }

        bool isInt() const { return v_.index() == 0; }
        bool isBool() const { return v_.index() == 1; }
        bool isString() const { return v_.index() == 2; }
        qint64 toInt() const { return isInt() ? std::get<0>(v_) : 0; }
        bool toBool() const { return isBool() && std::get<1>(v_); }
        QString toString() const { return isString() ? std::get<2>(v_) : QString(); }

        QJsonValue json() const;
        // A Boolean, then an integer, then a text; anything else (null, a number with a
        // fraction, an array, an object) is not a value.
        static std::optional<Value> decode(const QJsonValue& json);

        bool operator==(const Value& other) const { return v_ == other.v_; }

    private:
        using Storage = std::variant<qint64, bool, QString>;
        explicit Value(Storage v) : v_(std::move(v)) {}
        Storage v_{qint64(0)};
    };

    using Props = QMap<QString, Value>; // kept sorted by key

    // One usage event. The id identifies it within the queue and is never posted.
    struct Event {
        QUuid id;
        QString name;
        QString ts; // ISO 8601 in UTC, whole seconds, ending in "Z"
        Props props;

        // A fresh id and the current time.
        static Event make(const QString& name, Props props = {});

        static Event launch();
        // The version recorded at the previous launch, cut to its first 40 characters.
        static Event updateInstalled(const QString& fromVersion);
        static Event heartbeat();
        static Event permissions(bool accessibility, bool screenRecording);
        static Event sessionEnd(qint64 comments, double duration, bool sent);
        // error: the delivery's failure, or null when it succeeded.
        static Event send(AppID app, qint64 comments, qint64 screenshots,
                          const std::exception* error = nullptr);

        // The queue file's form: "id", "name", "ts", "props".
        QJsonObject json() const;
        static std::optional<Event> decode(const QJsonValue& json);
    };

    // The facts about this installation that head every payload.
    struct Info {
        QString installID;
        QString appVersion;
        QString build;
        QString osVersion;
        QString arch;
        QString channel;
    };

    // What one post carries; member names are the JSON keys.
    struct Payload {
        struct Wire {
            QString name;
            QString ts;
            Props props;
        };
        QString install_id;
        QString app_version;
        QString build;
        QString os_version;
        QString arch;
        QString channel;
        QList<Wire> events;

        QJsonObject json() const;
    };

    // ---- Static helpers -----------------------------------------------------------------

    // A short code for a failure, at most 40 characters.
    static QString errorCode(const std::exception& error);
    // The stored anonymous install identifier in lower case; a missing or invalid one
    // is replaced by a new one.
    static QString installID(platform::Defaults& defaults);
    // The version stored at an earlier launch when it differs from current; stores
    // current whenever it differs.
    static std::optional<QString> versionChange(platform::Defaults& defaults, const QString& current);

    static QString appVersion();
    static QString build();
    // major.minor of the running distribution.
    static QString osVersion();
    // VERSION_ID of an os-release text cut to major.minor, or the major alone when it has
    // no minor ("12" on Debian); "0" when it has no number.
    static QString osVersionFrom(const QString& osRelease);
    // The distribution's own version file for an os-release text (/etc/<ID>_version, such
    // as /etc/debian_version), or nothing.
    static std::optional<QString> versionFileFor(const QString& osRelease);
    // osVersionFrom with a minor always: taken from the version file's text when it has
    // the same major ("12.11" gives "12.11"), else ".0"; "0" stays "0".
    static QString osVersionFrom(const QString& osRelease, const QString& versionFile);
    static QString arch();
    // "release" or "dev", worked out once per process.
    static QString channel();
    static QString channelFor(const QString& executablePath, bool signedByMaker);

    static Payload payload(const QList<Event>& events, const Info& info);
    // Sorted keys, "/" left unescaped; empty bytes when writing fails.
    static QByteArray encode(const Payload& payload, bool pretty);

    // The queue file's bytes, or nothing when the queue is empty.
    static std::optional<QByteArray> encodeQueue(const QList<Event>& events);
    // The events of a queue file; empty when any part of it is not an event.
    static QList<Event> decodeQueue(const QByteArray& bytes);
    static QList<Event> readQueue(const QString& path);
    // Writes the bytes atomically, or removes the file when there are none.
    static void write(const std::optional<QByteArray>& data, const QString& path);

    // True when SNAGWISE_NO_TELEMETRY is "1".
    static bool disabledByEnvironment();
    // https://<statistics host>/api/events; empty when the build names no host.
    static QUrl endpoint();

    // ---- The client ---------------------------------------------------------------------

    static constexpr int maxQueued = 500;
    // A queue file longer than this is no queue this program wrote (500 events take a
    // fraction of it) and reads as empty.
    static constexpr qint64 maxQueueFileBytes = 4 * 1024 * 1024;
    static constexpr int batchSize = 100;
    static constexpr double requestTimeout = 10.0;
    static constexpr double quitWait = 2.0;

    // The process-wide client, posting to endpoint() with the queue file in the
    // feedback root.
    static Telemetry& shared();
    // Drops the shared instance; the next shared() makes a new one from the current
    // platform. For tests.
    static void resetShared();
    // Resets the shared instance on entry and on exit, so a test neither sees nor leaves one:
    //     FakePlatform fake; PlatformScope scope(fake); Prefs::SharedScope prefs;
    //     Telemetry::SharedScope telemetry;
    using SharedScope = SharedInstanceScope<Telemetry>;

    // A client posting to the given endpoint (an empty one: nothing is ever sent and the
    // client stays switched off) and keeping its queue in queueFile.
    Telemetry(QUrl endpoint, QString queueFile, QObject* parent = nullptr);
    ~Telemetry() override;

    void start();
    void record(const Event& event);
    void flushOnQuit();

    // Read-only views for the harness and tests.
    const QList<Event>& queue() const { return queue_; }
    bool isSending() const { return sending_; }
    bool enabled() const;
    QString file() const { return file_; }

    // The request of one batch.
    struct Request {
        QUrl url;
        QByteArray body;
        double timeout = requestTimeout;
    };
    Request request(const QList<Event>& batch, const Info& info) const;

private:
    // Carries the success of the post at quit from the network thread to the waiting
    // main thread.
    struct Flag {
        std::mutex lock;
        bool on = false;
    };

    void resume();
    void dropQueue();
    void checkPermissions();
    void heartbeatIfDue();
    void flush();
    void save();
    void makeInfo();
    void onSettingChanged(bool on);
    void removeDelivered(const QList<Event>& batch);
    bool settingOn() const;
    platform::HttpClient& session();
    platform::SerialQueue& io();

    QUrl endpoint_;
    QString file_;
    std::shared_ptr<platform::SerialQueue> io_; // made on first use
    platform::HttpClient* session_ = nullptr;   // made on first use
    platform::Scheduler* timerScheduler_ = nullptr;
    QList<Event> queue_;
    bool started_ = false;
    bool sending_ = false;
    std::optional<Info> info_;
    std::optional<std::pair<bool, bool>> permissions_;
    std::vector<platform::Scheduler::Id> timers_;
};
