#pragma once
#include "platform/Platform.h"

#include <QString>

namespace platform::x11 {

// One "Snagwise: …" line, when a platform is installed to take it.
inline void logLine(const QString& message, LogLevel level = LogLevel::warning) {
    if (Platform::hasCurrent() && Platform::current().log)
        sys::logLine(message, level);
}

} // namespace platform::x11
