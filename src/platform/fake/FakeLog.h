/*
 * Keeps log lines in memory with their levels, in two parallel lists guarded by one mutex. Readers
 * get copies, which stay as they are while other threads go on writing.
 */
#pragma once
#include "platform/Log.h"

#include <QStringList>
#include <mutex>

namespace platform {

class FakeLog : public Log {
public:
    using Log::write;
    void write(const QString& message, LogLevel level) override {
        std::lock_guard lock(mutex_);
        // The prefix is part of the stored line, so a comparison must include it: "x" is kept as
        // "Snagwise: x".
        lines_.append(QStringLiteral("Snagwise: ") + message);
        levels_.append(level);
    }
    QStringList lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The level of each line, in order.
    QList<LogLevel> levels() const {
        std::lock_guard lock(mutex_);
        return levels_;
    }
    // The lines written at warning or error.
    QStringList failures() const {
        std::lock_guard lock(mutex_);
        QStringList out;
        // The same index in both lists belongs to one write.
        for (qsizetype i = 0; i < lines_.size(); ++i)
            if (levels_[i] != LogLevel::notice)
                out.append(lines_[i]);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
        levels_.clear();
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
    QList<LogLevel> levels_;
};

} // namespace platform
