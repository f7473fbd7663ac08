/*
 * Builds errors from errno codes and turns caught exceptions into display text.
 */
#include "platform/Errors.h"

#include <cstring>

SystemError SystemError::posix(int err, const QString& context) {
    QString text = QString::fromLocal8Bit(std::strerror(err));
    // ENOENT with context "open" gives "open: No such file or directory" on Linux.
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    return SystemError(Domain::posix, err, text);
}

QString describeError(const std::exception_ptr& error, const QString& fallback) {
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError& e) {
        // Caught before std::exception, its base class, whose handler would otherwise take it.
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return fallback;
}
