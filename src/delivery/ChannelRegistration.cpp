#include "delivery/ChannelRegistration.h"

#include "delivery/Channel.h"
#include "delivery/Process.h"
#include "platform/Environment.h"
#include "platform/Platform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Channel {

std::optional<ServerEntry> serverEntryIn(const QByteArray& configuration) {
    const QJsonDocument doc = QJsonDocument::fromJson(configuration);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue servers = doc.object().value(QStringLiteral("mcpServers"));
    if (!servers.isObject() || !servers.toObject().contains(QStringLiteral("snagwise")))
        return std::nullopt;
    ServerEntry entry;
    const QJsonObject server = servers.toObject().value(QStringLiteral("snagwise")).toObject();
    entry.command = server.value(QStringLiteral("command")).toString();
    for (const QJsonValue& arg : server.value(QStringLiteral("args")).toArray())
        entry.args.append(arg.isString() ? arg.toString() : QString());
    return entry;
}

Registration registrationOf(const std::optional<ServerEntry>& entry, const QString& executable) {
    if (!entry)
        return Registration::none;
    // The program decides on its first argument alone whether it is the channel server.
    if (entry->args.value(0) != QStringLiteral("--channel") || entry->command.isEmpty())
        return Registration::elsewhere;
    std::optional<QString> program;
    if (entry->command.startsWith(QLatin1Char('/')))
        program = entry->command;
    else if (!entry->command.contains(QLatin1Char('/')))
        program = Proc::onPath(entry->command);
    // A relative path depends on the folder Claude Code runs in: no telling.
    if (!program)
        return Registration::elsewhere;
    if (*program == executable)
        return Registration::here;
    // Another copy (an installed one, a link to this one) serves the channel as well, as
    // long as there is a program to start.
    return Proc::isExecutableFile(*program) ? Registration::here : Registration::elsewhere;
}

Registration registration() {
    const std::optional<QByteArray> config = readConfig(configPath());
    return registrationOf(config ? serverEntryIn(*config) : std::nullopt, sys::env().executablePath());
}

QString removeCommand() {
    return QStringLiteral("claude mcp remove --scope user snagwise");
}

} // namespace Channel
