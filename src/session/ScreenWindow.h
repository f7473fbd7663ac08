#pragma once
#include <QRectF>
#include <QString>
#include <QtGlobal>
#include <optional>

// A visible window of any application, in global top-left points.
struct ScreenWindow {
    quint32 id = 0;
    qint32 pid = 0; // 0 when the window system knows no process for it
    QRectF bounds;
    std::optional<QString> appName;
    std::optional<QString> title;
    std::optional<QString> bundleID;

    bool operator==(const ScreenWindow&) const = default;
};
