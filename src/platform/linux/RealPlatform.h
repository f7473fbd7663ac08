#pragma once
#include "platform/Platform.h"

#include <memory>

// The program's own services on Linux. The services that need no display exist from
// the start (the migration runs before the application object); attachDesktop() adds
// the ones that need the application object once it exists.
class RealPlatform : public Platform {
public:
    RealPlatform();
    ~RealPlatform() override;
    void attachDesktop();

private:
    void chooseDesktopBackends();
    struct Services;
    std::unique_ptr<Services> s_;
};
