/*
 * Lays out thread groups as one column of headings and equal-height rows, paints the items in view
 * and reports a clicked thread by its id. setGroups takes the content and relayout turns it into a
 * flat list of items in content coordinates; painting, hit testing and the scroll range all work
 * from that list. Content y minus the scroll value gives viewport y. Items hold indexes into
 * groups_, so the groups must not change without a new relayout.
 */
#include "review/ThreadList.h"

#include "controls/Paint.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "style/Theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Reads the platform's clock when one is set and the system time otherwise, so the ages follow
// whichever clock the program runs on.
QDateTime nowForRows() {
    if (Platform::hasCurrent() && Platform::current().clock)
        return sys::clock().now();
    return QDateTime::currentDateTime();
}

} // namespace

// ---------------------------------------------------------------------------------------
// ThreadRow

QString ThreadRow::ago(const QDateTime& date, const QDateTime& now) {
    const QString justNow = QStringLiteral("now");
    if (!date.isValid() || !now.isValid())
        return justNow;
    const double s = double(date.msecsTo(now)) / 1000.0;
    if (!(s >= 60)) // negative, not a number, or under a minute
        return justNow;
    const auto whole = [s](double unit, const char* suffix) {
        return QString::number(qint64(std::floor(s / unit))) + QLatin1String(suffix);
    };
    // Each limit is the size of the next unit, so a count of 0 can't appear: 3599 s gives 59m,
    // 7199 s gives 1h and 2592000 s is the first value shown as 1mo. There is no larger unit, so
    // 400 days read 13mo.
    if (s < 3600)
        return whole(60, "m");
    if (s < 86400)
        return whole(3600, "h");
    if (s < 2592000)
        return whole(86400, "d");
    return whole(2592000, "mo");
}

// A transparent colour means "nothing to draw": paint() tests the alpha of the dot and the
// background and skips the shape when it is 0.
ThreadRow::Tones ThreadRow::tones(bool running, bool selected) {
    Tones t;
    if (selected) {
        t.dot = running ? kit::white(0.85) : QColor(Qt::transparent);
        t.title = Qt::white;
        t.subtitle = kit::white(0.75);
        t.badgeText = kit::white(0.9);
        t.badgeFill = kit::white(0.2);
        t.age = kit::white(0.8);
        t.background = Theme::accent();
    } else {
        t.dot = running ? Theme::running() : QColor(Qt::transparent);
        t.title = Theme::text();
        t.subtitle = Theme::text3();
        t.badgeText = Theme::text2();
        t.badgeFill = Theme::field();
        t.age = Theme::text3();
        t.background = Qt::transparent;
    }
    return t;
}

QFont ThreadRow::titleFont() {
    return Theme::font(12);
}
QFont ThreadRow::subtitleFont() {
    return Theme::font(10.5);
}
QFont ThreadRow::badgeFont() {
    return Theme::font(9.5, QFont::Medium);
}
QFont ThreadRow::ageFont() {
    return Theme::font(10.5);
}

// Measured on the first call and then kept, so a later change of font would not reach it. The
// badge counts with its pill padding, since the pill can be taller than the text lines.
qreal ThreadRow::height() {
    static const qreal h = [] {
        const qreal line =
            std::max({kit::lineHeight(titleFont()), kit::lineHeight(subtitleFont()),
                      kit::lineHeight(badgeFont()) + 2 * badgePadY, kit::lineHeight(ageFont())});
        return line + 2 * padY;
    }();
    return h;
}

// Takes off the sides only. Painting, threadAt() and rowRect() share it, so the clickable area
// matches the drawn background.
QRectF ThreadRow::bodyRect(const QRectF& band) {
    return band.adjusted(outerPadX, 0, -outerPadX, 0);
}

