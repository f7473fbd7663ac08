#include "review/ThreadPicker.h"

#include "controls/Buttons.h"
#include "controls/Paint.h"
#include "controls/Spinner.h"
#include "core/Settings.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "review/NewThread.h"
#include "review/ProjectPicker.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QDateTime nowForRows() {
    if (Platform::hasCurrent() && Platform::current().clock)
        return sys::clock().now();
    return QDateTime::currentDateTime();
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    Theme::setTextColour(label, colour);
    return label;
}

// A system symbol at a text size, taking the symbol's square.
class SymbolLabel : public QWidget {
public:
    SymbolLabel(QString symbol, qreal size, QColor colour, QWidget* parent = nullptr)
        : QWidget(parent), symbol_(std::move(symbol)), size_(size), colour_(std::move(colour)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override {
        const int side = int(std::ceil(Symbols::boxSide(size_)));
        return {side, side};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(p, symbol_, QRectF(rect()), size_, colour_);
    }

private:
    QString symbol_;
    qreal size_;
    QColor colour_;
};

// The search field's rounded background.
class FieldBackground : public QWidget {
public:
    using QWidget::QWidget;
    static constexpr qreal radius = 8;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        kit::fill(p, kit::roundedRect(QRectF(rect()), radius), Theme::field());
    }
};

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
    if (s < 3600)
        return whole(60, "m");
    if (s < 86400)
        return whole(3600, "h");
    if (s < 2592000)
        return whole(86400, "d");
    return whole(2592000, "mo");
}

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

qreal ThreadRow::height() {
    static const qreal h = [] {
        const qreal line =
            std::max({kit::lineHeight(titleFont()), kit::lineHeight(subtitleFont()),
                      kit::lineHeight(badgeFont()) + 2 * badgePadY, kit::lineHeight(ageFont())});
        return line + 2 * padY;
    }();
    return h;
}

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
    const qreal room = right - spacing - minGap - spacing - left;
    if (room <= 0)
        return;
    const qreal baseline = cy + (titleM.ascent() - titleM.descent()) / 2;
    const qreal titleWidth = titleM.horizontalAdvance(thread.title);
    p.setFont(title);
    p.setPen(tone.title);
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
    bar->setRange(0, std::max(0, int(std::ceil(contentHeight_)) - view));
}

int ThreadList::scrollOffset() const {
    return verticalScrollBar()->value();
}

int ThreadList::itemAt(qreal contentY) const {
    // The first item whose bottom lies below contentY.
    auto it = std::upper_bound(items_.begin(), items_.end(), contentY,
                               [](qreal y, const Item& item) { return y < item.top + item.height; });
    return int(it - items_.begin());
}

std::pair<int, int> ThreadList::visibleItems() const {
    const qreal top = scrollOffset(), bottom = top + viewport()->height();
    const int first = itemAt(top);
    int last = first;
    while (last < int(items_.size()) && items_[size_t(last)].top < bottom)
        ++last;
    return {first, last};
}

const AgentThread* ThreadList::threadAt(const QPoint& pos) const {
    const qreal y = pos.y() + scrollOffset();
    const int index = itemAt(y);
    if (index >= int(items_.size()))
        return nullptr;
    const Item& item = items_[size_t(index)];
    if (item.thread < 0 || y < item.top)
        return nullptr;
    const QRectF band(0, item.top, viewport()->width(), item.height);
    if (!ThreadRow::bodyRect(band).contains(QPointF(pos.x(), y)))
        return nullptr;
    return &groups_[item.group].threads[item.thread];
}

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

void ThreadList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    const std::optional<QString> pressed = std::exchange(pressed_, std::nullopt);
    const AgentThread* thread = threadAt(event->position().toPoint());
    if (thread && thread->id == *pressed)
        onSelect(thread->id);
}

// ---------------------------------------------------------------------------------------
// AppTabs

QFont AppTabs::font(bool selected) {
    return Theme::font(fontSize, selected ? QFont::DemiBold : QFont::Medium);
}

