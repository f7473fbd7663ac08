/*
 * Formats values as text that does not depend on the locale and writes finished lines to the
 * standard streams. The formatters only build strings and share no state. Both line and errorLine
 * end in write, which adds the line feed, holds one lock for both streams and flushes, so lines
 * from different threads do not run into each other.
 */
#include "harness/Report.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace Report {

QString boolean(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString number(double value) {
    // Dealt with first, because the ending added below would make "inf.0" of an infinity.
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan")
                                 : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    // to_chars is locale-independent; fixed notation without a precision is the shortest
    // text that reads back as the same number.
    char buffer[400];
    // Very small values give the longest text, under 330 characters with the sign, so the buffer
    // holds any double. No terminator is written; the length comes from the returned pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // Whole numbers come out without a point, so 12 becomes "12.0" while 0.5 stays as it is.
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString rect(const QRectF& r) {
    return QLatin1Char('(') + number(r.x()) + QStringLiteral(", ") + number(r.y()) + QStringLiteral(", ") +
           number(r.width()) + QStringLiteral(", ") + number(r.height()) + QLatin1Char(')');
}

QString texts(const QStringList& items) {
    QStringList quoted;
    quoted.reserve(items.size());
    for (const QString& item : items)
        quoted << QLatin1Char('"') + item + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString pids(const QList<qint32>& pids) {
    QStringList numbers;
    numbers.reserve(pids.size());
    for (qint32 pid : pids)
        numbers << QString::number(pid);
    return QLatin1Char('[') + numbers.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString join(const QStringList& items) {
    return items.join(QLatin1Char(' '));
}

namespace {
// Made on first use, so it is ready even for a line written while other statics are being set up.
std::mutex& outputLock() {
    static std::mutex m;
    return m;
}

void write(std::FILE* stream, const QString& text) {
    // The bytes are complete before the lock is taken, so the lock covers only the output and the
    // line goes out in one call.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::lock_guard lock(outputLock());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

void line(const QStringList& items) {
    write(stdout, join(items));
}

void errorLine(const QString& text) {
    write(stderr, text);
}

} // namespace Report
