/*
 * Returns strings that are fixed at compile time by the configured macros.
 */
#include "platform/BuildConfig.h"

#include "Config.h"

namespace BuildConfig {

QString version() {
    return QStringLiteral(SNAGWISE_VERSION);
}

QString statsHost() {
    return QStringLiteral(SNAGWISE_STATS_HOST);
}

} // namespace BuildConfig