AppTabs::AppTabs(QList<AppID> apps, Binding<AppID> selection, QWidget* parent)
    : QWidget(parent), apps_(std::move(apps)), selection_(std::move(selection)), shown_(selection_()),
      slide_(this) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AppTabs::setApps(const QList<AppID>& apps) {
    if (apps == apps_)
        return;
    apps_ = apps;
    slide_.stop();
    from_ = -1;
    shown_ = selection_();
    updateGeometry();
    update();
}

int AppTabs::indexOf(AppID app) const {
    return int(apps_.indexOf(app));
}

void AppTabs::refresh() {
    const AppID now = selection_();
    if (now == shown_) {
        update();
        return;
    }
    from_ = indexOf(shown_);
    shown_ = now;
    slide_.start(animation, Tween::Curve::easeOut);
    update();
}

QList<QRectF> AppTabs::segmentRects() const {
    QList<QRectF> rects;
    const int n = int(apps_.size());
    if (n == 0)
        return rects;
    const QRectF inner = QRectF(rect()).adjusted(trackPadding, trackPadding, -trackPadding, -trackPadding);
    const qreal w = (inner.width() - gap * (n - 1)) / n;
    for (int i = 0; i < n; ++i)
        rects.append(QRectF(inner.left() + i * (w + gap), inner.top(), w, inner.height()));
    return rects;
}

QRectF AppTabs::thumbRect() const {
    const QList<QRectF> rects = segmentRects();
    const int to = indexOf(shown_);
    if (to < 0)
        return {};
    if (slide_.running() && from_ >= 0 && from_ < rects.size())
        return kit::mix(rects[from_], rects[to], slide_.progress());
    return rects[to];
}

void AppTabs::clickSegment(int index) {
    if (index < 0 || index >= apps_.size())
        return;
    selection_.write(apps_[index]);
    refresh();
}

QSize AppTabs::sizeHint() const {
    qreal widest = 0;
    for (AppID app : apps_)
        widest = std::max(widest, kit::textWidth(font(true), displayName(app)));
    const int n = int(std::max<qsizetype>(1, apps_.size()));
    const qreal labelPadX = 8; // room either side of the widest name at the natural width
    const qreal w = n * (widest + 2 * labelPadX) + gap * (n - 1) + 2 * trackPadding;
    const qreal h = kit::lineHeight(font(true)) + 2 * labelPadY + 2 * trackPadding;
    return {int(std::ceil(w)), int(std::ceil(h))};
}

QSize AppTabs::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void AppTabs::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    kit::fill(p, kit::roundedRect(QRectF(rect()), trackRadius), Theme::field());

    const QList<QRectF> rects = segmentRects();
    const int to = indexOf(shown_);
    const bool sliding = slide_.running() && from_ >= 0 && from_ < rects.size() && from_ != to;
    const qreal t = sliding ? slide_.progress() : 1.0;
    const QRectF thumb = thumbRect();
    if (!thumb.isEmpty()) {
        const QPainterPath shape = kit::roundedRect(thumb, segmentRadius);
        kit::shadow(p, shape, kit::black(0.08), 1, 0, 0.5);
        kit::fill(p, shape, Qt::white);
    }
    for (int i = 0; i < rects.size(); ++i) {
        // How selected the segment looks right now: 1 at rest on it, passing over mid-slide.
        qreal on = (i == to) ? t : 0.0;
        if (sliding && i == from_)
            on = 1.0 - t;
        p.setFont(font(on >= 0.5));
        p.setPen(kit::mix(Theme::text2(), Theme::text(), on));
        const QFontMetricsF m(p.font());
        p.drawText(rects[i], Qt::AlignCenter,
                   m.elidedText(displayName(apps_[i]), Qt::ElideRight, rects[i].width()));
    }
}

void AppTabs::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        press_.press(segmentRects(), event->position());
}

void AppTabs::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (const int i = press_.release(segmentRects(), event->position()); i >= 0)
        clickSegment(i);
}

// ---------------------------------------------------------------------------------------
// ThreadPickerView

