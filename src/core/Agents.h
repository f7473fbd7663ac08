#pragma once
#include "core/RawValue.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// ---------------------------------------------------------------------------------------
// The agent applications. The case order is significant: it is the order of allCases(),
// of every tab row and of the visible-apps list.
enum class AppID { kestrel, codex, claude };

template <> struct CaseList<AppID> {
    static constexpr std::array cases{AppID::kestrel, AppID::codex, AppID::claude};
};
// "kestrel", "codex", "claude": what settings and drafts store.
QString rawValue(AppID app);
// The name every view and message uses: "Kestrel Code", "Codex", "Claude Code".
QString displayName(AppID app);
inline size_t qHash(AppID app, size_t seed = 0) noexcept {
    return ::qHash(int(app), seed);
}

// ---------------------------------------------------------------------------------------
// One conversation of an agent application as listed to the user. `id` and `app` are set
// when the thread is made and identify it; `id` is unique among one application's threads.
struct AgentThread {
    // Where the thread lives; the raw values are the badge texts.
    enum class Source { app, terminal };

    QString id{};
    AppID app = AppID::kestrel;
    QString title{};
    QString subtitle{};              // a project name or a folder's last component
    std::optional<QString> folder{}; // absolute working folder, when known
    QDateTime updated{};             // last activity
    bool isRunning = false;          // the agent is working on it now
    bool isSettled = false;          // archived or settled
    std::optional<Source> source{};  // only Claude Code sets it
    QString nativeID{};              // what the agent's own tools and links take
    std::optional<qint32> pid{};     // process of a live terminal session (Claude Code)
    bool canSendDirectly = false;    // the prompt can go straight into the live session

    bool operator==(const AgentThread&) const = default;
};

template <> struct CaseList<AgentThread::Source> {
    static constexpr std::array cases{AgentThread::Source::app, AgentThread::Source::terminal};
};
// "App", "Terminal".
QString rawValue(AgentThread::Source source);
size_t qHash(const AgentThread& thread, size_t seed = 0) noexcept;

// ---------------------------------------------------------------------------------------
// A project or folder a new thread can start in, identified by `path`.
struct PickProject {
    QString name{};                     // the label in the picker
    QString path{};                     // the absolute folder
    std::optional<QString> kestrelID{}; // only for projects read from Kestrel Code

    bool operator==(const PickProject&) const = default;

    // {"name", "path", "kestrelID"}; kestrelID only when present.
    QJsonObject toJson() const;
    // name and path are required strings; kestrelID is optional; other keys are ignored.
    static std::optional<PickProject> fromJson(const QJsonObject& object);
};
size_t qHash(const PickProject& project, size_t seed = 0) noexcept;

// ---------------------------------------------------------------------------------------
// Where a new Claude Code thread opens. Only the Claude Code destination reads it.
enum class ClaudeOpenIn { app, terminal };

template <> struct CaseList<ClaudeOpenIn> {
    static constexpr std::array cases{ClaudeOpenIn::app, ClaudeOpenIn::terminal};
};
// "app", "terminal".
QString rawValue(ClaudeOpenIn openIn);

// ---------------------------------------------------------------------------------------
// What a destination did with a prompt.
//   opened: the prompt was placed where the user finishes the delivery by hand; `text`
//           is the status line the review panel shows unchanged.
//   sent:   the prompt was delivered; the panel words its own success text.
struct SendOutcome {
    enum class Kind { opened, sent };
    Kind kind = Kind::sent;
    QString text{}; // only for opened

    static SendOutcome opened(QString text) { return {Kind::opened, std::move(text)}; }
    static SendOutcome sent() { return {Kind::sent, {}}; }
    bool isOpened() const { return kind == Kind::opened; }
    bool operator==(const SendOutcome&) const = default;
};

// ---------------------------------------------------------------------------------------
// What a destination is handed, made by the prompt writer from a batch of comments.
struct PreparedPrompt {
    QString prompt{};      // the complete prompt text (the content of prompt.md)
    QUrl folder{};         // file URL of the batch's feedback folder
    QList<QUrl> crops{};   // file URLs of the annotated crop pictures, in comment order
    QList<QUrl> screens{}; // file URLs of the annotated full-screen pictures, in comment order

    bool operator==(const PreparedPrompt&) const = default;
};
