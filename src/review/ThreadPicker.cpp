/*
 * Builds a column of a title row, app tabs, a search field and a fixed-height region holding
 * either the thread list or the project picker, and keeps it in step with the model, the thread
 * store and the settings. User input is written to the model; change signals then run the sync
 * functions, which read the current state again and push it into the widgets. syncList and
 * syncProjects return early unless their own page is on show, so a handler may call both.
 * tabChanged raises a flag while it resets the search and the picker, so that the list is filled
 * once, at its end.
 */
#include "review/ThreadPicker.h"

#include "controls/Buttons.h"
#include "controls/Paint.h"
#include "controls/Spinner.h"
#include "core/Settings.h"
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
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and text that looks like markup, such as an error
    // message, would be rendered instead of shown as it is.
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
        // Clicks on the symbol go to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override {
        const int side = int(std::ceil(Symbols::boxSide(size_)));
        return {side, side};
    }
    // Equal to the size hint, so a tight layout doesn't squeeze the symbol below its square.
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
// AppTabs

SegmentedControl::Look AppTabs::tabsLook() {
    return {.trackRadius = 8,
            .thumbRadius = 6,
            .thumbShadow = kit::black(0.08),
            .shadowDown = 0.5,
            .glide = animation,
            .labelsFollowThumb = true};
}

// shown_ reads the member selection_, not the parameter, which has been moved from by then. This
// relies on selection_ being declared before shown_.
AppTabs::AppTabs(QList<AppID> apps, Binding<AppID> selection, QWidget* parent)
    : SegmentedControl(tabsLook(), true, parent), apps_(std::move(apps)), selection_(std::move(selection)),
      shown_(selection_()) {}

// Stops a running glide, since its start and end belong to the old set of segments, and takes over
// the bound value without animation. If that app is not in the new list, selectedIndex() gives -1.
void AppTabs::setApps(const QList<AppID>& apps) {
    if (apps == apps_)
        return;
    apps_ = apps;
    stopGlide();
    shown_ = selection_();
    updateGeometry();
    update();
}

void AppTabs::refresh() {
    moveSelection([this] { shown_ = selection_(); });
}

// Reads the value back after writing it, so the tabs show what the binding holds even if the write
// was not taken over as given. index must be valid for apps_; it is not checked here.
void AppTabs::choose(int index) {
    selection_.write(apps_[index]);
    shown_ = selection_();
}

QSize AppTabs::sizeHint() const {
    QStringList names;
    for (AppID app : apps_)
        names << displayName(app);
    // Measured in the selected font whichever tab is chosen, so a change of selection doesn't
    // change the size hint.
    return equalSizeHint(names, font(true), labelPadX, labelPadY);
}

void AppTabs::paintLabel(QPainter& p, int index, const QRectF& rect, qreal on) const {
    paintCentredTitle(p, rect, displayName(apps_[index]), fontSize, on);
}

// ---------------------------------------------------------------------------------------
// ThreadPickerView

QString ThreadPickerView::searchPrompt(bool picking) {
    return picking ? QStringLiteral("Search projects") : QStringLiteral("Search threads and projects");
}

