/*
 * Counts the update checks asked for and performs none.
 */
#pragma once
#include "platform/Updater.h"

namespace platform {

class FakeUpdater : public Updater {
public:
    void checkForUpdates() override { ++checks; }
    int checks = 0;
};

} // namespace platform
