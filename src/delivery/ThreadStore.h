#pragma once
#include "core/Agents.h"
#include "delivery/Kestrel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

// The observable cache of every agent application's thread list, its error texts and
// Kestrel Code's projects, with the queries the review panel runs on it. Lives on the main
// thread; refresh() reads through the destination table off the main thread (one serial
// queue per application, so different applications load side by side) and publishes
// every result back on the main thread. Nothing is written to disk.
class ThreadStore : public QObject {
    Q_OBJECT
public:
    using ThreadMap = QHash<AppID, QList<AgentThread>>;
    using ErrorMap = QHash<AppID, QString>;
    using AppSet = QSet<AppID>;
    using ProjectList = QList<PickProject>;
    // Reads Kestrel Code's projects, most recently updated first; may throw.
    using ProjectReader = std::function<QList<Kestrel::Project>()>;

private:
    Q_PROPERTY(ThreadMap threads READ threads NOTIFY threadsChanged)
    Q_PROPERTY(AppSet loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(ErrorMap errors READ errors NOTIFY errorsChanged)
    Q_PROPERTY(ProjectList kestrelProjects READ kestrelProjects NOTIFY kestrelProjectsChanged)

public:
    // One day of a thread list: "Today", "Yesterday" or "Earlier".
    struct Group {
        QString title;
        QList<AgentThread> threads;
        bool operator==(const Group&) const = default;
    };

    // Kestrel Code's projects come from Kestrel::projects().
    explicit ThreadStore(QObject* parent = nullptr);
    explicit ThreadStore(ProjectReader readProjects, QObject* parent = nullptr);

    // Each application's last successfully read list, newest first.
    const ThreadMap& threads() const { return threads_; }
    // The applications whose refresh is under way.
    const AppSet& loading() const { return loading_; }
    // The last refresh's failure, or the application's empty-list text.
    const ErrorMap& errors() const { return errors_; }
    // Kestrel Code's projects, each with its kestrelID.
    const ProjectList& kestrelProjects() const { return kestrelProjects_; }

    // Reloads one application's list; never fails (outcomes land in the fields). While that
    // application is loading, returns at once without a second read. `done` runs on the main
    // thread when this call's work is over (at once for a refresh already under way).
    void refresh(AppID app, std::function<void()> done = {});
    // Reloads several applications side by side; `done` runs when every one has finished.
    void refresh(const QList<AppID>& apps, std::function<void()> done = {});
    // Replaces one application's list (sorted newest first) and removes its error text.
    void seed(AppID app, QList<AgentThread> threads);
    // Replaces Kestrel Code's projects (demonstration content).
    void seedProjects(ProjectList projects);

    // The thread of that application with that id, in list order; nothing for no id.
    std::optional<AgentThread> thread(AppID app, const std::optional<QString>& id) const;
    // The list filtered by the search text (title, subtitle or folder, ignoring case) and,
    // unless showSettled, without settled threads that are not running; grouped by the day
    // of `updated` in local time, empty groups left out.
    QList<Group> groups(AppID app, const QString& query, bool showSettled) const;
    // The projects a new thread can start in: Kestrel Code's own, or the distinct absolute
    // folders of the application's threads, most recently active first; filtered by name
    // or path.
    QList<PickProject> projects(AppID app, const QString& query) const;

    // What the review panel shows for an application whose list is empty.
    static QString emptyListText(AppID app);
    // Sorted by `updated`, newest first; equal dates keep their order.
    static QList<AgentThread> sortedNewestFirst(QList<AgentThread> threads);

Q_SIGNALS:
    void threadsChanged();
    void loadingChanged();
    void errorsChanged();
    void kestrelProjectsChanged();

private:
    struct ReadResult {
        std::optional<QList<AgentThread>> threads;
        QString error;
    };
    void readThreads(AppID app, std::function<void()> done);
    void publish(AppID app, const ReadResult& result);
    void setKestrelProjects(const std::optional<QList<Kestrel::Project>>& projects);

    ProjectReader readProjects_;
    ThreadMap threads_;
    AppSet loading_;
    ErrorMap errors_;
    ProjectList kestrelProjects_;
};