void ThreadRow::paint(QPainter& p, const QRectF& band, const AgentThread& thread, bool selected,
                      const QDateTime& now) {
    // Fonts and metrics are made once: a long list paints many rows per second.
    static const QFont title = titleFont(), subtitle = subtitleFont(), badge = badgeFont(), age = ageFont();
    static const QFontMetricsF titleM(title), subtitleM(subtitle), badgeM(badge), ageM(age);

    const Tones tone = tones(thread.isRunning, selected);
    const QRectF body = bodyRect(band);
    if (tone.background.alpha() > 0)
        kit::fill(p, kit::roundedRect(body, radius), tone.background);

    const QRectF content = body.adjusted(padX, padY, -padX, -padY);
    const qreal cy = content.center().y();
    if (tone.dot.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(tone.dot);
        p.drawEllipse(QRectF(content.left(), cy - dotSide / 2, dotSide, dotSide));
    }

    // From the trailing end: the age, then the badge, then what is left for the name.
    qreal right = content.right();
    const QString when = ago(thread.updated, now);
    const qreal whenWidth = std::ceil(ageM.horizontalAdvance(when));
    p.setFont(age);
    p.setPen(tone.age);
    p.drawText(QRectF(right - whenWidth, content.top(), whenWidth, content.height()),
               Qt::AlignRight | Qt::AlignVCenter, when);
    right -= whenWidth;

    // Without a source there is no pill and the name runs up to the age. Otherwise right must end
    // on the pill's left edge, because the room for the name is measured from there.
    if (thread.source) {
        const QString text = rawValue(*thread.source);
        const qreal w = std::ceil(badgeM.horizontalAdvance(text)) + 2 * badgePadX;
        const qreal h = std::ceil(badgeM.ascent() + badgeM.descent()) + 2 * badgePadY;
        const QRectF pill(right - spacing - w, cy - h / 2, w, h);
        kit::fill(p, kit::capsule(pill), tone.badgeFill);
        p.setFont(badge);
        p.setPen(tone.badgeText);
        p.drawText(pill, Qt::AlignCenter, text);
        right = pill.left();
    }

    // The name line: the title, then "  ·  " and the subtitle in a smaller run, on one
    // baseline, cut at the end.
    const qreal left = content.left() + dotSide + spacing;
    // The dot's place is counted in left even for an idle thread, so titles line up from row to
    // row. The gaps take 8 + 4 + 8 = 20: left at 30 and right at 250 leave a room of 200.
    const qreal room = right - spacing - minGap - spacing - left;
    if (room <= 0)
        return;
    // Centres the font's ascent and descent on cy: with 12 and 4 the baseline lies 4 below the
    // centre, and the text reaches from 8 above it to 8 below.
    const qreal baseline = cy + (titleM.ascent() - titleM.descent()) / 2;
    const qreal titleWidth = titleM.horizontalAdvance(thread.title);
    p.setFont(title);
    p.setPen(tone.title);
    // A title that fills the room drops the subtitle and its separator. Otherwise they get what is
    // left: a room of 200 and a title of 120 cut them to 80.
    if (thread.subtitle.isEmpty() || titleWidth >= room) {
        p.drawText(QPointF(left, baseline), titleM.elidedText(thread.title, Qt::ElideRight, room));
        return;
    }
    p.drawText(QPointF(left, baseline), thread.title);
    const QString rest = subtitleM.elidedText(separator + thread.subtitle, Qt::ElideRight, room - titleWidth);
    p.setFont(subtitle);
    p.setPen(tone.subtitle);
    p.drawText(QPointF(left + titleWidth, baseline), rest);
}

// ---------------------------------------------------------------------------------------
// ThreadList

QFont ThreadList::headingFont() {
    QFont f = Theme::font(10, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, headingTracking);
    return f;
}

qreal ThreadList::headingHeight() {
    static const qreal h = headingTop + kit::lineHeight(headingFont()) + headingBottom;
    return h;
}

