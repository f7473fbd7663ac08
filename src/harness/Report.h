#pragma once
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

// The harness's report lines: items separated by single spaces, one line per call, each
// written and flushed at once so a reader sees progress as it happens. Every value is
// formatted the same way whatever the process locale is.
namespace Report {

QString boolean(bool value);
// The shortest decimal form that reads back as the same double, with at least one digit
// after the point: 12.0, 0.5, -3.25. Never an exponent.
QString number(double value);
// "(x, y, w, h)".
QString rect(const QRectF& rect);
// ["a", "b"]
QString texts(const QStringList& items);
// [12, 345]
QString pids(const QList<qint32>& pids);

// The items joined by single spaces (an empty item still gets its separator).
QString join(const QStringList& items);

// Writes one line to standard output and flushes it. Safe from any thread.
void line(const QStringList& items);
// Writes one line of raw text to standard error and flushes it.
void errorLine(const QString& text);

} // namespace Report
