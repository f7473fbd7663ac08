#pragma once
#include <QString>

namespace platform {

// How much a line matters: failures go out at warning or error, so the journal's
// priority filter (journalctl -p warning) shows them without the routine lines.
enum class LogLevel { notice, warning, error };

// The system log. Every line is written as "Snagwise: " followed by the message.
class Log {
public:
    virtual ~Log() = default;
    virtual void write(const QString& message, LogLevel level) = 0;
    void write(const QString& message) { write(message, LogLevel::notice); }
};

} // namespace platform
