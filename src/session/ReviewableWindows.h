#pragma once
#include "platform/ScreenCapture.h"

#include <QList>
#include <QRectF>
#include <QSet>
#include <mutex>
#include <optional>

class QWidget;

// The program's own windows that may appear in pictures and in the window list. Every
// other window of ours (pill, comment card, overlay) never does.
namespace ReviewableWindows {
// Guards both sets; hold it only around lookups and updates.
std::mutex& lock();
QSet<quint32>& ids();        // always kept (status popover, onboarding while open)
QSet<quint32>& markedOnly(); // kept in a picture only when the mark meets them (review panel)

// The window number of a top-level widget (its native window id); 0 before it has one.
quint32 number(const QWidget* window);
// Keeps the window until it closes.
void add(QWidget* window);
void setMarkedOnly(QWidget* window, bool on);
// The same by number, for windows that are not widgets of ours.
void add(quint32 number);
void setMarkedOnly(quint32 number, bool on);

// What a window of ours draws (global points), where that is less than the window: a
// floating panel keeps room for its shadow around what it draws. An empty rectangle
// forgets it.
void setDrawnFrame(quint32 number, const QRectF& drawn);
// The drawn part of a window, or `frame` when none was given.
QRectF drawnFrame(quint32 number, const QRectF& frame);

// Of the shareable windows, in order, those a picture keeps: every one in ids(), and one
// in markedOnly() when a mark is given and what it draws meets the mark.
QList<quint32> kept(const QList<platform::ShareableWindow>& windows, const std::optional<QRectF>& mark);
// Whether an own window is in either set (own windows in the window list).
bool listed(quint32 number);
} // namespace ReviewableWindows