// True in three cases: the tab has no entry, its entry is empty, or an error is recorded for it,
// even if older threads are still listed. The end check must come first, because it guards the use
// of the iterator.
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
    // The switch reads and writes the model through its binding. A change made elsewhere therefore
    // needs only an update() to show.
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
        // Lets the rounded FieldBackground show through the line edit.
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
    // textEdited reports only the user's typing, not setText(), so syncSearch() can fill the field
    // without writing back to the model.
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
    // Only the model is told; the highlight comes back through selectionsChanged.
    list_->onSelect = [this](const QString& id) { model_.setSelected(id); };
    // The stretch gives the list whatever height the error text and the new-thread row leave, so
    // it shrinks when an error appears and the region stays as it is.
    page->addWidget(list_, 1);
    regionStack_->addWidget(listPage_);
    picker_ = new ProjectPicker(model, region_);
    regionStack_->addWidget(picker_);
    column->addWidget(region_);

    // Follow the model, the store and the settings.
    connect(&model, &PanelModel::tabChanged, this, &ThreadPickerView::tabChanged);
    // A tab change empties the search and closes the picker, then fills the list once.
    connect(&model, &PanelModel::queryChanged, this, [this] {
        // Runs even during a tab change, because tabChanged() doesn't update the field itself and
        // relies on this handler to empty it.
        syncSearch();
        if (switchingTab_)
            return;
        syncList();
        syncProjects();
    });
    connect(&model, &PanelModel::pickingChanged, this, [this] {
        syncSearch();
        // Also needed during a tab change: it is what brings the list page back when tabChanged()
        // ends the picking.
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
    // Both the list and the projects are read from the store, so both are asked to refresh; the
    // page not on show skips its part.
    connect(&threads, &ThreadStore::threadsChanged, this, [this] {
        syncList();
        syncProjects();
    });
    connect(&threads, &ThreadStore::errorsChanged, this, &ThreadPickerView::syncError);
    connect(&threads, &ThreadStore::loadingChanged, this, &ThreadPickerView::syncTopRow);
    connect(&threads, &ThreadStore::kestrelProjectsChanged, this, &ThreadPickerView::syncProjects);
    connect(&prefs, &Prefs::installedAppsChanged, this, &ThreadPickerView::syncTabs);
    connect(&prefs, &Prefs::hiddenAppsChanged, this, &ThreadPickerView::syncTabs);

    // The signals report only later changes, so the starting state is put into the widgets here.
    syncTopRow();
    syncTabs();
    syncRegion();
    syncError();
    syncList();
    syncProjects();
}

void ThreadPickerView::tabChanged() {
    const AppID tab = model_.tab();
    // shownTab_ starts as the model's tab, so a signal that repeats the tab already shown doesn't
    // clear the search or reload.
    if (tab == shownTab_)
        return;
    shownTab_ = tab;
    // The two setters below signal while the flag is up, so their handlers update the field and
    // the page but leave the lists alone. Without it the list could be filled up to three times
    // for one tab change.
    switchingTab_ = true;
    model_.setQuery(QString());
    model_.setPicking(false);
    switchingTab_ = false;
    // Asked before the sync calls below, so that the spinner, the error and the list reflect
    // whatever the request has already changed in the store.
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
    // Another tab that is still loading doesn't show the spinner here.
    spinner_->setVisible(threads_.loading().contains(model_.tab()));
    switchLabel_->setText(settledLabel(model_.tab()));
    switch_->update();
}

void ThreadPickerView::syncTabs() {
    const QList<AppID> apps = prefs_.visibleApps();
    tabs_->setApps(apps);
    // The tabs get their apps even while the row is hidden, so they are up to date when a second
    // app makes it appear.
    tabsRow_->setVisible(apps.size() >= 2);
}

void ThreadPickerView::syncSearch() {
    // setText() moves the cursor to the end and clears the undo history. While the user types, the
    // model's query normally equals the field's text, and this test keeps an edit in the middle of
    // a word from losing its place.
    if (search_->text() != model_.query())
        search_->setText(model_.query());
    search_->setPlaceholderText(searchPrompt(model_.picking()));
}

void ThreadPickerView::syncRegion() {
    regionStack_->setCurrentWidget(model_.picking() ? picker_ : listPage_);
}

// Shows the error of the current tab only. Without one the label is hidden, not just emptied, so
// its margins take no height from the list.
void ThreadPickerView::syncError() {
    const auto it = threads_.errors().constFind(model_.tab());
    const bool shown = it != threads_.errors().constEnd();
    error_->setText(shown ? *it : QString());
    error_->setVisible(shown);
}

// Skipped while the picker is on show; the pickingChanged handler calls this again on the way
// back, so the list catches up with anything that changed in between.
void ThreadPickerView::syncList() {
    if (model_.picking())
        return;
    list_->setGroups(threads_.groups(model_.tab(), model_.query(), model_.showSettled()));
    list_->setSelected(model_.selected());
}

// The counterpart of syncList(): the projects are looked up only while the picker is on show,
// filtered by the same query that otherwise filters the threads.
void ThreadPickerView::syncProjects() {
    if (!model_.picking())
        return;
    picker_->setProjects(threads_.projects(model_.tab(), model_.query()));
}
