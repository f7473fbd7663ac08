#pragma once
#include "core/Failures.h"
#include "delivery/Destinations.h"

#include <mutex>
#include <optional>

// A destination whose thread list the test sets: it answers reads with `list`, or throws
// `failure` as the destination's error, and counts the reads. Reads may come from the thread
// store's worker, hence the lock. Sends and starts succeed and are not recorded.
class ListedDestination : public Destination {
public:
    explicit ListedDestination(bool installed = true) : installed(installed) {}
    bool isInstalled() const override { return installed; }
    QList<AgentThread> threads() override {
        std::lock_guard lock(mutex);
        ++reads;
        if (failure)
            throw DestinationError(*failure);
        return list;
    }
    SendOutcome send(const PreparedPrompt&, const AgentThread&) override { return SendOutcome::sent(); }
    SendOutcome start(const PreparedPrompt&, const PickProject&, const QString&, ClaudeOpenIn) override {
        return SendOutcome::sent();
    }

    bool installed;
    std::mutex mutex;
    QList<AgentThread> list;
    std::optional<QString> failure;
    int reads = 0;
};
