#pragma once
#include <QList>
#include <QRectF>
#include <QString>

namespace platform {

// One on-screen window as the window system reports it, front to back.
struct WindowRecord {
    quint32 number = 0;
    qint64 pid = 0;
    int layer = 0;
    double alpha = 1.0;
    QRectF bounds; // global points
    QString name;
    QString ownerName;
};

class WindowList {
public:
    virtual ~WindowList() = default;
    virtual QList<WindowRecord> onScreen() const = 0; // front to back
};

} // namespace platform
