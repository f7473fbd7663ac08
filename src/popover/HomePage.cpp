/*
 * Builds the popover's first page once, in the constructor, and afterwards only refreshes what it
 * shows. The builder methods create the widgets and keep pointers to those that change later;
 * sync() then reads the model, the comment store and the preferences and pushes their values into
 * these widgets. Since sync() uses the pointers unchecked, the builders have to run before its
 * first call. Change signals from the three sources lead back to sync(), while clicks go out
 * through the model, so a button does not alter the page by itself.
 */
#include "popover/HomePage.h"

#include "controls/Buttons.h"
#include "controls/CountBadge.h"
#include "controls/Paint.h"
#include "controls/Rows.h"
#include "controls/Tiles.h"
#include "core/Icon.h"
#include "core/Model.h"
#include "core/Settings.h"
#include "popover/PageRules.h"
#include "style/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The banner's rounded fill.
class BannerCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        kit::fill(p, kit::roundedRect(QRectF(rect()), 10), Theme::accentSoft());
    }
};

// The footer's row with its line across the top.
class FooterRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, width(), 1), Theme::divider());
    }
};

// The layout installs itself on `w` and belongs to it, so callers use the returned pointer only to
// add items.
QVBoxLayout* column(QWidget* w, QMargins margins, int spacing = 0) {
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(margins);
    c->setSpacing(spacing);
    return c;
}

// A footer button with a symbol or none, a title, and optionally a trailing view; its
// label turns from the secondary to the main text colour while hovered.
FooterButton* footerButton(const QString& symbol, const QString& title, QWidget* trailing,
                           std::function<void()> action, QWidget* parent) {
    auto* b = new FooterButton(8, 8, std::move(action), parent);
    b->row()->setSpacing(6);
    // Stays null for an empty symbol, as with Quit; the hover callback below checks for that.
    SymbolView* icon = nullptr;
    if (!symbol.isEmpty()) {
        icon = new SymbolView(symbol, 12, Theme::text2());
        b->add(icon);
    }
    auto* text = new LineText(title, Theme::font(12), Theme::text2());
    b->add(text);
    if (trailing)
        b->add(trailing);
    // The title is drawn by a child view and the button's own text stays empty, so assistive tools
    // need the name set here.
    b->setAccessibleName(title);
    // The raw pointers stay valid because add() puts both views into the button's layout, which
    // makes them children of the button that holds this callback.
    b->onHover = [icon, text](bool hovered) {
        const QColor c = hovered ? Theme::text() : Theme::text2();
        text->setColour(c);
        if (icon)
            icon->setColour(c);
    };
    return b;
}

} // namespace

QImage HomePage::mark() {
    // Rendered on the first call and kept for the life of the process. A failed rendering is kept
    // too, as a null image, which MarkView paints as nothing.
    static const QImage image = [] {
        // The tile's shadow keeps its blur in pixels whatever the size: drawn at 64 pixels
        // it spills past the image's edge and shows as a pale square behind the tile. Drawn
        // large, where it fits inside the tile's margin, and brought down to 64 pixels, the
        // icon keeps its soft shadow and nothing square.
        const std::optional<QImage> icon = AppIcon::image(512);
        return icon ? icon->scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : QImage();
    }();
    return image;
}

HomePage::HomePage(PopoverModel& model, FeedbackStore& store, Prefs& prefs, QWidget* parent)
    : QWidget(parent), model_(model), store_(store), prefs_(prefs) {
    auto* c = column(this, QMargins());
    c->addWidget(header());
    c->addWidget(buttons());
    c->addWidget(bannerBlock());
    c->addWidget(navigation());
    c->addWidget(footer());

    // Has to come after footer(), which creates quit_. The shortcut clicks the button rather than
    // calling the model, so key and mouse share one action.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    // Works wherever the focus is in the window; the page's row buttons never take focus
    // themselves.
    quit->setContext(Qt::WindowShortcut);
    connect(quit, &QShortcut::activated, quit_, &QAbstractButton::click);

    // The loop deduces one pointer type from its list, so the signals are grouped by the class
    // that declares them.
    for (auto signal : {&PopoverModel::sessionActiveChanged, &PopoverModel::accessibilityChanged,
                        &PopoverModel::screenRecordingChanged})
        connect(&model_, signal, this, &HomePage::sync);
    connect(&store_, &FeedbackStore::commentsChanged, this, &HomePage::sync);
    for (auto signal :
         {&Prefs::startModeChanged, &Prefs::tapKeyChanged, &Prefs::startShortcutChanged,
          &Prefs::reviewShortcutChanged, &Prefs::installedAppsChanged, &Prefs::hiddenAppsChanged})
        connect(&prefs_, signal, this, &HomePage::sync);
    // The signals only report later changes; this call fills in the starting values and hides what
    // does not apply yet.
    sync();
}

