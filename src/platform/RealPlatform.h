#pragma once
#include "platform/Platform.h"

#include <memory>

// The program's own services on Linux. With gui false (the channel server) only the
// services that need no display are usable; the others are the null stand-ins.
std::unique_ptr<Platform> makeRealPlatform(bool gui);
