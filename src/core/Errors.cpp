/*
 * Turns an errno value into a SystemError reading "context: reason", or just the reason without a
 * context.
 */
#include "core/Errors.h"

#include <cstring>

SystemError SystemError::posix(int err, const QString& context) {
    QString text = QString::fromLocal8Bit(std::strerror(err));
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    return SystemError(Domain::posix, err, text);
}