QWidget* HomePage::header() {
    auto* w = new QWidget(this);
    auto* row = new QHBoxLayout(w);
    // The mark overhangs its 26-point frame by 2 points all round; the margins and the
    // spacing beside it give that room back.
    constexpr int overhang = 2;
    // With an overhang of 2 the mark's widget is 26 + 4 = 30 wide and starts at 12, so its
    // 26-point frame starts at 14. After it, 6 of spacing and 2 of overhang make the 8 before the
    // name.
    row->setContentsMargins(14 - overhang, 14 - overhang, 14, 10 - overhang);
    row->setSpacing(0);
    row->addWidget(new MarkView(mark(), markSide, overhang, w), 0, Qt::AlignVCenter);
    row->addSpacing(8 - overhang);
    QFont name = Theme::font(13.5, QFont::Bold);
    name.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
    row->addWidget(new LineText(QStringLiteral("Snagwise"), name, Theme::text(), w), 0, Qt::AlignVCenter);
    row->addSpacing(8);
    // Created empty; sync() sets the text and hides the label while there are no comments.
    count_ = new LineText(QString(), Theme::font(11.5), Theme::text3(), w);
    row->addWidget(count_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return w;
}

// With one point of shadow room, the spacing of 5 and the bottom margin of 9 come out as 6 and 10
// when measured from the buttons' bodies.
QWidget* HomePage::buttons() {
    auto* w = new QWidget(this);
    // The buttons keep a point below their body for the shadow.
    auto* c = column(w, QMargins(10, 0, 10, 10 - int(BigButton::shadowRoom)), 6 - int(BigButton::shadowRoom));

    start_ = new BigButton(
        {true, false}, [this] { model_.onAction(StatusAction::toggleSession); }, w);
    start_->row()->setSpacing(10);
    startSymbol_ = new SymbolView(QStringLiteral("play.fill"), 13, kit::white());
    start_->add(startSymbol_);
    startTitle_ =
        new LineText(QStringLiteral("Start session"), Theme::font(13, QFont::DemiBold), kit::white());
    start_->add(startTitle_);
    // Pushes the hint to the right edge. With the row's spacing of 10 the gap is at least 4 + 2 ×
    // 10 = 24.
    start_->addStretch(4);
    // Made without a parent; start_->add() below adopts it. The container stays for good while
    // syncHint() replaces its contents.
    hint_ = new QWidget;
    hintRow_ = new QHBoxLayout(hint_);
    hintRow_->setContentsMargins(0, 0, 0, 0);
    hintRow_->setSpacing(6);
    start_->add(hint_);
    c->addWidget(start_);

    auto* pair = new QHBoxLayout;
    pair->setSpacing(6);
    review_ = new BigButton(
        {false, false}, [this] { model_.onAction(StatusAction::review); }, w);
    review_->row()->setSpacing(8);
    review_->add(
        new LineText(QStringLiteral("Review & send"), Theme::font(13, QFont::DemiBold), Theme::text()));
    review_->addStretch(4);
    review_->setAccessibleName(QStringLiteral("Review & send"));
    // Review takes all the width that the fixed 40-wide clear button leaves over.
    pair->addWidget(review_, 1);

    clear_ = new BigButton(
        {false, true}, [this] { model_.onAction(StatusAction::clearComments); }, w);
    auto* trash = new SymbolView(QStringLiteral("trash"), 14, BigButton::defaultLabel());
    // Goes into the row directly because RowButton::add() centres only vertically, and the symbol
    // has to sit in the middle of the square. The mouse attribute that add() would set is
    // therefore set by hand below, or clicks on the symbol would not reach the button.
    clear_->row()->addWidget(trash, 0, Qt::AlignCenter);
    trash->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The button shows only a symbol, so its meaning is spelled out in the tooltip and the
    // accessible name.
    clear_->setToolTip(QStringLiteral("Clear comments"));
    clear_->setAccessibleName(QStringLiteral("Clear comments"));
    pair->addWidget(clear_, 0);
    c->addLayout(pair);
    return w;
}

// Returns banner_ itself, margins included, so hiding it in sync() leaves no empty gap between the
// buttons and the navigation.
QWidget* HomePage::bannerBlock() {
    banner_ = new QWidget(this);
    auto* outer = column(banner_, QMargins(10, 2, 10, 10));
    auto* card = new BannerCard(banner_);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 9, 10, 9);
    row->setSpacing(10);
    bannerText_ = new LeadText(11.5, Theme::text(), 1.5, card);
    row->addWidget(bannerText_, 1);
    auto* allow = new SWButton(
        QStringLiteral("Allow…"), SWButtonStyle{SWButtonStyle::Kind::primary, false},
        [this] {
            // Asks again at the moment of the click instead of remembering what sync() showed: the
            // permissions may have changed since, and then there may be nothing left to allow.
            const auto b = PageRules::banner(model_.accessibility(), model_.screenRecording());
            if (!b)
                return;
            // Any action other than allowAccessibility ends in the screen recording request.
            if (b->action == PageRules::Banner::Action::allowAccessibility)
                PopoverModel::allowAccessibility();
            else
                PopoverModel::allowScreenRecording();
            model_.refreshPermissions();
        },
        card);
    bannerButton_ = allow;
    row->addWidget(allow, 0, Qt::AlignVCenter);
    outer->addWidget(card);
    return banner_;
}

