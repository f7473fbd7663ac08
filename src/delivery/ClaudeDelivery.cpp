// Handing a prompt to Claude Code: through the live channel, by the clipboard with the
// desktop app's links or the session's terminal, or through Terminal scripts.
#include "delivery/ClaudeCode.h"
#include "platform/KeyNames.h"

#include "core/Failures.h"
#include "core/Model.h"
#include "core/Sender.h"
#include "delivery/Channel.h"
#include "delivery/Codex.h"
#include "delivery/Process.h"
#include "platform/Environment.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/SafeFiles.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace {

// Link values are encoded by one fixed rule (everything but ASCII letters, digits and
// "-._~/" as %XX), so "+", "&" and "=" in a prompt arrive as typed.
QString encoded(const QString& value) {
    return CodexDestination::encodeLinkText(value);
}

std::optional<QUrl> strictURL(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool isFileNameSafe(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
}

} // namespace

QString ClaudeDestination::resumeScriptName(const QString& sessionID) {
    if (sessionID.isEmpty() || !std::all_of(sessionID.begin(), sessionID.end(), isFileNameSafe))
        throw DestinationError(
            QStringLiteral("Can't resume this session: its identifier holds characters other than "
                           "letters, digits, \"-\" and \"_\"."));
    return QStringLiteral("resume-") + sessionID.left(8) + QStringLiteral(".command");
}

QString ClaudeDestination::resumeScript(const QString& cli, const QString& folder, const QString& sessionID) {
    return QStringLiteral("#!/bin/sh\ncd ") + shellQuote(folder) + QStringLiteral(" && exec ") +
           shellQuote(cli) + QStringLiteral(" --resume ") + shellQuote(sessionID) + QLatin1Char('\n');
}

QString ClaudeDestination::newSessionScript(const QString& cli, const QString& folder, const QString& name,
                                            const QString& promptFile) {
    QString namePart;
    const QString title = name.trimmed();
    if (!title.isEmpty()) {
        QString inner = title;
        inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        namePart = QStringLiteral(" -n '") + inner + QLatin1Char('\'');
    }
    // The shell reads the prompt when the script runs, as one argument.
    return QStringLiteral("#!/bin/sh\ncd ") + shellQuote(folder) + QStringLiteral(" && exec ") +
           shellQuote(cli) + namePart + QStringLiteral(" \"$(cat ") + shellQuote(promptFile) +
           QStringLiteral(")\"\n");
}

std::optional<QUrl> ClaudeDestination::continueURL(const QString& sessionID) {
    return strictURL(QStringLiteral("claude://code/continue?session=") + encoded(sessionID));
}

std::optional<QUrl> ClaudeDestination::newSessionURL(const QString& prompt,
                                                     const std::optional<QString>& folder,
                                                     const QList<QUrl>& crops) {
    QString text = QStringLiteral("claude://code/new?q=") + encoded(prompt);
    if (folder)
        text += QStringLiteral("&folder=") + encoded(*folder);
    for (const QUrl& crop : crops)
        text += QStringLiteral("&file=") + encoded(crop.toLocalFile());
    return strictURL(text);
}

void ClaudeDestination::copy(const QString& text) {
    sys::scheduler().post([text] { Platform::current().pasteboard->setPlainText(text); });
}

std::optional<QString> ClaudeDestination::findTool() {
    return Proc::findTool(QStringLiteral("claude"), toolPlaces(), Proc::Lookup::withShell);
}

void ClaudeDestination::resumeInTerminal(const AgentThread& thread) {
    // The id follows --resume: one that begins with "-" would be read as an option.
    Proc::checkNotAnOption(QStringLiteral("claude"), thread.nativeID);
    const std::optional<QString> tool = findTool();
    if (!tool)
        throw DestinationError(QStringLiteral("Can't find the claude command."));
    const QString name = resumeScriptName(thread.nativeID);
    const QString root = Sender::root().toLocalFile();
    if (const int error = platform::files::makePrivateFolder(root))
        throw SystemError::posix(error, root);
    // The folder comes from Claude Code's own files: only an absolute path is a place to
    // cd into; anything else starts the session in the home folder.
    const QString folder =
        thread.folder && thread.folder->startsWith(QLatin1Char('/')) ? *thread.folder : sys::env().home();
    Destinations::runTerminalScript(root + QLatin1Char('/') + name,
                                    resumeScript(*tool, folder, thread.nativeID));
}

