#pragma once
#include "platform/Log.h"

#include <QStringList>
#include <mutex>

namespace platform {

class FakeLog : public Log {
public:
    void write(const QString& message) override {
        std::lock_guard lock(mutex_);
        lines_.append(QStringLiteral("Snagwise: ") + message);
    }
    QStringList lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

} // namespace platform
