/*
 * Turns a symbol name into a path, a picture or an icon. A fixed table either names an Adwaita SVG
 * file for the symbol or marks it as drawn, and a drawn one is built as a path in a 16-unit box.
 * paint() and image() lean on each other: paint() fills drawn paths itself and asks image() for
 * file symbols, while image() asks paint() for drawn ones, so the split made by isDrawn() is what
 * ends the recursion. File symbols pass through three caches (file locations, parsed renderers,
 * finished pictures) under one mutex, which is not recursive, so no function may call another that
 * locks it while holding it.
 */
#include "style/Symbols.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPathStroker>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTransform>

#include <initializer_list>
#include <memory>

namespace Symbols {

namespace {

// An empty icon name marks a symbol drawn by hand below.
struct Mapping {
    const char* symbol;
    const char* icon;
};
// A row with an empty icon needs its branch in drawnPath() too: without one the path is empty, and
// paint() still reports success with nothing drawn.
constexpr Mapping kMappings[] = {
    {"accessibility", "preferences-desktop-accessibility-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.down.circle", ""},
    {"checkmark", "object-select-symbolic"},
    {"chevron.down", ""},
    {"chevron.left", "go-previous-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"chevron.up.chevron.down", ""},
    {"command", "input-keyboard-symbolic"}, // no key here carries the Mac sign
    {"cursorarrow", ""},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"folder", "folder-symbolic"},
    {"folder.badge.plus", "folder-new-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"gearshape.fill", "emblem-system-symbolic"},
    {"info.circle", ""},
    {"keyboard", "input-keyboard-symbolic"},
    {"list.bullet", "view-list-bullet-symbolic"},
    {"lock.fill", "changes-prevent-symbolic"},
    {"magnifyingglass", "system-search-symbolic"},
    {"paperplane.fill", ""},
    {"play.fill", "media-playback-start-symbolic"},
    {"plus", "list-add-symbolic"},
    {"rectangle.dashed.badge.record", ""},
    {"stop.fill", "media-playback-stop-symbolic"},
    {"terminal", "utilities-terminal-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"xmark", "window-close-symbolic"},
};

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid for the whole run.
const Mapping* find(const QString& symbol) {
    for (const Mapping& m : kMappings)
        if (symbol == QLatin1String(m.symbol))
            return &m;
    return nullptr;
}

// Adwaita keeps its symbolic icons under scalable/<context>/ (newer releases: symbolic/<context>/).
QString locateIcon(const QString& name) {
    QStringList bases;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        bases << dir + QStringLiteral("/icons/Adwaita");
    bases << QStringLiteral("/usr/share/icons/Adwaita");
    // Keeps the first of equal entries, so the order of the standard locations still decides which
    // copy of an icon wins, with the fixed path as the last resort.
    bases.removeDuplicates();
    for (const QString& base : bases) {
        for (const char* kind : {"scalable", "symbolic"}) {
            QDir root(base + QLatin1Char('/') + QLatin1String(kind));
            if (!root.exists())
                continue;
            // Sorted by name, so an icon present in two contexts is taken from the same one on
            // every run.
            for (const QString& context : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                const QString file =
                    root.filePath(context + QLatin1Char('/') + name + QStringLiteral(".svg"));
                if (QFileInfo::exists(file))
                    return file;
            }
        }
    }
    return {};
}

// Icon files are looked up and parsed once; pictures may be drawn off the main thread, so the
// caches are guarded.
QMutex cacheLock;

// A failed search is kept as well, as an empty path, so a missing icon costs one walk through the
// directories; one installed later is not noticed while the program runs. The lock is held during
// the search.
QString cachedIconFile(const QString& name) {
    static QHash<QString, QString> files;
    QMutexLocker lock(&cacheLock);
    auto it = files.find(name);
    if (it == files.end())
        it = files.insert(name, locateIcon(name));
    return *it;
}

// Tested from the heaviest down, so a weight between two steps takes the lower one's width, and
// anything lighter than Medium gets the regular stroke.
qreal strokeWidth(QFont::Weight weight) {
    // In the 16-unit box; a regular stroke is 1.5 units, as in the Adwaita icons.
    if (weight >= QFont::Black)
        return 2.6;
    if (weight >= QFont::ExtraBold)
        return 2.35;
    if (weight >= QFont::Bold)
        return 2.1;
    if (weight >= QFont::DemiBold)
        return 1.9;
    if (weight >= QFont::Medium)
        return 1.7;
    return 1.5;
}

QPainterPath stroked(const QPainterPath& line, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // Simplifying merges strokes that cross or touch, such as an arrow's shaft and head, into one
    // outline without crossing edges.
    return stroker.createStroke(line).simplified();
}

// Adds an open line through `points` to `path`.
void addLine(QPainterPath& path, std::initializer_list<QPointF> points) {
    // Needs at least one point, since the first is read unchecked. The move starts a new subpath,
    // so several lines can be added to one path without being joined.
    path.moveTo(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it)
        path.lineTo(*it);
}

// A filled shape with `points` for corners.
QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath p;
    addLine(p, points);
    p.closeSubpath();
    return p;
}

// Adds the round outline of the circled symbols; it keeps its outer edge at 7.25 units
// whatever the weight.
void addRing(QPainterPath& path, qreal w) {
    // The stroke reaches w / 2 beyond the line it follows: a width of 1.5 gives a radius of 6.5
    // and 2.6 gives 5.95, and both end at 7.25.
    const qreal ring = 7.25 - w / 2;
    path.addEllipse(QPointF(8, 8), ring, ring);
}

QPainterPath chevronPair(qreal w) {
    QPainterPath line;
    addLine(line, {{4.5, 6.25}, {8, 2.75}, {11.5, 6.25}});
    addLine(line, {{4.5, 9.75}, {8, 13.25}, {11.5, 9.75}});
    return stroked(line, w);
}

QPainterPath chevronDown(qreal w) {
    QPainterPath line;
    addLine(line, {{3.5, 5.75}, {8, 10.25}, {12.5, 5.75}});
    return stroked(line, w);
}

QPainterPath infoCircle(qreal w) {
    QPainterPath line;
    addRing(line, w);
    addLine(line, {{8, 7.4}, {8, 11.4}});
    QPainterPath dot;
    // The dot is a filled disc, so it grows with the weight here and is united only after the
    // lines are stroked; at 1.5 it is 1.65 across, a little wider than the stem.
    const qreal r = 0.55 * w;
    dot.addEllipse(QPointF(8, 4.9), r, r);
    return stroked(line, w).united(dot).simplified();
}

QPainterPath paperPlane() {
    return polygon({{14.75, 1.25}, {1.25, 7.1}, {6.4, 9.6}, {8.9, 14.75}});
}

QPainterPath arrowDownCircle(qreal w) {
    QPainterPath line;
    addRing(line, w);
    addLine(line, {{8, 4.75}, {8, 10.75}});
    addLine(line, {{5.5, 8.25}, {8, 10.75}, {10.5, 8.25}});
    return stroked(line, w);
}

QPainterPath cursorArrow() {
    return polygon(
        {{3.5, 1}, {3.5, 13.6}, {6.4, 10.9}, {8.4, 15.2}, {10.5, 14.3}, {8.5, 10.1}, {12.4, 10.1}});
}

QPainterPath dashedRectWithRecord(qreal w) {
    QPainterPath rect;
    rect.addRoundedRect(QRectF(1.25, 2.5, 11.5, 10), 2, 2);
    QPainterPathStroker stroker;
    stroker.setWidth(w * 0.85);
    stroker.setCapStyle(Qt::FlatCap);
    // Dash lengths count in pen widths: at w = 1.5 the pen is 1.275 wide, so dashes are about 2.04
    // units and gaps 1.66. Flat caps matter here, as round ones would add a whole pen width to
    // each dash and nearly close the gaps.
    stroker.setDashPattern(QVector<qreal>{1.6, 1.3});
    QPainterPath dashes = stroker.createStroke(rect);
    const QPointF centre(12.25, 11.75);
    QPainterPath gap;
    gap.addEllipse(centre, 4.4, 4.4);
    QPainterPath dot;
    dot.addEllipse(centre, 3.25, 3.25);
    // The gap is cut before the dot is added, or it would remove the dot too. Its radius of 4.4
    // against 3.25 leaves a clear ring of 1.15 units between dot and dashes.
    return dashes.subtracted(gap).united(dot).simplified();
}

std::shared_ptr<QSvgRenderer> renderer(const QString& file) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    QMutexLocker lock(&cacheLock);
    auto it = renderers.find(file);
    if (it == renderers.end()) {
        auto r = std::make_shared<QSvgRenderer>(file);
        // A file that does not parse is kept as null, so it is not parsed again and callers must
        // check. The renderer returned is shared by all callers, who have to take cacheLock again
        // while rendering with it.
        it = renderers.insert(file, r->isValid() ? r : nullptr);
    }
    return *it;
}

// The square of `side` centred in `rect`.
QRectF centredSquare(const QRectF& rect, qreal side) {
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

} // namespace

QStringList known() {
    QStringList names;
    for (const Mapping& m : kMappings)
        names << QLatin1String(m.symbol);
    return names;
}

bool isKnown(const QString& symbol) {
    return find(symbol) != nullptr;
}

// Empty both for an unknown symbol and for a drawn one; isDrawn() tells the two apart.
QString iconName(const QString& symbol) {
    const Mapping* m = find(symbol);
    return m ? QLatin1String(m->icon) : QString();
}

bool isDrawn(const QString& symbol) {
    const Mapping* m = find(symbol);
    return m && *m->icon == '\0';
}

QString iconFile(const QString& symbol) {
    const QString name = iconName(symbol);
    return name.isEmpty() ? QString() : cachedIconFile(name);
}

qreal boxSide(qreal pointSize) {
    // The Adwaita art leaves a margin inside its 16-unit box; at this scale a symbol's ink comes
    // out close to the height of capital letters plus descenders of the same font size.
    return pointSize * 1.2;
}

// Zero when the symbol is unknown or its file is not found, so a layout leaves no room for it. The
// first call for a file symbol may search the disk.
QSizeF size(const QString& symbol, qreal pointSize) {
    if (isDrawn(symbol) || !iconFile(symbol).isEmpty())
        return QSizeF(boxSide(pointSize), boxSide(pointSize));
    return QSizeF(0, 0);
}

// The path is in units of the 16-unit box, and callers scale it. The two solid shapes, the plane
// and the cursor, ignore the weight.
QPainterPath drawnPath(const QString& symbol, QFont::Weight weight) {
    const qreal w = strokeWidth(weight);
    if (symbol == QLatin1String("chevron.up.chevron.down"))
        return chevronPair(w);
    if (symbol == QLatin1String("chevron.down"))
        return chevronDown(w);
    if (symbol == QLatin1String("info.circle"))
        return infoCircle(w);
    if (symbol == QLatin1String("paperplane.fill"))
        return paperPlane();
    if (symbol == QLatin1String("arrow.down.circle"))
        return arrowDownCircle(w);
    if (symbol == QLatin1String("cursorarrow"))
        return cursorArrow();
    if (symbol == QLatin1String("rectangle.dashed.badge.record"))
        return dashedRectWithRecord(w);
    return {};
}

bool paint(QPainter& painter, const QString& symbol, const QRectF& rect, qreal pointSize,
           const QColor& colour, QFont::Weight weight) {
    const qreal side = boxSide(pointSize);
    // Only the centre of `rect` counts: the symbol keeps the size given by `pointSize` and reaches
    // past a smaller `rect`.
    const QRectF box = centredSquare(rect, side);
    if (isDrawn(symbol)) {
        const QPainterPath path = drawnPath(symbol, weight);
        QTransform t;
        // QTransform applies the call made last first, so points are scaled and then moved. At 20
        // points the side is 24 and the scale 1.5, which puts the box's centre (8, 8) 12 units in
        // from its left and top.
        t.translate(box.left(), box.top());
        t.scale(side / 16, side / 16);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(t.map(path), colour);
        painter.restore();
        return true;
    }
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage img = image(symbol, pointSize, colour, dpr, weight);
    if (img.isNull())
        return false;
    painter.save();
    // The picture has a whole number of pixels but the box need not: at 13 points and a ratio of
    // 1, 16 pixels are drawn into 15.6 units, so the picture is resampled.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(box, img);
    painter.restore();
    return true;
}

QImage image(const QString& symbol, qreal pointSize, const QColor& colour, qreal devicePixelRatio,
             QFont::Weight weight) {
    const qreal side = boxSide(pointSize);
    const int px = std::max(1, qRound(side * devicePixelRatio));
    if (isDrawn(symbol)) {
        QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // Set before the painter is made, so that it works in logical units and the square of
        // `side` fills all `px` pixels.
        img.setDevicePixelRatio(devicePixelRatio);
        QPainter p(&img);
        paint(p, symbol, QRectF(0, 0, side, side), pointSize, colour, weight);
        return img;
    }
    const QString file = iconFile(symbol);
    if (file.isEmpty())
        return {};
    // Buttons paint their symbol on every painting of theirs: each picture is rendered from
    // its art once (a few dozen at most are kept).
    static QHash<QString, QImage> pictures;
    // Holds all that the picture depends on. It uses the file and not the symbol, so two symbols
    // with the same art share a picture, and leaves out the weight, which has no effect on file
    // art. Seventeen digits keep any two different ratios apart.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(file)
                            .arg(px)
                            .arg(quint64(colour.rgba64()))
                            .arg(devicePixelRatio, 0, 'g', 17);
    {
        // The lock ends with this block because renderer() takes the same mutex; holding it on
        // would deadlock. Two threads may therefore both miss and render the same picture, and the
        // later insert replaces an equal one.
        QMutexLocker lock(&cacheLock);
        if (const auto it = pictures.constFind(key); it != pictures.constEnd())
            return *it;
    }
    const auto r = renderer(file);
    if (!r)
        return {};
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        {
            // QSvgRenderer is not safe to share between threads.
            QMutexLocker lock(&cacheLock);
            r->render(&p, QRectF(0, 0, px, px));
        }
        // Symbolic icons are one flat colour: keep their coverage, take our colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(0, 0, px, px), colour);
    }
    // Set only after the drawing, which counts in pixels: with a ratio of 2 already in place, a
    // square of `px` units would cover twice the picture's width.
    img.setDevicePixelRatio(devicePixelRatio);
    QMutexLocker lock(&cacheLock);
    // The whole cache is dropped at the limit instead of single entries. Pictures already handed
    // out stay valid, as QImage shares its data by reference count.
    if (pictures.size() >= 64)
        pictures.clear();
    pictures.insert(key, img);
    return img;
}

QIcon icon(const QString& symbol, qreal pointSize, const QColor& colour, QFont::Weight weight) {
    QIcon result;
    // One picture for ordinary and one for double-density screens; each pixmap carries its ratio,
    // by which QIcon chooses. If no picture can be made the icon stays null.
    for (qreal dpr : {1.0, 2.0}) {
        const QImage img = image(symbol, pointSize, colour, dpr, weight);
        if (!img.isNull())
            result.addPixmap(QPixmap::fromImage(img));
    }
    return result;
}

} // namespace Symbols