void ClaudeDestination::startInTerminal(const PreparedPrompt& prompt, const QString& folder,
                                        const QString& name) {
    // The script hands the prompt and the title to the tool as one argument each (the
    // shell drops the prompt's trailing line feeds). One longer than Linux passes would
    // fail in the terminal only, after "Started in Terminal." was shown: refuse it here,
    // before anything is written or run.
    QByteArray promptBytes = prompt.prompt.toUtf8();
    while (promptBytes.endsWith('\n'))
        promptBytes.chop(1);
    Proc::checkArgumentSize(QStringLiteral("claude"), promptBytes.size());
    Proc::checkArgumentSize(QStringLiteral("claude"), name.trimmed().toUtf8().size());
    const std::optional<QString> tool = findTool();
    if (!tool)
        throw DestinationError(QStringLiteral("Can't find the claude command."));
    const QString feedback = prompt.folder.toLocalFile();
    Destinations::runTerminalScript(
        feedback + QStringLiteral("/start.command"),
        newSessionScript(*tool, folder, name, feedback + QStringLiteral("/prompt.md")));
}

SendOutcome ClaudeDestination::newSession(const PreparedPrompt& prompt,
                                          const std::optional<QString>& folder) {
    // First, so the prompt is on the clipboard whatever happens next.
    copy(prompt.prompt);
    const std::optional<QUrl> link = newSessionURL(prompt.prompt, folder, prompt.crops);
    if (!link)
        throw DestinationError(QStringLiteral("Can't make the Claude link."));
    Proc::open(*link, true);
    return SendOutcome::opened(
        QStringLiteral("New thread opened in Claude with the prompt filled in. Press Return to send."));
}

SendOutcome ClaudeDestination::send(const PreparedPrompt& prompt, const AgentThread& thread) {
    if (thread.source == AgentThread::Source::app) {
        copy(prompt.prompt);
        const std::optional<QUrl> link = continueURL(thread.nativeID);
        if (!link)
            throw DestinationError(QStringLiteral("Can't make the Claude link."));
        Proc::open(*link, true);
        return SendOutcome::opened(QStringLiteral("Copied and opened in Claude. Paste with ") +
                                   keynames::paste(false) + QStringLiteral(" and press Return."));
    }

    if (!thread.pid) {
        // A recent session read from its log: resume it; the user pastes the prompt.
        copy(prompt.prompt);
        resumeInTerminal(thread);
        return SendOutcome::opened(QStringLiteral("Copied and resumed in Terminal. Paste with ") +
                                   keynames::paste(true) + QStringLiteral(" and press Return."));
    }

    // Both conditions are asked anew: the list may be older than the session's state.
    const qint32 pid = *thread.pid;
    if (Channel::sessionLoadsChannel(pid) && hub().send(prompt.prompt, pid))
        return SendOutcome::sent();

    copy(prompt.prompt);
    if (const std::optional<platform::RunningApp> terminal = ProcessTree::terminalApp(pid)) {
        Platform::current().workspace->activate(terminal->pid);
        const QString name = terminal->name.isEmpty() ? QStringLiteral("its terminal") : terminal->name;
        return SendOutcome::opened(QStringLiteral("Copied. Paste in ") + name + QStringLiteral(" with ") +
                                   keynames::paste(true) + QStringLiteral(" and press Return."));
    }
    return SendOutcome::opened(QStringLiteral("Copied. Paste it in the session's terminal with ") +
                               keynames::paste(true) + QStringLiteral(" and press Return."));
}

SendOutcome ClaudeDestination::start(const PreparedPrompt& prompt, const PickProject& project,
                                     const QString& title, ClaudeOpenIn openIn) {
    if (openIn == ClaudeOpenIn::app)
        return newSession(prompt, project.path);
    startInTerminal(prompt, project.path, title);
    return SendOutcome::opened(QStringLiteral("Started in Terminal."));
}
