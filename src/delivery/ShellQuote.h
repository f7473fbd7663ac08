#pragma once
#include <QString>

// Quotes a path or identifier for shell text: double quotes, or single quotes (with
// each single quote written as '\'') when the text holds a character that double
// quotes would still interpret: " $ ` \ !
inline QString shellQuote(const QString& text) {
    static const QString special = QStringLiteral("\"$`\\!");
    for (QChar c : text) {
        if (special.contains(c)) {
            QString inner = text;
            inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
            return QLatin1Char('\'') + inner + QLatin1Char('\'');
        }
    }
    return QLatin1Char('"') + text + QLatin1Char('"');
}
