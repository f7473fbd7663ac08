#include "platform/atspi/AtspiWindows.h"

#include <QRectF>
#include <algorithm>
#include <cmath>

namespace platform::atspi {

namespace {

bool usable(const QRect& r) {
    return r.width() > 0 && r.height() > 0;
}

double overlap(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    if (both.isEmpty())
        return 0;
    const double shared = double(both.width()) * both.height();
    return shared / (double(a.width()) * a.height() + double(b.width()) * b.height() - shared);
}

// Scores within this of each other are a tie: two windows at one frame.
constexpr double tie = 0.02;

struct Fit {
    double score = 0;
    double ratio = 1;
    QPoint offset;
};

// How well a frame in some toolkit's units covers the target, at the best of the units
// worth trying: device pixels, the points of this display, the whole-number ratio the
// sizes suggest (GDK_SCALE is a whole number).
Fit fit(const QRect& frame, const WindowTarget& target) {
    std::vector<double> ratios{1.0};
    if (target.scale > 0 && target.scale != 1.0)
        ratios.push_back(target.scale);
    const double measured = std::sqrt(double(target.frame.width()) * target.frame.height() /
                                      (double(frame.width()) * frame.height()));
    const double whole = std::round(measured);
    if (whole >= 2 && whole <= 4 && std::find(ratios.begin(), ratios.end(), whole) == ratios.end())
        ratios.push_back(whole);
    Fit best;
    for (double ratio : ratios) {
        const QRect units = QRectF(target.frame.x() / ratio, target.frame.y() / ratio,
                                   target.frame.width() / ratio, target.frame.height() / ratio)
                                .toRect();
        // Toolkits that cannot know where their window is (GTK 4) give its frame at the
        // origin and every frame inside relative to it: moved to where the window is, its
        // frame centred in it (the rest is the border the toolkit draws around it).
        QPoint offset;
        if (frame.topLeft() == QPoint(0, 0) && units.topLeft() != QPoint(0, 0))
            offset = units.topLeft() + QPoint(std::max(0, (units.width() - frame.width()) / 2),
                                              std::max(0, (units.height() - frame.height()) / 2));
        const double score = overlap(frame.translated(offset), units);
        if (score > best.score)
            best = {score, ratio, offset};
    }
    return best;
}

} // namespace

std::optional<WindowMatch> matchWindow(const std::vector<WindowCandidate>& candidates,
                                       const WindowTarget& target, const std::function<bool(int)>& active) {
    if (!usable(target.frame))
        return std::nullopt;
    auto named = [&](int i) {
        return target.title && !target.title->isEmpty() && candidates[size_t(i)].name == *target.title;
    };
    std::optional<WindowMatch> hit;
    double best = 0.5; // less than half shared is another window
    for (int i = 0; i < int(candidates.size()); ++i) {
        const WindowCandidate& c = candidates[size_t(i)];
        const std::optional<QRect> frame = usable(c.frame) ? std::optional<QRect>(c.frame) : c.childrenUnion;
        if (!frame || !usable(*frame))
            continue;
        const Fit f = fit(*frame, target);
        bool better = hit ? f.score > best + tie : f.score > best;
        if (hit && !better && std::abs(f.score - best) <= tie) {
            // Two windows at one place (two maximised windows of a browser): the one with
            // the X window's title, then the active one.
            const bool n = named(i), hn = named(hit->index);
            if (n != hn) {
                better = n;
            } else {
                const bool a = active && active(i), ha = active && active(hit->index);
                better = a != ha ? a : f.score > best;
            }
        }
        if (better) {
            best = std::max(best, f.score);
            hit = WindowMatch{i, f.ratio, f.offset};
        }
    }
    if (hit)
        return hit;
    for (int i = 0; i < int(candidates.size()); ++i) {
        const WindowCandidate& c = candidates[size_t(i)];
        if (named(i) && !usable(c.frame) && !c.childrenUnion)
            return WindowMatch{i, 1.0, {}};
    }
    return std::nullopt;
}

std::optional<QString> visibleText(QString text) {
    const QChar object(0xFFFC);
    if (text.contains(object))
        text = text.remove(object).simplified(); // "Name ￼ and" reads "Name and"
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

} // namespace platform::atspi
