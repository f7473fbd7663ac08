/*
 * Maps the agent enums to fixed strings, hashes the thread and project records, and converts
 * projects to and from JSON. The hashes take in the same fields the defaulted equality compares,
 * so equal records hash alike. toJson and fromJson share their three keys, and an absent kestrelID
 * is still absent after a round trip.
 */
#include "core/Agents.h"

#include <QJsonValue>

QString rawValue(AppID app) {
    switch (app) {
    case AppID::kestrel:
        return QStringLiteral("kestrel");
    case AppID::codex:
        return QStringLiteral("codex");
    case AppID::claude:
        return QStringLiteral("claude");
    }
    // Reached by a value outside the enum, which yields a null string.
    return {};
}

QString displayName(AppID app) {
    switch (app) {
    case AppID::kestrel:
        return QStringLiteral("Kestrel Code");
    case AppID::codex:
        return QStringLiteral("Codex");
    case AppID::claude:
        return QStringLiteral("Claude Code");
    }
    return {};
}

QString rawValue(AgentThread::Source source) {
    switch (source) {
    case AgentThread::Source::app:
        return QStringLiteral("App");
    case AgentThread::Source::terminal:
        return QStringLiteral("Terminal");
    }
    return {};
}

QString rawValue(ClaudeOpenIn openIn) {
    switch (openIn) {
    case ClaudeOpenIn::app:
        return QStringLiteral("app");
    case ClaudeOpenIn::terminal:
        return QStringLiteral("terminal");
    }
    return {};
}

namespace {
// Absent optionals hash apart from present empty ones.
template <class T> size_t hashOptional(const std::optional<T>& value, size_t seed) {
    // Equality tells an absent folder from an empty one, so the leading true or false gives the
    // hash different input for the two.
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}
} // namespace

size_t qHash(const AgentThread& t, size_t seed) noexcept {
    seed = qHashMulti(seed, t.id, t.app, t.title, t.subtitle, t.updated, t.isRunning, t.isSettled, t.nativeID,
                      t.canSendDirectly);
    seed = hashOptional(t.folder, seed);
    // Same tagging as hashOptional, with the enum hashed as its int.
    seed = t.source ? qHashMulti(seed, true, int(*t.source)) : qHash(false, seed);
    return hashOptional(t.pid, seed);
}

size_t qHash(const PickProject& p, size_t seed) noexcept {
    return hashOptional(p.kestrelID, qHashMulti(seed, p.name, p.path));
}

QJsonObject PickProject::toJson() const {
    QJsonObject o{{QStringLiteral("name"), name}, {QStringLiteral("path"), path}};
    if (kestrelID)
        o.insert(QStringLiteral("kestrelID"), *kestrelID);
    return o;
}

std::optional<PickProject> PickProject::fromJson(const QJsonObject& o) {
    const QJsonValue name = o.value(QStringLiteral("name"));
    const QJsonValue path = o.value(QStringLiteral("path"));
    // A missing key reads as an undefined value, which isString() also refuses.
    if (!name.isString() || !path.isString())
        return std::nullopt;
    PickProject p{name.toString(), path.toString(), std::nullopt};
    // An absent or null id gives a project without one, an empty string is kept as present, and a
    // number such as 7 rejects the whole object.
    const QJsonValue id = o.value(QStringLiteral("kestrelID"));
    if (id.isString())
        p.kestrelID = id.toString();
    else if (!id.isUndefined() && !id.isNull())
        return std::nullopt; // present with the wrong type: the draft cannot be read
    return p;
}
