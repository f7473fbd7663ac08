#pragma once
#include "delivery/ChannelRegistration.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The Send-to page's look at the Claude Code channel: is it registered in Claude Code's
// configuration, and how many Claude Code sessions loaded it and are connected now. The
// reads (a configuration file that can grow large, the hub's queue, every process's
// arguments) run on a queue of their own; the answer comes back on the main thread.
class ChannelCheck : public QObject {
    Q_OBJECT
public:
    struct Result {
        bool registered = false; // registration == here
        Channel::Registration registration = Channel::Registration::none;
        int connected = 0;
        bool operator==(const Result&) const = default;
    };
    // Where the answers come from; the real ones by default.
    struct Sources {
        std::function<QString()> configPath;
        std::function<QList<qint32>()> connectedPids;
        std::function<QStringList(qint32)> arguments;
    };
    static Sources realSources();
    static constexpr const char* queueLabel = "snagwise.sendto";

    explicit ChannelCheck(Sources sources = realSources(), QObject* parent = nullptr);
    ~ChannelCheck() override;

    // Starts a check unless one is still running; `done` runs on the main thread.
    // `withConnections` false leaves the connection count at 0 (the registration only).
    void run(bool withConnections, std::function<void(Result)> done);
    bool inFlight() const { return *inFlight_; }

    // Whether the configuration file lists the channel and it starts a channel server
    // (Channel::registrationOf, for the running executable). The file is read again only
    // when its modification time or size changed since the last read (any thread); whether
    // the program it names exists is asked every time.
    static Channel::Registration registration(const QString& path, const QString& executable);
    static bool registered(const QString& path);
    // How often the file was read (tests).
    static int configReads();
    static void forgetConfig();

private:
    Sources sources_;
    std::shared_ptr<bool> inFlight_;
    std::shared_ptr<bool> alive_;
};
