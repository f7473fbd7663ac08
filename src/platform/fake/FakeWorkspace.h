/*
 * Stands in for the desktop: calls that open, quit or activate something leave a trace in public
 * lists or counts, and questions are answered from public tables. openResult is the answer to the
 * opening calls, which are recorded even when it is false. Nothing here locks, so calls from
 * several threads need their own ordering.
 */
#pragma once
#include "platform/Workspace.h"

#include <QHash>
#include <QStringList>

namespace platform {

// Records what the program asked the desktop to do; answers from scripted tables.
class FakeWorkspace : public Workspace {
public:
    bool openURL(const QUrl& url) override {
        openedURLs.append(url);
        // An open without a choice counts as activating; the entry keeps this list in step with
        // openedURLs.
        openActivations.append(true);
        return openResult;
    }
    bool openURL(const QUrl& url, bool activate) override {
        openedURLs.append(url);
        openActivations.append(activate);
        return openResult;
    }
    // A scheme counts as handled unless it is listed, and the comparison is case-sensitive.
    bool handlesScheme(const QString& scheme) const override { return !unhandledSchemes.contains(scheme); }
    bool openPath(const QString& path) override {
        openedPaths.append(path);
        return openResult;
    }
    bool runTerminalScript(const QString& path) override {
        terminalScripts.append(path);
        return openResult;
    }
    std::optional<QString> appLocation(const QString& bundleID) const override {
        auto it = appLocations.find(bundleID);
        // No entry gives std::nullopt, which differs from an entry with an empty path.
        if (it == appLocations.end())
            return std::nullopt;
        return *it;
    }
    QList<RunningApp> runningApps(const QString& bundleID) const override {
        QList<RunningApp> out;
        for (const auto& app : running)
            if (app.bundleID == bundleID)
                out.append(app);
        return out;
    }
    std::optional<RunningApp> appOfProcess(qint64 pid) const override {
        for (const auto& app : running)
            if (app.pid == pid)
                return app;
        return std::nullopt;
    }
    bool terminate(qint64 pid) override {
        // Only the request is recorded: the app stays in running, like one that is slow to quit or
        // refuses, until the list is edited or forceTerminate is called.
        terminated.append(pid);
        return true;
    }
    bool forceTerminate(qint64 pid) override {
        forceTerminated.append(pid);
        // Takes out every entry with this pid, so later lookups no longer find it. An unknown pid
        // changes nothing here but is still recorded and answered with true.
        running.erase(std::remove_if(running.begin(), running.end(),
                                     [pid](const RunningApp& a) { return a.pid == pid; }),
                      running.end());
        return true;
    }
    bool activate(qint64 pid) override {
        // Recorded and answered with true even when the pid isn't in running.
        activated.append(pid);
        return true;
    }
    void activateSelf() override { ++selfActivations; }
    bool reduceMotion() const override { return reduceMotionOn; }

    QList<QUrl> openedURLs;
    QList<bool> openActivations; // one per openedURLs entry
    QStringList openedPaths;
    QStringList terminalScripts;
    QStringList unhandledSchemes; // link schemes no application takes
    QHash<QString, QString> appLocations;
    QList<RunningApp> running;
    QList<qint64> terminated;
    QList<qint64> forceTerminated;
    QList<qint64> activated;
    int selfActivations = 0;
    bool reduceMotionOn = false;
    bool openResult = true;
};

} // namespace platform