QWidget* HomePage::navigation() {
    auto* w = new QWidget(this);
    auto* c = column(w, QMargins(10, 0, 10, 0));
    auto* group = new SWGroup(w);
    struct Spec {
        PopoverPage page;
        QString symbol;
        RowTile::Tint tint;
    };
    const QList<Spec> specs{{PopoverPage::shortcuts, QStringLiteral("command"), RowTile::Tint::orange},
                            {PopoverPage::sendTo, QStringLiteral("paperplane.fill"), RowTile::Tint::ink},
                            {PopoverPage::permissions, QStringLiteral("lock.fill"), RowTile::Tint::blue},
                            {PopoverPage::general, QStringLiteral("gearshape.fill"), RowTile::Tint::sand}};
    const QFont valueFont = Theme::font(12.5);
    for (const Spec& spec : specs) {
        // Copied so that the click callback holds the value; `specs` is gone once this method
        // returns.
        const PopoverPage page = spec.page;
        auto* row = new NavRow(
            page != PopoverPage::shortcuts, [this, page] { model_.go(page, true); }, group);
        row->add(new RowTile(spec.symbol, spec.tint, 24));
        row->add(new LineText(pageTitle(page), Theme::font(13, QFont::Medium), Theme::text()));
        row->addStretch(0);
        // Only these two rows get a plain text value. Permissions gets a switching view and
        // General shows none, which is why navValue() returns an empty string for it.
        if (page == PopoverPage::shortcuts || page == PopoverPage::sendTo) {
            auto* value = new LineText(QString(), valueFont, Theme::text2());
            value->setCompressible(true);
            row->add(value, 0);
            (page == PopoverPage::shortcuts ? shortcutsValue_ : sendToValue_) = value;
        } else if (page == PopoverPage::permissions) {
            permissionsStatus_ = new StatusLabel(QString(), false);
            // Either the status or "All set" is visible, as chosen by sync(); the status text is
            // set in both cases.
            permissionsValue_ = new EitherView(
                permissionsStatus_, new LineText(QStringLiteral("All set"), valueFont, Theme::text2()));
            row->add(permissionsValue_);
        }
        row->add(new SymbolView(QStringLiteral("chevron.right"), 11, Theme::text3(), QFont::DemiBold));
        row->setAccessibleName(pageTitle(page));
        group->addRow(row);
        // Keeps the page beside its row for navRow() and for the geometry pass in sync(). The
        // group receives the row above, so this list is for lookup.
        rows_.append({page, row});
    }
    c->addWidget(group);
    return w;
}

QWidget* HomePage::footer() {
    auto* w = new QWidget(this);
    auto* outer = column(w, QMargins(0, 10, 0, 0));
    auto* bar = new FooterRow(w);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 8, 6, 8);
    row->setSpacing(2);
    folder_ = footerButton(
        QStringLiteral("folder"), QStringLiteral("Feedback folder"), nullptr,
        [] { PopoverModel::openFolder(); }, bar);
    updates_ = footerButton(
        QStringLiteral("arrow.down.circle"), QStringLiteral("Updates"), nullptr,
        [this] { model_.onAction(StatusAction::checkForUpdates); }, bar);
    quit_ = footerButton(
        QString(), QStringLiteral("Quit"), new Cap(PageRules::quitKey(), Cap::Look::soft, 17),
        [this] { model_.onAction(StatusAction::quit); }, bar);
    row->addWidget(folder_);
    row->addWidget(updates_);
    // Separates the two buttons on the left from Quit on the right.
    row->addStretch(1);
    row->addWidget(quit_);
    outer->addWidget(bar);
    return w;
}

