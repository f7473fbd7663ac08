/*
 * Keeps each application's thread list in memory and answers searches on it. A refresh marks the
 * application as loading, reads on that application's queue and posts the outcome back through the
 * scheduler, where publish stores it, emits the signals and clears the mark. Kestrel Code takes
 * one more hop, since its projects are read before its threads. The fields are touched only in the
 * calling code and the posted callbacks, while the queued work uses copies, so no lock is taken.
 * Lists are sorted when stored, and the queries rely on that order.
 */
#include "delivery/ThreadStore.h"

#include "core/Failures.h"
#include "core/Text.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"

#include <QPointer>
#include <algorithm>
#include <memory>

namespace {

// Tabs and Unicode space separators at both ends go; line breaks stay.
QString trimBlanks(const QString& text) {
    // A tab is a control character, not a space separator, so it needs its own test. Line breaks,
    // U+2028 and U+2029 included, are in other categories and stop the trimming.
    auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    // Stops at begin, so a text of blanks alone gives an empty result instead of a negative
    // length.
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString searchText(const QString& query) {
    return trimBlanks(query).toLower();
}

// Lowers only the haystack: the needle must already have gone through searchText, or a capital in
// it would never match.
bool contains(const QString& haystack, const QString& needle) {
    return haystack.toLower().contains(needle);
}

// The description a user sees for any failure of a destination.
QString describe(std::exception_ptr failure) {
    return describeError(failure, QStringLiteral("An unknown error occurred."));
}

std::shared_ptr<platform::SerialQueue> queueFor(AppID app) {
    return Platform::current().queues->named(QStringLiteral("snagwise.threads.") + rawValue(app));
}

} // namespace

ThreadStore::ThreadStore(QObject* parent) : ThreadStore(&Kestrel::projects, parent) {}

ThreadStore::ThreadStore(ProjectReader readProjects, QObject* parent)
    : QObject(parent), readProjects_(std::move(readProjects)) {}

QString ThreadStore::emptyListText(AppID app) {
    switch (app) {
    case AppID::kestrel:
        return QStringLiteral("No threads found. Is Kestrel Code running?");
    case AppID::codex:
        return QStringLiteral("No Codex threads yet.");
    case AppID::claude:
        return QStringLiteral("No Claude Code sessions yet.");
    }
    return {};
}

QList<AgentThread> ThreadStore::sortedNewestFirst(QList<AgentThread> threads) {
    // The comparison must stay strict: with >= two equal dates would each sort before the other,
    // which the sort does not allow.
    std::stable_sort(threads.begin(), threads.end(),
                     [](const AgentThread& a, const AgentThread& b) { return a.updated > b.updated; });
    return threads;
}

void ThreadStore::refresh(AppID app, std::function<void()> done) {
    if (loading_.contains(app)) {
        if (done)
            done();
        return;
    }
    loading_.insert(app);
    Q_EMIT loadingChanged();

    if (app != AppID::kestrel) {
        readThreads(app, std::move(done));
        return;
    }
    // Kestrel Code: its projects first; a failure there is silent and the old list stays.
    QPointer<ThreadStore> self(this);
    // Copied so that the queued work never reaches into the store, which may be destroyed while
    // the read runs.
    ProjectReader reader = readProjects_;
    queueFor(app)->async([self, reader, done = std::move(done)]() mutable {
        // Stays unset when the reader throws, which setKestrelProjects tells apart from a
        // successful read of no projects.
        std::optional<QList<Kestrel::Project>> projects;
        try {
            projects = reader();
        } catch (...) {
        }
        // The store is checked here, not on the queue. When it is gone, done still runs, so a
        // caller counting completions is not left waiting.
        sys::scheduler().post([self, projects, done = std::move(done)]() mutable {
            if (!self) {
                if (done)
                    done();
                return;
            }
            self->setKestrelProjects(projects);
            self->readThreads(AppID::kestrel, std::move(done));
        });
    });
}

void ThreadStore::readThreads(AppID app, std::function<void()> done) {
    // The queued work holds this by reference, so the destination must outlive the read.
    Destination& destination = Destinations::forApp(app);
    QPointer<ThreadStore> self(this);
    queueFor(app)->async([self, app, &destination, done = std::move(done)]() mutable {
        ReadResult result;
        try {
            result.threads = destination.threads();
        } catch (...) {
            result.error = describe(std::current_exception());
        }
        sys::scheduler().post([self, app, result = std::move(result), done = std::move(done)] {
            if (self)
                self->publish(app, result);
            if (done)
                done();
        });
    });
}

void ThreadStore::publish(AppID app, const ReadResult& result) {
    if (result.threads) {
        threads_.insert(app, sortedNewestFirst(*result.threads));
        Q_EMIT threadsChanged();
        // A successful but empty read also leaves a text in errors_, so an entry there does not by
        // itself mean failure.
        if (result.threads->isEmpty())
            errors_.insert(app, emptyListText(app));
        else
            errors_.remove(app);
        Q_EMIT errorsChanged();
    } else {
        // The list the user already sees stays; the error shows beside it.
        errors_.insert(app, result.error);
        Q_EMIT errorsChanged();
    }
    // Cleared after the list and error are stored: a slot on the earlier signals that calls
    // refresh for this application gets the early return, while done, run after publish, can start
    // a new read.
    loading_.remove(app);
    Q_EMIT loadingChanged();
}

void ThreadStore::setKestrelProjects(const std::optional<QList<Kestrel::Project>>& projects) {
    if (projects) {
        ProjectList list;
        for (const Kestrel::Project& p : *projects)
            list.append(PickProject{p.title, p.root, p.id});
        kestrelProjects_ = std::move(list);
    }
    Q_EMIT kestrelProjectsChanged();
}

void ThreadStore::refresh(const QList<AppID>& apps, std::function<void()> done) {
    if (apps.isEmpty()) {
        if (done)
            done();
        return;
    }
    // Set to the full count before the loop because a refresh may call back at once. For the same
    // idle application listed twice, the second call returns early and takes 2 to 1, and the real
    // read then takes it to 0.
    auto remaining = std::make_shared<qsizetype>(apps.size());
    for (AppID app : apps)
        refresh(app, [remaining, done] {
            if (--*remaining == 0 && done)
                done();
        });
}

void ThreadStore::seed(AppID app, QList<AgentThread> threads) {
    threads_.insert(app, sortedNewestFirst(std::move(threads)));
    Q_EMIT threadsChanged();
    errors_.remove(app);
    Q_EMIT errorsChanged();
}

void ThreadStore::seedProjects(ProjectList projects) {
    kestrelProjects_ = std::move(projects);
    Q_EMIT kestrelProjectsChanged();
}

std::optional<AgentThread> ThreadStore::thread(AppID app, const std::optional<QString>& id) const {
    if (!id)
        return std::nullopt;
    const auto list = threads_.constFind(app);
    if (list == threads_.constEnd())
        return std::nullopt;
    for (const AgentThread& t : *list)
        if (t.id == *id)
            return t;
    return std::nullopt;
}

QList<ThreadStore::Group> ThreadStore::groups(AppID app, const QString& query, bool showSettled) const {
    const QString search = searchText(query);
    // Taken once, so all threads are grouped against the same day even if midnight passes during
    // the loop.
    const QDate today = sys::clock().now().toLocalTime().date();
    const QDate yesterday = today.addDays(-1);
    Group groups[] = {
        {QStringLiteral("Today"), {}}, {QStringLiteral("Yesterday"), {}}, {QStringLiteral("Earlier"), {}}};
    for (const AgentThread& t : threads_.value(app)) {
        if (!showSettled && t.isSettled && !t.isRunning)
            continue;
        if (!search.isEmpty() && !contains(t.title, search) && !contains(t.subtitle, search) &&
            !(t.folder && contains(*t.folder, search)))
            continue;
        const QDate day = t.updated.toLocalTime().date();
        // If today is the 10th, a thread of the 9th goes to index 1 and one of the 8th to index 2.
        // Appending keeps the stored newest-first order within a group.
        groups[day == today ? 0 : day == yesterday ? 1 : 2].threads.append(t);
    }
    QList<Group> out;
    for (Group& g : groups)
        if (!g.threads.isEmpty())
            out.append(std::move(g));
    return out;
}

QList<PickProject> ThreadStore::projects(AppID app, const QString& query) const {
    QList<PickProject> candidates;
    if (app == AppID::kestrel) {
        candidates = kestrelProjects_;
    } else {
        // The list is newest first, so keeping a folder's first appearance orders the folders by
        // their latest thread.
        QSet<QString> seen;
        for (const AgentThread& t : threads_.value(app)) {
            if (!t.folder || !t.folder->startsWith(QLatin1Char('/')) || seen.contains(*t.folder))
                continue;
            seen.insert(*t.folder);
            candidates.append(PickProject{lastPathComponent(*t.folder), *t.folder, std::nullopt});
        }
    }
    const QString search = searchText(query);
    if (search.isEmpty())
        return candidates;
    QList<PickProject> out;
    for (const PickProject& p : candidates)
        if (contains(p.name, search) || contains(p.path, search))
            out.append(p);
    return out;
}