QString ThreadPickerView::searchPrompt(bool picking) {
    return picking ? QStringLiteral("Search projects") : QStringLiteral("Search threads and projects");
}

bool ThreadPickerView::reloadsOnTabChange(const ThreadStore& threads, AppID tab) {
    const auto listed = threads.threads().constFind(tab);
    return listed == threads.threads().constEnd() || listed->isEmpty() || threads.errors().contains(tab);
}

QString ThreadPickerView::settledLabel(AppID tab) {
    return tab == AppID::kestrel ? QStringLiteral("Show settled") : QStringLiteral("Show archived");
}

ThreadPickerView::ThreadPickerView(PanelModel& model, ThreadStore& threads, Prefs& prefs, QWidget* parent)
    : QWidget(parent), model_(model), threads_(threads), prefs_(prefs), shownTab_(model.tab()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // "Send to", the spinner, the settled switch and the reload button.
    auto* top = new QWidget(this);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(14, 10, 14, 0);
    topRow->setSpacing(8);
    topRow->addWidget(
        makeLabel(QStringLiteral("Send to"), Theme::font(12, QFont::DemiBold), Theme::text(), top));
    spinner_ = new SWSpinner(true, top);
    topRow->addWidget(spinner_);
    topRow->addStretch(1);
    switchLabel_ = makeLabel(settledLabel(model.tab()), Theme::font(10.5), Theme::text2(), top);
    topRow->addWidget(switchLabel_);
    switch_ = new SWSwitch(Binding<bool>{[this] { return model_.showSettled(); },
                                         [this](const bool& on) { model_.setShowSettled(on); }},
                           SWSwitchStyle{true}, top);
    topRow->addWidget(switch_);
    reload_ = new SWButton(
        QString(), SWButtonStyle{SWButtonStyle::Kind::plain}, [this] { model_.onReload(); }, top);
    reload_->setSymbol(QStringLiteral("arrow.clockwise"), 10.5, Theme::text2());
    reload_->setToolTip(QStringLiteral("Reload"));
    topRow->addWidget(reload_);
    column->addWidget(top);

    // The app tabs, only with two or more visible apps.
    tabsRow_ = new QWidget(this);
    auto* tabsLayout = new QHBoxLayout(tabsRow_);
    tabsLayout->setContentsMargins(14, 8, 14, 0);
    tabs_ = new AppTabs(
        prefs.visibleApps(),
        Binding<AppID>{[this] { return model_.tab(); }, [this](const AppID& app) { model_.setTab(app); }},
        tabsRow_);
    tabsLayout->addWidget(tabs_);
    column->addWidget(tabsRow_);

    // One search field for the thread list and the project picker.
    auto* searchOuter = new QWidget(this);
    auto* searchOuterLayout = new QHBoxLayout(searchOuter);
    searchOuterLayout->setContentsMargins(14, 8, 14, 8);
    auto* field = new FieldBackground(searchOuter);
    auto* fieldLayout = new QHBoxLayout(field);
    fieldLayout->setContentsMargins(9, 6, 9, 6);
    fieldLayout->setSpacing(6);
    fieldLayout->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), 11, Theme::text3(), field));
    search_ = new QLineEdit(field);
    search_->setFrame(false);
    search_->setFont(Theme::font(12));
    search_->setTextMargins(0, 0, 0, 0);
    {
        QPalette pal = search_->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, Theme::text());
        pal.setColor(QPalette::PlaceholderText, Theme::text3());
        search_->setPalette(pal);
    }
    search_->setText(model.query());
    search_->setPlaceholderText(searchPrompt(model.picking()));
    fieldLayout->addWidget(search_, 1);
    searchOuterLayout->addWidget(field);
    column->addWidget(searchOuter);
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setQuery(text); });

    // The list region: always the same height, whatever it holds.
    region_ = new QWidget(this);
    region_->setFixedHeight(listHeight);
    regionStack_ = new QStackedLayout(region_);
    listPage_ = new QWidget(region_);
    auto* page = new QVBoxLayout(listPage_);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    error_ = makeLabel(QString(), Theme::font(11), Theme::accent(), listPage_);
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    error_->setContentsMargins(14, 0, 14, 4);
    page->addWidget(error_);
    newRow_ = new NewThreadRow(model, listPage_);
    page->addWidget(newRow_);
    list_ = new ThreadList(listPage_);
    list_->onSelect = [this](const QString& id) { model_.setSelected(id); };
    page->addWidget(list_, 1);
    regionStack_->addWidget(listPage_);
    picker_ = new ProjectPicker(model, region_);
    regionStack_->addWidget(picker_);
    column->addWidget(region_);

    // Follow the model, the store and the settings.
    connect(&model, &PanelModel::tabChanged, this, &ThreadPickerView::tabChanged);
    // A tab change empties the search and closes the picker, then fills the list once.
    connect(&model, &PanelModel::queryChanged, this, [this] {
        syncSearch();
        if (switchingTab_)
            return;
        syncList();
        syncProjects();
    });
    connect(&model, &PanelModel::pickingChanged, this, [this] {
        syncSearch();
        syncRegion();
        if (switchingTab_)
            return;
        syncList();
        syncProjects();
    });
    connect(&model, &PanelModel::selectionsChanged, this, [this] { list_->setSelected(model_.selected()); });
    connect(&model, &PanelModel::showSettledInChanged, this, [this] {
        switch_->update();
        syncList();
    });
    connect(&threads, &ThreadStore::threadsChanged, this, [this] {
        syncList();
        syncProjects();
    });
    connect(&threads, &ThreadStore::errorsChanged, this, &ThreadPickerView::syncError);
    connect(&threads, &ThreadStore::loadingChanged, this, &ThreadPickerView::syncTopRow);
    connect(&threads, &ThreadStore::kestrelProjectsChanged, this, &ThreadPickerView::syncProjects);
    connect(&prefs, &Prefs::installedAppsChanged, this, &ThreadPickerView::syncTabs);
    connect(&prefs, &Prefs::hiddenAppsChanged, this, &ThreadPickerView::syncTabs);

    syncTopRow();
    syncTabs();
    syncRegion();
    syncError();
    syncList();
    syncProjects();
}

