#pragma once
#include <QString>

namespace platform {

// The system log. Every line is written as "Snagwise: " followed by the message.
class Log {
public:
    virtual ~Log() = default;
    virtual void write(const QString& message) = 0;
};

} // namespace platform
