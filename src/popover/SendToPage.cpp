/*
 * Builds the page's cards and keeps them in step with the preferences through sync(), which runs
 * once during construction and again on three preference signals. The switches and the popup get
 * their values through bindings that read and write prefs_, so refreshing them is a matter of
 * repainting. The channel section exists only while claude is installed, and sync() creates or
 * drops it together with its timer. Results of check() land in registration_ and connected_, and
 * syncChannel() carries them to the widgets.
 */
#include "popover/SendToPage.h"

#include "controls/Buttons.h"
#include "controls/Chips.h"
#include "controls/LineText.h"
#include "controls/Rows.h"
#include "controls/Tiles.h"
#include "core/Settings.h"
#include "delivery/Channel.h"
#include "platform/Platform.h"
#include "popover/PageParts.h"
#include "popover/PageRules.h"
#include "style/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

namespace {
constexpr qreal notInstalledOpacity = 0.55;
} // namespace

SendToPage::SendToPage(Prefs& prefs, ChannelCheck::Sources sources, QWidget* parent)
    : QWidget(parent), prefs_(prefs), check_(std::move(sources)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);

    agents_ = new SWGroup(this);
    for (AppID app : allCases<AppID>()) {
        // The switch means "shown" while the preferences store what is hidden, so a flip goes
        // through hiddenAfter() to get the new hidden set. The getter works the row out afresh on
        // each call and keeps no copy that could go stale.
        auto* toggle = new SWSwitch(
            Binding<bool>{[this, app] {
                              return PageRules::appRow(app, prefs_.installedApps(), prefs_.hiddenApps(),
                                                       prefs_.visibleApps())
                                  .on;
                          },
                          [this, app](const bool& shown) {
                              prefs_.setHiddenApps(PageRules::hiddenAfter(app, shown, prefs_.hiddenApps()));
                          }});
        toggle->setAccessibleName(PageRules::appName(app));
        // The third argument asks for a divider; kestrel's row is the one that goes without.
        auto* row = new SWRow(PageRules::appName(app), QString(), app != AppID::kestrel, 52,
                              new AppTile(app, 28), toggle);
        agents_->addRow(row);
        rows_.append({app, row});
        switches_.append({app, toggle});
    }
    column_->addWidget(agents_);
    // Has to come before the first sync(), which uses opening_ without a null check.
    buildOpening();

    for (auto signal : {&Prefs::installedAppsChanged, &Prefs::hiddenAppsChanged, &Prefs::defaultAppChanged})
        connect(&prefs_, signal, this, &SendToPage::sync);
    sync();
    // A fresh look at the registration for the first picture of the card; the count
    // waits for the first tick.
    if (channel_)
        check(false);
}

SendToPage::~SendToPage() {
    // The timer's callback holds this page, so it must not outlive it.
    stopTimer();
}

void SendToPage::buildOpening() {
    // Remembers the list the popup is built from, order included. sync() compares against it to
    // decide whether the options are out of date.
    openingFor_ = prefs_.visibleApps();
    QList<SWPopup<AppID>::Option> options;
    for (AppID app : openingFor_)
        options.append({app, std::nullopt, PageRules::appName(app), std::nullopt, false, app});
    opening_ =
        new SWPopup<AppID>(options, Binding<AppID>{[this] { return prefs_.openingApp(); },
                                                   [this](const AppID& a) { prefs_.setDefaultApp(a); }});
    auto* card = new SWGroup(this);
    card->addRow(new SWRow(QStringLiteral("Open review on"), std::nullopt, false, 12, nullptr, opening_));
    // On a rebuild the new card takes the old one's place in the column; adding it at the end
    // would put it below the channel section. The old card is hidden at once because deleteLater()
    // leaves it alive until control returns to the event loop.
    if (openingCard_) {
        column_->replaceWidget(openingCard_, card);
        openingCard_->hide();
        openingCard_->deleteLater();
    } else {
        column_->addWidget(card);
    }
    openingCard_ = card;
    card->show();
}

void SendToPage::buildChannel() {
    auto* section = new QWidget(this);
    auto* c = new QVBoxLayout(section);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(10);

    auto* card = new SWGroup(section);
    addedLabel_ = new StatusLabel(QStringLiteral("Added"), true);
    channelRow_ = new SWRow(QStringLiteral("Claude Code in a terminal"), PageRules::channelDetail(0), false,
                            12, new RowTile(QStringLiteral("terminal"), RowTile::Tint::ink, 28), addedLabel_);
    card->addRow(channelRow_);

    auto* below = new QWidget(card);
    below->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* list = new QVBoxLayout(below);
    list->setContentsMargins(12, 0, 12, 10);
    list->setSpacing(6);
    // Holds only the commands for setting the channel up. The start command is added beside it,
    // not inside, so it stays in view when syncChannel() hides the steps.
    steps_ = new QWidget(below);
    auto* stepList = new QVBoxLayout(steps_);
    stepList->setContentsMargins(0, 0, 0, 0);
    stepList->setSpacing(6);
    const QFont stepFont = Theme::font(11, QFont::Medium);
    firstStep_ = new LineText(QStringLiteral("1. Add the channel, once"), stepFont, Theme::text2());
    stepList->addWidget(firstStep_, 0, Qt::AlignLeft);
    removeCommand_ = new CopyCommand(Channel::removeCommand());
    stepList->addWidget(removeCommand_);
    stepList->addWidget(new CopyCommand(Channel::addCommand()));
    auto* second = new QWidget(steps_);
    auto* secondPad = new QVBoxLayout(second);
    secondPad->setContentsMargins(0, 2, 0, 0);
    secondPad->setSpacing(0);
    secondPad->addWidget(
        new LineText(QStringLiteral("2. Start Claude Code with it"), stepFont, Theme::text2()), 0,
        Qt::AlignLeft);
    stepList->addWidget(second);
    list->addWidget(steps_);
    list->addWidget(new CopyCommand(PageRules::startCommand()));
    card->addRow(below);
    c->addWidget(card);

    c->addWidget(new SWFootnote(
        QStringLiteral("Without the channel, the prompt is copied and the session opens for you to paste."),
        section));
    column_->addWidget(section);
    // Set before the two calls below, since both syncChannel() and startTimer() return early while
    // channel_ is null.
    channel_ = section;
    syncChannel();
    // A section built while the page is on screen gets no showEvent, so the timer starts here.
    // During construction the page is not visible yet and showEvent() does it later.
    if (isVisible())
        startTimer();
}

