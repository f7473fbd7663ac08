/*
 * Shows a card for each of three agent apps and lets the user choose which of them feedback can go
 * to. The state lives in Prefs: a tap on a card changes the hidden set there, the change signal
 * calls rebuild, and rebuild makes the cards anew instead of altering them in place. With two or
 * more apps visible, a further card picks the one the review panel opens on; a change of that
 * choice only repaints its control. rows_ records what the latest build showed for each app.
 */
#include "onboarding/AgentsStep.h"
#include "controls/Segmented.h"
#include "controls/Tiles.h"
#include "core/Settings.h"
#include "onboarding/OnboardingParts.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "style/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace onboarding;

QUrl AgentsStep::site(AppID app) {
    // There is no default case, so a compiler can warn when a new app is missing here. The empty
    // address after the switch is for values outside the enumeration.
    switch (app) {
    case AppID::kestrel:
        return QUrl(QStringLiteral("https://kestrel.dev/"));
    case AppID::codex:
        return QUrl(QStringLiteral("https://openai.com/codex/"));
    case AppID::claude:
        return QUrl(QStringLiteral("https://www.anthropic.com/claude-code"));
    }
    return {};
}

QString AgentsStep::description(AppID app, bool installed) {
    // Tested before the switch, so every app that is not installed shares this text.
    if (!installed)
        return QStringLiteral("Not installed. The app or the CLI both work.");
    switch (app) {
    case AppID::kestrel:
        return QStringLiteral("Posts to the thread. If it's busy, it goes in next.");
    case AppID::codex:
        return QStringLiteral("Queued as the thread's next turn.");
    case AppID::claude:
        return QStringLiteral("Copied for you to paste, or sent straight in through a channel.");
    }
    return {};
}

// Changes a copy of the hidden set and stores it once at the end. An app that is not installed is
// ignored, since its card reports taps as well. With Kestrel and Codex visible, a tap on Codex
// hides it; a tap on Kestrel after that changes nothing.
void AgentsStep::tap(Prefs& prefs, AppID app) {
    if (!prefs.installedApps().contains(app))
        return;
    QSet<AppID> hidden = prefs.hiddenApps();
    if (hidden.contains(app)) {
        hidden.remove(app);
    } else {
        // True only when the tapped app is the single visible one; hiding it would leave nowhere
        // to send to.
        if (prefs.visibleApps() == QList<AppID>{app})
            return; // the last app shown stays
        hidden.insert(app);
    }
    prefs.setHiddenApps(hidden);
}

namespace {

// The tick box: accent with a white check when ticked, white with a hairline otherwise.
class TickBox : public QWidget {
public:
    // The state is fixed for the life of the box, and a change brings a new one. It handles no
    // mouse events, so a click on it goes on to the card beneath.
    TickBox(bool ticked, QWidget* parent) : QWidget(parent), ticked_(ticked) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The inset is half the 0.5 hairline, which keeps the whole stroke inside the widget.
        box.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
        if (ticked_) {
            p.fillPath(box, Theme::accent());
            QPen pen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            p.drawPolyline(QPolygonF({QPointF(4.6, 8.3), QPointF(7, 10.6), QPointF(11.4, 5.6)}));
        } else {
            p.fillPath(box, Qt::white);
            p.setPen(QPen(Theme::withOpacity(Qt::black, 0.2), 0.5));
            p.drawPath(box);
        }
    }

private:
    bool ticked_;
};

// A text link in the accent colour. It takes its own clicks, so the card under it sees none.
class Link : public QLabel {
public:
    Link(const QString& title, QWidget* parent, std::function<void()> open)
        : QLabel(title, parent), open_(std::move(open)) {
        setFont(Theme::font(12, QFont::Medium));
        Theme::setTextColour(this, Theme::accent());
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
    }

protected:
    // Accepting the press also makes this label the receiver of the matching release.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        // Acts on release and only inside the label, so a press can be called off by dragging away
        // first.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            open_();
    }

private:
    std::function<void()> open_;
};

// The found mark: a green dot and "Found".
QWidget* foundMark(QWidget* parent) {
    auto* mark = new QWidget(parent);
    auto* row = new QHBoxLayout(mark);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* dot = new QLabel(mark);
    // 12 pixels at a ratio of 2 make 6 points, the size of the circle and of the label below.
    QPixmap pm(12, 12);
    pm.setDevicePixelRatio(2);
    // A new pixmap has undefined contents, and the corners around the dot must be clear.
    pm.fill(Qt::transparent);
    {
        // The inner block ends the painter before the label takes the pixmap.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::green());
        p.drawEllipse(QRectF(0, 0, 6, 6));
    }
    dot->setPixmap(pm);
    dot->setFixedSize(6, 6);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    row->addWidget(text(QStringLiteral("Found"), 10.5, QFont::Medium, Theme::green(), mark));
    return mark;
}

} // namespace

