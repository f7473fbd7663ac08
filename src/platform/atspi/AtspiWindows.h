#pragma once
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace platform::atspi {

// Decisions of the AT-SPI backend that need no bus, so they can be tried on small
// fixtures: which accessible window is the one the window system shows, and in what units
// it speaks.

// One top-level accessible window of a program, as it describes itself.
struct WindowCandidate {
    QRect frame;                        // as the toolkit reports it; empty or negative when unusable
    std::optional<QRect> childrenUnion; // its children's frames together, read only when frame is unusable
    QString name;
};

// The X window the window system shows at the point.
struct WindowTarget {
    QRect frame; // device pixels
    std::optional<QString> title;
    double scale = 1; // device pixels per point: the units some toolkits report in
};

// The accessible window that matches, and how to turn its reports into device pixels:
// a frame reported as f stands for (f + offset) * ratio on screen.
struct WindowMatch {
    int index = -1;
    double ratio = 1;
    QPoint offset;
};

// The candidate whose frame (or its children's, where the toolkit gives none) covers the
// target best, in whichever units the toolkit uses: device pixels (Qt, GTK at scale 1),
// logical pixels (GTK under GDK_SCALE), frames relative to the window (GTK 4). Candidates
// that cover it equally are told apart by the X window's title, then by active(index).
// Where no frame matches, a window with no usable frame at all whose name is the title.
std::optional<WindowMatch> matchWindow(const std::vector<WindowCandidate>& candidates,
                                       const WindowTarget& target, const std::function<bool(int)>& active);

// A toolkit's text with the objects embedded in it taken out: hypertext containers (web
// pages in Chromium and Firefox) give one U+FFFC per child element as their text. None when
// nothing but blanks is left.
std::optional<QString> visibleText(QString text);

} // namespace platform::atspi