void ThreadPickerView::tabChanged() {
    const AppID tab = model_.tab();
    if (tab == shownTab_)
        return;
    shownTab_ = tab;
    switchingTab_ = true;
    model_.setQuery(QString());
    model_.setPicking(false);
    switchingTab_ = false;
    if (reloadsOnTabChange(threads_, tab))
        model_.onReload();
    tabs_->refresh();
    syncTopRow();
    syncError();
    syncList();
    // Each tab gets a fresh list, from its top.
    list_->scrollToTop();
    syncProjects();
}

void ThreadPickerView::syncTopRow() {
    spinner_->setVisible(threads_.loading().contains(model_.tab()));
    switchLabel_->setText(settledLabel(model_.tab()));
    switch_->update();
}

void ThreadPickerView::syncTabs() {
    const QList<AppID> apps = prefs_.visibleApps();
    tabs_->setApps(apps);
    tabsRow_->setVisible(apps.size() >= 2);
}

void ThreadPickerView::syncSearch() {
    if (search_->text() != model_.query())
        search_->setText(model_.query());
    search_->setPlaceholderText(searchPrompt(model_.picking()));
}

void ThreadPickerView::syncRegion() {
    regionStack_->setCurrentWidget(model_.picking() ? picker_ : listPage_);
}

void ThreadPickerView::syncError() {
    const auto it = threads_.errors().constFind(model_.tab());
    const bool shown = it != threads_.errors().constEnd();
    error_->setText(shown ? *it : QString());
    error_->setVisible(shown);
}

void ThreadPickerView::syncList() {
    if (model_.picking())
        return;
    list_->setGroups(threads_.groups(model_.tab(), model_.query(), model_.showSettled()));
    list_->setSelected(model_.selected());
}

void ThreadPickerView::syncProjects() {
    if (!model_.picking())
        return;
    picker_->setProjects(threads_.projects(model_.tab(), model_.query()));
}
