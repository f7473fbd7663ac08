// The thread listing and the send test: both read or write real agent threads through
// the destination table, on a worker thread while the main run loop runs.
#include "core/Failures.h"
#include "core/Model.h"
#include "core/Text.h"
#include "delivery/Channel.h"
#include "delivery/Destinations.h"
#include "harness/Debug.h"
#include "harness/DebugInternal.h"
#include "harness/Report.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <algorithm>

namespace Debug {

// The three leading spaces set the line under its "== " heading. Tags keep the order of the tests
// below, and the brackets appear only when there is at least one: a running thread with pid 812
// and a channel, but no source, ends in "[running, pid 812, channel]".
QString threadLine(const AgentThread& t) {
    QStringList tags;
    if (t.source)
        tags << rawValue(*t.source);
    if (t.isRunning)
        tags << QStringLiteral("running");
    if (t.isSettled)
        tags << QStringLiteral("settled");
    if (t.pid)
        tags << QStringLiteral("pid ") + QString::number(*t.pid);
    if (t.canSendDirectly)
        tags << QStringLiteral("channel");
    // QDateTime's own pattern formatting uses fixed digits and names, not the locale's.
    QString line = QStringLiteral("   ") + t.updated.toLocalTime().toString(QStringLiteral("MM-dd HH:mm")) +
                   QStringLiteral("  ") + t.nativeID + QStringLiteral("  ") + firstCharacters(t.title, 48) +
                   QStringLiteral(" \u00b7 ") + t.subtitle;
    if (!tags.isEmpty())
        line += QStringLiteral("  [") + tags.join(QStringLiteral(", ")) + QLatin1Char(']');
    return line;
}

// Works through the apps one after another inside a single task. An app that is not installed gets
// only its heading, and an error while reading one app's threads is reported before the loop moves
// on to the next. The task's result is 0 in these cases too.
void listThreads(const QList<AppID>& apps) {
    detail::runTask([apps] {
        for (AppID app : apps) {
            Destination& destination = Destinations::forApp(app);
            const bool installed = destination.isInstalled();
            Report::line({QStringLiteral("== ") + displayName(app) + QStringLiteral(" (installed: ") +
                          Report::boolean(installed) + QLatin1Char(')')});
            if (!installed)
                continue;
            // The monotonic clock keeps the measured time right even if the wall clock is set
            // during the read.
            const double started = sys::clock().monotonic();
            try {
                QList<AgentThread> threads = destination.threads();
                // Taken before the sort, so it covers the destination's work alone. The fraction
                // is cut off: 0.2349 s is shown as 234 ms.
                const auto ms = qint64((sys::clock().monotonic() - started) * 1000);
                // Newest first. Threads with the same time keep the order the destination gave
                // them.
                std::stable_sort(
                    threads.begin(), threads.end(),
                    [](const AgentThread& a, const AgentThread& b) { return a.updated > b.updated; });
                Report::line({QStringLiteral("   ") + QString::number(threads.size()) +
                              QStringLiteral(" threads in ") + QString::number(ms) + QStringLiteral(" ms")});
                // Prints the 15 newest at most, while the count above still covers them all. The
                // explicit type lets std::min take the size and the literal together.
                for (qsizetype i = 0; i < std::min<qsizetype>(threads.size(), 15); ++i)
                    Report::line({threadLine(threads[i])});
            } catch (...) {
                Report::line({QStringLiteral("   error:"), detail::describeCurrent()});
            }
        }
        return 0;
    });
}

// Finds the thread by its identifier, sends it the text and reports the outcome. The hub is
// started before the task, so it can already take connections while the task waits. The task's
// result is 1 when no thread matches and 0 otherwise, also after an error that was caught and
// reported.
void sendTest(AppID app, const QString& id, const QString& text) {
    // The prompt reaches a live Claude Code session only through the hub; it listens here
    // only when no running copy of the program already does.
    if (app == AppID::claude)
        Channel::Hub::shared().start(false);
    detail::runTask([app, id, text] {
        // The wait is on the worker thread, which leaves the main loop free to run meanwhile.
        if (app == AppID::claude) {
            // Time for channel processes to connect and announce themselves.
            sys::clock().pause(4.0);
            Report::line({QStringLiteral("channels connected for pids:"),
                          Report::pids(Channel::Hub::shared().connected())});
        }
        Destination& destination = Destinations::forApp(app);
        try {
            // Inside the try, so an error in reading the threads is also reported as "send
            // failed:".
            const QList<AgentThread> threads = destination.threads();
            std::optional<AgentThread> thread;
            for (const AgentThread& t : threads) {
                // Either identifier will do, the agent's own or the one the program uses; the
                // first match wins.
                if (t.nativeID == id || t.id == id) {
                    thread = t;
                    break;
                }
            }
            // Codex takes a message for any thread its tool knows, listed or not.
            if (!thread && app == AppID::codex) {
                // Stands for a thread that was not listed. The given identifier fills the title as
                // well, since the "sending to" line prints it; fields not set here keep their
                // defaults.
                AgentThread made;
                made.id = made.nativeID = made.title = id;
                made.app = AppID::codex;
                made.updated = sys::clock().now();
                thread = made;
            }
            if (!thread) {
                Report::line(
                    {QStringLiteral("no such thread in ") + displayName(app) + QLatin1Char(':'), id});
                return 1;
            }
            Report::line({QStringLiteral("sending to"), thread->title,
                          thread->canSendDirectly ? QStringLiteral("(channel)") : QString()});
            PreparedPrompt prompt;
            prompt.prompt = text;
            prompt.folder = Sender::root();
            // The thread is present here: it was found, made from the identifier, or the task has
            // already returned.
            const SendOutcome outcome = destination.send(prompt, *thread);
            // An opened outcome brings a text that is printed with it; a sent one is reported
            // without further detail.
            if (outcome.isOpened())
                Report::line({QStringLiteral("outcome: opened \u2014"), outcome.text});
            else
                Report::line({QStringLiteral("outcome: sent")});
        } catch (...) {
            Report::line({QStringLiteral("send failed:"), detail::describeCurrent()});
        }
        return 0;
    });
}

} // namespace Debug
