/*
 * Declares a serial queue with its own thread, and a registry that gives the same queue for the
 * same label.
 */
#pragma once
#include "platform/SerialQueue.h"

#include <QHash>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

// A serial queue on its own worker thread.
class ThreadSerialQueue : public SerialQueue {
public:
    explicit ThreadSerialQueue(QString label);
    ~ThreadSerialQueue() override;
    QString label() const override { return label_; }
    void async(std::function<void()> task) override;
    void sync(std::function<void()> task) override;

private:
    void loop();
    QString label_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    // Guarded by mutex_, as tasks_ is; set only by the destructor.
    bool stopping_ = false;
    std::thread worker_;
};

class ThreadSerialQueues : public SerialQueues {
public:
    std::shared_ptr<SerialQueue> named(const QString& label) override;

private:
    std::mutex mutex_;
    // Holds a reference to each queue, so queues and their threads live at least as long as the
    // registry.
    QHash<QString, std::shared_ptr<SerialQueue>> queues_;
};

} // namespace platform