// Takes the three app lists once, so that rows, switches and popup are all worked out from the
// same state. It is safe to repeat: whatever already matches is only repainted or measured again.
void SendToPage::sync() {
    const QSet<AppID> installed = prefs_.installedApps();
    const QSet<AppID> hidden = prefs_.hiddenApps();
    const QList<AppID> visible = prefs_.visibleApps();
    for (auto& [app, row] : rows_) {
        const PageRules::AppRow r = PageRules::appRow(app, installed, hidden, visible);
        row->setDetail(r.detail);
        if (r.installed) {
            // Passing null makes Qt delete the installed effect, so the row returns to full
            // opacity. The branch below adds an effect only if there is none, which keeps repeated
            // syncs from replacing it.
            row->setGraphicsEffect(nullptr);
        } else if (!row->graphicsEffect()) {
            auto* dim = new QGraphicsOpacityEffect(row);
            dim->setOpacity(notInstalledOpacity);
            row->setGraphicsEffect(dim);
        }
    }
    for (auto& [app, toggle] : switches_) {
        toggle->setEnabled(PageRules::appRow(app, installed, hidden, visible).enabled);
        toggle->update();
    }
    // The popup's options are fixed when it is built, so a changed list needs a new popup. If only
    // the default app changed, the list is equal and the popup stays.
    if (visible != openingFor_)
        buildOpening();
    else
        opening_->updateGeometry(); // another app's name may take more room
    opening_->update();

    const bool claude = installed.contains(AppID::claude);
    if (claude && !channel_) {
        buildChannel();
        // Asks for the registration only; the connection count comes with the timer's checks.
        check(false);
    } else if (!claude && channel_) {
        // The timer goes first, as its checks serve this section alone. The pointers below refer
        // to widgets inside the section and are cleared with it, so that channel_ being null means
        // none of them may be used.
        stopTimer();
        channel_->hide();
        channel_->deleteLater();
        channel_ = nullptr;
        channelRow_ = nullptr;
        addedLabel_ = nullptr;
        steps_ = nullptr;
        firstStep_ = nullptr;
        removeCommand_ = nullptr;
    }
}

// The null check matters because a check can report after sync() has dropped the section; the
// result is then stored but not drawn.
void SendToPage::syncChannel() {
    if (!channel_)
        return;
    const PageRules::ChannelSetup setup = PageRules::channelSetup(registration_);
    addedLabel_->setVisible(setup.status.has_value());
    if (setup.status) {
        addedLabel_->setText(*setup.status);
        addedLabel_->setOk(setup.statusOk);
    }
    channelRow_->setDetail(PageRules::channelDetail(connected_));
    steps_->setVisible(setup.showSteps);
    firstStep_->setText(setup.firstStep);
    removeCommand_->setVisible(setup.showRemove);
    channelRow_->updateGeometry();
}

// Without connections the result's count is ignored and the last one kept: if connected_ is 2,
// check(false) leaves it at 2 whatever the result holds.
void SendToPage::check(bool withConnections) {
    check_.run(withConnections, [this, withConnections](ChannelCheck::Result r) {
        registration_ = r.registration;
        if (withConnections)
            connected_ = r.connected;
        syncChannel();
    });
}

void SendToPage::startTimer() {
    // An id other than 0 means a timer is running, so calls from both showEvent() and
    // buildChannel() still give a single timer.
    if (timer_ || !channel_ || !sys::hasTimers())
        return;
    timer_ = sys::scheduler().every(checkSeconds, [this] { check(true); });
}

void SendToPage::stopTimer() {
    // At shutdown the platform may be gone before this page. There is then no scheduler to ask,
    // and only the id is reset.
    if (timer_ && Platform::hasCurrent())
        sys::scheduler().cancel(timer_);
    timer_ = 0;
}

void SendToPage::showEvent(QShowEvent*) {
    startTimer();
}
void SendToPage::hideEvent(QHideEvent*) {
    stopTimer();
}

SWRow* SendToPage::appRow(AppID app) const {
    for (const auto& [a, row] : rows_)
        if (a == app)
            return row;
    return nullptr;
}

SWSwitch* SendToPage::appSwitch(AppID app) const {
    for (const auto& [a, s] : switches_)
        if (a == app)
            return s;
    return nullptr;
}

// Gives 0.55 for a dimmed row and 1.0 for one without an effect. The app must have a row, which
// the constructor ensures for each AppID case.
qreal SendToPage::appRowOpacity(AppID app) const {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(appRow(app)->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

QList<CopyCommand*> SendToPage::commands() const {
    QList<CopyCommand*> out;
    if (!channel_)
        return out;
    for (CopyCommand* c : channel_->findChildren<CopyCommand*>())
        if (c->isVisibleTo(channel_))
            out << c;
    return out;
}