// Rebuilds the start button's hint only when it differs from the one on show. In shortcut mode
// without a start shortcut the key stays empty and the whole hint is hidden.
void HomePage::syncHint() {
    // The hint: "double-tap" and the tap key's cap, or the start shortcut's cap.
    QString key;
    bool doubleTap = false;
    if (prefs_.startMode() != StartMode::shortcut) {
        key = glyph(prefs_.tapKey());
        doubleTap = true;
    } else if (prefs_.startShortcut()) {
        key = prefs_.startShortcut()->display();
    }
    // The count keeps an empty layout from passing as up to date. On the first call an empty key
    // equals the initial hintKey_, and returning here would skip the setVisible(false) below.
    if (key == hintKey_ && doubleTap == hintDoubleTap_ && hintRow_->count() > 0)
        return;
    hintKey_ = key;
    hintDoubleTap_ = doubleTap;
    // takeAt() hands over the layout item but not its widget, so both are deleted. It returns null
    // once the row is empty, which ends the loop.
    while (QLayoutItem* item = hintRow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (doubleTap)
        hintRow_->addWidget(new LineText(QStringLiteral("double-tap"), Theme::font(11, QFont::Medium),
                                         kit::white(0.8), hint_),
                            0, Qt::AlignVCenter);
    if (!key.isEmpty())
        hintRow_->addWidget(new Cap(key, Cap::Look::onAccent, 18, hint_), 0, Qt::AlignVCenter);
    // Follows the key alone: without one, "double-tap" would be hidden as well, and
    // hintSaysDoubleTap() reports it the same way.
    hint_->setVisible(!key.isEmpty());
    hint_->updateGeometry();
}

// Refreshes the whole page whichever signal arrived, so it must stay cheap and repeatable; the
// hint and the review cap are rebuilt only on a change.
void HomePage::sync() {
    const int count = int(store_.comments().size());
    count_->setText(PageRules::commentCount(count));
    count_->setVisible(count >= 1);

    const bool active = model_.sessionActive();
    startSymbol_->setSymbol(active ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"));
    startTitle_->setText(active ? QStringLiteral("End session") : QStringLiteral("Start session"));
    start_->setAccessibleName(startTitle_->text());
    syncHint();

    // Review & send: the count badge, then the review shortcut's cap.
    const QString capText = prefs_.reviewShortcut() ? prefs_.reviewShortcut()->display() : QString();
    // Replaces the cap when its text changed, and creates it when there is text but no cap yet. An
    // unchanged text leaves the widget alone.
    if (capText != reviewCapText_ || (!capText.isEmpty() && !reviewCap_)) {
        // Deleting the widget also takes it out of the row, so the item count used for the badge
        // below is correct. Null is fine on the first pass.
        delete reviewCap_;
        reviewCap_ = nullptr;
        reviewCapText_ = capText;
        if (!capText.isEmpty()) {
            reviewCap_ = new Cap(capText, Cap::Look::soft, 18);
            review_->add(reviewCap_);
        }
    }
    // The index is the row's end, or one before it when a cap is there. Title, stretch and cap
    // make 3 items, so the badge's index is 2, between stretch and cap.
    CountBadge::sync(badge_, review_->row(), review_->row()->count() - (reviewCap_ ? 1 : 0), count, review_);
    // badge_ may be null here. The badge does not pass through RowButton::add(), so it is made
    // transparent to the mouse here, letting clicks on it reach the button.
    if (badge_)
        badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Disabling also dims the button, through BigButton::changeEvent().
    clear_->setEnabled(count > 0);

    const auto b = PageRules::banner(model_.accessibility(), model_.screenRecording());
    banner_->setVisible(b.has_value());
    // A hidden banner keeps its last text, which is replaced before it shows again.
    if (b)
        bannerText_->setText(b->title, b->detail);

    shortcutsValue_->setText(
        PageRules::shortcutsValue(prefs_.startMode(), prefs_.tapKey(), prefs_.startShortcut()));
    sendToValue_->setText(PageRules::sendToValue(prefs_.visibleApps()));
    const PageRules::PermissionsValue permissions = PageRules::permissionsValue(model_.permissionsNeeded());
    permissionsStatus_->setText(permissions.text);
    // Kept for navValue(), which answers from it whether the status or "All set" is on show.
    permissionsText_ = permissions.text;
    permissionsValue_->showFirst(!permissions.allSet);
    // The values may have changed width, so each row announces that its size hint is out of date.
    for (auto& [page, row] : rows_)
        row->updateGeometry();
}

// Holds one cap at most; "double-tap" is plain text and not counted as a cap.
QStringList HomePage::hintCaps() const {
    return hintKey_.isEmpty() ? QStringList() : QStringList{hintKey_};
}

bool HomePage::hintSaysDoubleTap() const {
    return hintDoubleTap_ && !hintKey_.isEmpty();
}

QString HomePage::reviewCap() const {
    return reviewCap_ ? reviewCapText_ : QString();
}

// Null for a page that has no row here, so callers have to check.
NavRow* HomePage::navRow(PopoverPage page) const {
    for (const auto& [p, row] : rows_)
        if (p == page)
            return row;
    return nullptr;
}

QString HomePage::navValue(PopoverPage page) const {
    switch (page) {
    case PopoverPage::shortcuts:
        return shortcutsValue_->text();
    case PopoverPage::sendTo:
        return sendToValue_->text();
    case PopoverPage::permissions:
        return permissionsText_;
    default:
        return {};
    }
}
