#pragma once
#include "platform/SerialQueue.h"

#include <QHash>
#include <deque>
#include <mutex>

namespace platform {

// A queue that runs its tasks only when the test says so (runAll), or at once when
// made immediate.
class FakeSerialQueue : public SerialQueue {
public:
    explicit FakeSerialQueue(QString label) : label_(std::move(label)) {}
    QString label() const override { return label_; }
    void async(std::function<void()> task) override;
    void sync(std::function<void()> task) override;

    bool runAll(); // returns whether anything ran
    size_t pending() const;
    void setImmediate(bool on) { immediate_ = on; }

private:
    QString label_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool immediate_ = false;
};

class FakeSerialQueues : public SerialQueues {
public:
    std::shared_ptr<SerialQueue> named(const QString& label) override { return fake(label); }
    std::shared_ptr<FakeSerialQueue> fake(const QString& label);
    bool runAll();
    void setImmediate(bool on);

private:
    std::mutex mutex_;
    QHash<QString, std::shared_ptr<FakeSerialQueue>> queues_;
    bool immediate_ = false;
};

} // namespace platform
