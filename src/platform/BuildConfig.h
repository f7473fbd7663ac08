#pragma once
#include <QString>

// What the build was configured with (CMake writes the values into Config.h).
namespace BuildConfig {
// The program's version, "1.0.0".
QString version();
// The host that receives anonymous usage statistics; empty when the build names none.
QString statsHost();
} // namespace BuildConfig
