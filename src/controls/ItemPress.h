#pragma once
#include <QList>
#include <QPointF>
#include <QRectF>

// A row of items (chips, segments, key tiles) acts on release, and only when the release is
// over the item that took the press, as the desktop's own controls do: pressing one item and
// letting go over another, or outside, does nothing.
class ItemPress {
public:
    // The index of the item under `at`, or -1.
    static int itemAt(const QList<QRectF>& items, QPointF at) {
        for (int i = 0; i < items.size(); ++i)
            if (items[i].contains(at))
                return i;
        return -1;
    }
    void press(const QList<QRectF>& items, QPointF at) { pressed_ = itemAt(items, at); }
    // The item to act on for a release at `at`, or -1; the press is used up either way.
    int release(const QList<QRectF>& items, QPointF at) {
        const int hit = itemAt(items, at);
        const int pressed = pressed_;
        pressed_ = -1;
        return hit >= 0 && hit == pressed ? hit : -1;
    }

private:
    int pressed_ = -1;
};
