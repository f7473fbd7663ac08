#pragma once
#include "platform/Accessibility.h"

#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <optional>

// One element of the chain under the pointer, as the user sees it described.
struct AXLevel {
    platform::AXElementRef element;
    QRectF frame; // global points, top-left origin
    QString role; // readable role name (ElementInfo::roleName)
    std::optional<QString> name;
    std::optional<QString> selector; // "#id" and ".class" parts
    bool meaningful = false;         // has a name or a selector part
    std::optional<QString> url;      // the page address; only web areas carry one

    // The role, the name in straight double quotes, then the selector.
    QString label() const;
};

// Reading other applications' element trees. Every operation blocks on the other
// process, so the session runs them on its "snagwise.ax" queue.
namespace ElementInfo {

// How long one request may wait for an application before it counts as missing.
inline constexpr double messagingTimeout = 0.25;
// The hit element and at most 13 ancestors.
inline constexpr int maxElements = 14;
// Going down from a container to the child that holds the point may take this long in
// all, and looks at this many children of one container at most.
inline constexpr double descentBudget = 0.25;
inline constexpr int maxChildren = 256;

// Bundle identifiers of the Chromium-family browsers, which also need the enhanced
// user-interface switch before they build their web trees.
const QSet<QString>& chromium();

// The chain of elements under a global point, innermost first; empty when nothing can
// be read (no trust, nothing at the point, the hit is a window or the application).
// window is the topmost window at the point (its frame and title), when known.
QList<AXLevel> levels(qint64 pid, QPointF at,
                      const std::optional<platform::AXWindowHint>& window = std::nullopt);

struct Summary {
    std::optional<QString> text;
    std::optional<QString> url;
};
// The element line stored with a comment, and the first page address of the chain.
Summary summary(const QList<AXLevel>& levels);

// Asks an application to build its accessibility tree. Failures are ignored.
void wake(qint64 pid, const std::optional<QString>& bundleID);

// One element as a level; none when it has no usable frame.
std::optional<AXLevel> describe(const platform::AXElementRef& element, const QString& role);
// "AXPopUpButton" -> "pop up button", with a few roles renamed as web pages name them.
QString roleName(const QString& role, const QString& subrole);
// Roles that only hold other elements (groups, scroll areas, web pages, windows), which a
// hit may be taken down from.
bool isContainer(const QString& role);
// Two frames that differ by at most a point in every edge and size belong to one thing on
// screen (a wrapper and its child, a level found again after the pointer moved).
bool sameFrame(const QRectF& a, const QRectF& b);

} // namespace ElementInfo

// The applications whose accessibility was woken in this run, so each is woken once.
// Only the "snagwise.ax" queue may use it: it has no lock of its own.
class WokenApps {
public:
    // Wakes pid unless it is this process or was woken before in this run; the bundle
    // identifier comes from the workspace's record of the running application.
    void wake(qint64 pid);
    bool contains(qint64 pid) const { return woken_.contains(pid); }

private:
    QSet<qint64> woken_;
};