ThreadList::ThreadList(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(int(ThreadRow::height()));
    // A slim indicator rather than a full scroll bar: the rows keep nearly all the width.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 7px; background: transparent; margin: 2px 1px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 56); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

// Forgets a press in progress, so a release after the content changed selects nothing. The
// selected id is kept and may match no row.
void ThreadList::setGroups(QList<ThreadStore::Group> groups) {
    groups_ = std::move(groups);
    pressed_.reset();
    relayout();
}

void ThreadList::setSelected(const std::optional<QString>& id) {
    if (selected_ == id)
        return;
    selected_ = id;
    viewport()->update();
}

void ThreadList::scrollToTop() {
    verticalScrollBar()->setValue(0);
}

// Places the items from top to bottom without overlap, which the binary search in itemAt() needs.
// With a heading of 24 and two rows of 28, the tops are 0, 25 and 54 and y ends at 83; the last
// spacing is swapped for the bottom padding, so the height is 83 - 1 + 6 = 88. A group without
// threads still gets its heading.
void ThreadList::relayout() {
    items_.clear();
    rows_ = 0;
    for (const auto& g : groups_)
        rows_ += int(g.threads.size());
    items_.reserve(size_t(rows_ + groups_.size()));
    const qreal headingH = headingHeight(), rowH = ThreadRow::height();
    qreal y = 0;
    for (int g = 0; g < groups_.size(); ++g) {
        items_.push_back({y, headingH, g, -1});
        y += headingH + itemSpacing;
        const int count = int(groups_[g].threads.size());
        for (int t = 0; t < count; ++t) {
            items_.push_back({y, rowH, g, t});
            y += rowH + itemSpacing;
        }
    }
    contentHeight_ = items_.empty() ? 0 : y - itemSpacing + bottomPadding;
    updateScrollRange();
    viewport()->update();
    updateGeometry();
}

void ThreadList::updateScrollRange() {
    const int view = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(view);
    // Rounded up so that the last fraction of the content can be reached: 500.4 in a view of 292
    // gives 0 to 209. The scroll bar pulls its value into the new range by itself.
    bar->setRange(0, std::max(0, int(std::ceil(contentHeight_)) - view));
}

int ThreadList::scrollOffset() const {
    return verticalScrollBar()->value();
}

// Gives items_.size() below the last item and the following item for a point in a gap, so callers
// must check for both. With tops 0 and 25 and a first height of 24, 24.5 gives index 1.
int ThreadList::itemAt(qreal contentY) const {
    // The first item whose bottom lies below contentY.
    auto it = std::upper_bound(items_.begin(), items_.end(), contentY,
                               [](qreal y, const Item& item) { return y < item.top + item.height; });
    return int(it - items_.begin());
}

// The range is half open: last is one past the final item in view. Only the start is searched for;
// the loop then walks just the visible items.
std::pair<int, int> ThreadList::visibleItems() const {
    const qreal top = scrollOffset(), bottom = top + viewport()->height();
    const int first = itemAt(top);
    int last = first;
    while (last < int(items_.size()) && items_[size_t(last)].top < bottom)
        ++last;
    return {first, last};
}

// The pointer leads into groups_ and must not be kept past the next setGroups().
const AgentThread* ThreadList::threadAt(const QPoint& pos) const {
    const qreal y = pos.y() + scrollOffset();
    const int index = itemAt(y);
    if (index >= int(items_.size()))
        return nullptr;
    const Item& item = items_[size_t(index)];
    // itemAt() may have returned the item after a gap; y is then above its top and belongs to no
    // row.
    if (item.thread < 0 || y < item.top)
        return nullptr;
    const QRectF band(0, item.top, viewport()->width(), item.height);
    if (!ThreadRow::bodyRect(band).contains(QPointF(pos.x(), y)))
        return nullptr;
    return &groups_[item.group].threads[item.thread];
}

// Searches from the top, so the first row wins if an id is repeated. The rectangle may lie outside
// the viewport when the row is scrolled away.
std::optional<QRectF> ThreadList::rowRect(const QString& id) const {
    for (const Item& item : items_) {
        if (item.thread >= 0 && groups_[item.group].threads[item.thread].id == id)
            return ThreadRow::bodyRect(
                QRectF(0, item.top - scrollOffset(), viewport()->width(), item.height));
    }
    return std::nullopt;
}

QSize ThreadList::sizeHint() const {
    return {0, int(std::ceil(contentHeight_))};
}

void ThreadList::paintEvent(QPaintEvent*) {
    static const QFont heading = headingFont();
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const auto [first, last] = visibleItems();
    painted_ = last - first;
    const qreal offset = scrollOffset();
    const qreal width = viewport()->width();
    // Read once per paint, so that the ages of all rows are measured from the same moment.
    const QDateTime now = nowForRows();
    for (int i = first; i < last; ++i) {
        const Item& item = items_[size_t(i)];
        const QRectF band(0, item.top - offset, width, item.height);
        const ThreadStore::Group& group = groups_[item.group];
        if (item.thread < 0) {
            p.setFont(heading);
            p.setPen(Theme::text3());
            p.drawText(band.adjusted(headingPadX, headingTop, -headingPadX, -headingBottom),
                       Qt::AlignLeft | Qt::AlignTop, group.title.toUpper());
            continue;
        }
        const AgentThread& thread = group.threads[item.thread];
        ThreadRow::paint(p, band, thread, selected_ && *selected_ == thread.id, now);
    }
}

// Row heights don't depend on the width, so a resize needs a new scroll range but no new layout.
void ThreadList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void ThreadList::mousePressEvent(QMouseEvent* event) {
    pressed_.reset();
    if (event->button() != Qt::LeftButton)
        return;
    if (const AgentThread* thread = threadAt(event->position().toPoint()))
        pressed_ = thread->id;
}

// Selects only when press and release meet the same thread, so moving off the row before letting
// go cancels the click. pressed_ is emptied before onSelect runs, which leaves no press pending
// whatever the handler does.
void ThreadList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    const std::optional<QString> pressed = std::exchange(pressed_, std::nullopt);
    const AgentThread* thread = threadAt(event->position().toPoint());
    if (thread && thread->id == *pressed)
        onSelect(thread->id);
}