AgentsStep::AgentsStep(Prefs& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
    auto* page = StepPage::filling(this);
    page->add(
        new Heading(QStringLiteral("Send to"), QStringLiteral("Where should your feedback go?"),
                    QStringLiteral("Found these on your computer. Tick the ones you use; you pick the thread "
                                   "when you send."),
                    page));
    // The changing part has a widget of its own, so a rebuild leaves the heading alone. Its layout
    // must be in place before the first rebuild, which fetches it from here.
    body_ = new QWidget(page);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    page->add(body_, 18);
    rebuild();
    // Either change can alter the ticks and the number of visible apps, and with it whether the
    // lower card is there.
    connect(&prefs_, &Prefs::installedAppsChanged, this, &AgentsStep::rebuild);
    connect(&prefs_, &Prefs::hiddenAppsChanged, this, &AgentsStep::rebuild);
    // The cards do not depend on the default app, so a repaint is enough. choice_ is null while
    // fewer than two apps are visible.
    connect(&prefs_, &Prefs::defaultAppChanged, this, [this] {
        if (choice_)
            choice_->update();
    });
}

// Empties the body and fills it again from Prefs. It can run at any time after the constructor has
// given the body its layout.
void AgentsStep::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(body_->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so without hiding, the old widgets could still be
            // seen beside the new ones.
            w->hide();
            w->deleteLater(); // a tap on a row rebuilds from inside that row's handler
        }
        // takeAt hands the layout item over to the caller. The 16-point gap is an item without a
        // widget, and this is all the clearing it needs.
        delete item;
    }
    // The old control is only waiting to be deleted, so a change of the default app must no longer
    // reach it.
    choice_ = nullptr;

    auto* list = new QWidget(body_);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    // All three get a card in this fixed order, installed or not.
    for (AppID app : {AppID::kestrel, AppID::codex, AppID::claude})
        rows->addWidget(agent(app));
    column->addWidget(list);

    const QList<AppID> visible = prefs_.visibleApps();
    // With one app or none visible there is nothing to choose between.
    if (visible.size() >= 2) {
        column->addSpacing(16);
        auto* card = new Card(false, 12, body_);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 14, 12);
        auto* words = new QVBoxLayout;
        words->setSpacing(1);
        words->addWidget(text(QStringLiteral("Open review on"), 13, QFont::Medium, Theme::text(), card));
        words->addWidget(text(QStringLiteral("The tab the review panel opens on."), 11, QFont::Normal,
                              Theme::text2(), card));
        row->addLayout(words, 1);
        QList<SWSegmented<AppID>::Item> items;
        for (AppID app : visible)
            items.append({app, displayName(app), false});
        // The control reads and writes the choice through Prefs. The lambdas hold that pointer and
        // not this step, so Prefs has to outlive the control.
        Prefs* prefs = &prefs_;
        auto* choice =
            new SWSegmented<AppID>(items,
                                   Binding<AppID>{[prefs] { return prefs->openingApp(); },
                                                  [prefs](const AppID& app) { prefs->setDefaultApp(app); }},
                                   false, false, card);
        row->addWidget(choice, 0, Qt::AlignVCenter);
        choice_ = choice;
        column->addWidget(card);
    }
}

// Builds the card of one app and notes its parts in rows_ under the app's enumerator value. The
// card is made without a parent; adding it to the rows layout in rebuild gives it one.
QWidget* AgentsStep::agent(AppID app) {
    Row& out = rows_[int(app)];
    // Clears what the previous build noted. Otherwise an app that has since been removed would
    // keep a pointer to a found mark that is being deleted.
    out = {};
    out.installed = prefs_.installedApps().contains(app);
    // An app that is not installed is never ticked, even when it is missing from the hidden set.
    out.ticked = out.installed && !prefs_.hiddenApps().contains(app);

    auto* card = new Card(out.ticked, 12, nullptr);
    out.card = card;
    card->setAccessibleName(displayName(app));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 11, 12, 11);
    row->setSpacing(12);
    row->addWidget(new AppTile(app, 34, card), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(text(displayName(app), 13.5, QFont::DemiBold, Theme::text(), card));
    if (out.installed) {
        out.found = foundMark(card);
        title->addWidget(out.found, 0, Qt::AlignVCenter);
    }
    title->addStretch(1);
    column->addLayout(title);
    column->addWidget(text(description(app, out.installed), 11.5, QFont::Normal, Theme::text2(), card));
    row->addLayout(column, 1);

    if (out.installed) {
        row->addWidget(new TickBox(out.ticked, card), 0, Qt::AlignVCenter);
    } else {
        auto* link = new Link(QStringLiteral("Get it ↗"), card,
                              [app] { Platform::current().workspace->openURL(site(app)); });
        out.link = link;
        row->addWidget(link, 0, Qt::AlignVCenter);
        // Only the link acts on a row of an app that is not installed; 55 % for the whole card.
        auto* dim = new QGraphicsOpacityEffect(card);
        dim->setOpacity(0.55);
        card->setGraphicsEffect(dim);
    }
    // Connected for every app; tap itself turns away those that are not installed. The change it
    // stores can rebuild the list while this card is still handling the click.
    connect(card, &Card::tapped, this, [this, app] { tap(prefs_, app); });
    return card;
}
