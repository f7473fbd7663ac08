#pragma once

namespace platform {

class Updater {
public:
    virtual ~Updater() = default;
    virtual void checkForUpdates() = 0;
};

} // namespace platform
