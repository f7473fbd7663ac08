#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// What Claude Code's configuration says about the "snagwise" server: whether it is there,
// and whether it starts this program's channel server or something else.
namespace Channel {

// The "snagwise" member of the configuration's mcpServers object.
struct ServerEntry {
    QString command{}; // empty when the member is no object or has no text command
    QStringList args{};
    bool operator==(const ServerEntry&) const = default;
};

enum class Registration {
    none,      // no "snagwise" server
    here,      // it starts this executable (or another one that exists) with --channel
    elsewhere, // it starts a missing program, or not with --channel: Claude Code fails to connect
};

// The entry in a configuration file's contents; nothing when there is none (or the
// contents are no JSON object).
std::optional<ServerEntry> serverEntryIn(const QByteArray& configuration);
// Where an entry points, for the running program at `executable`. A command without a
// "/" is found on the PATH, as Claude Code starts it.
Registration registrationOf(const std::optional<ServerEntry>& entry, const QString& executable);
// registrationOf the entry in Claude Code's configuration file (Channel::configPath()).
Registration registration();
// The command that takes the "snagwise" server out of Claude Code's user configuration,
// so the add command can put this program in its place.
QString removeCommand();

} // namespace Channel
