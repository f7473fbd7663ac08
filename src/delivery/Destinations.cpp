#include "delivery/Destinations.h"

#include "core/Errors.h"
#include "core/Settings.h"
#include "delivery/ClaudeCode.h"
#include "delivery/Codex.h"
#include "delivery/Kestrel.h"

#include <QTextBoundaryFinder>
#include <mutex>

namespace {

// The entry of an application when nothing was installed for it.
std::shared_ptr<Destination> builtIn(AppID app) {
    static const std::shared_ptr<Destination> builtIns[] = {
        std::make_shared<KestrelDestination>(),
        std::make_shared<CodexDestination>(),
        std::make_shared<ClaudeDestination>(),
    };
    return builtIns[int(app)];
}

struct Table {
    std::mutex mutex;
    std::shared_ptr<Destination> entries[std::size(CaseList<AppID>::cases)];
};

Table& table() {
    static Table t;
    return t;
}

std::shared_ptr<Destination> swapEntry(AppID app, std::shared_ptr<Destination> destination) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    std::swap(t.entries[int(app)], destination);
    return destination;
}

} // namespace

namespace Destinations {

Destination& forApp(AppID app) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto& entry = t.entries[int(app)];
    if (!entry)
        entry = builtIn(app);
    return *entry;
}

void install(AppID app, std::shared_ptr<Destination> destination) {
    swapEntry(app, std::move(destination));
}

void checkInstalled(Prefs& prefs) {
    QSet<AppID> installed;
    for (AppID app : allCases<AppID>())
        if (forApp(app).isInstalled())
            installed.insert(app);
    prefs.setInstalledApps(std::move(installed));
}

Scope::Scope(AppID app, std::shared_ptr<Destination> destination)
    : app_(app), previous_(swapEntry(app, std::move(destination))) {}

Scope::~Scope() {
    swapEntry(app_, std::move(previous_));
}

} // namespace Destinations

// ---------------------------------------------------------------------------------------

namespace {
bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case u'\n':
    case 0x0B: // vertical tab
    case 0x0C: // form feed
    case u'\r':
    case 0x85:   // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}
} // namespace

QString listTitle(const QString& text, int max) {
    max = std::max(max, 1);
    // Empty pieces between breaks are dropped, so the first piece starts at the first
    // character that is not a line break.
    qsizetype begin = 0;
    while (begin < text.size() && isLineBreak(text[begin]))
        ++begin;
    qsizetype end = begin;
    while (end < text.size() && !isLineBreak(text[end]))
        ++end;
    const QString line = text.mid(begin, end - begin).trimmed();

    // Count user-perceived characters (grapheme clusters), not code units.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    int count = 0;
    qsizetype keep = 0;
    while (count <= max) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        ++count;
        if (count == max - 1)
            keep = next;
    }
    if (count <= max)
        return line;
    return line.left(keep) + QChar(0x2026);
}

int characterCount(const QString& text) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString lastPathComponent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p == QStringLiteral("/"))
        return p;
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}
