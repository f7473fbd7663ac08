/*
 * Lays out two groups of shortcut settings whose controls read and write Prefs through bindings.
 * The first card depends on the start mode and is rebuilt when that changes; the second is built
 * once. Changes come back as Prefs signals, which repaint the control concerned. The two recorders
 * are also told about each other's shortcut, so a change to either one updates both.
 */
#include "popover/ShortcutsPage.h"

#include "controls/Rows.h"
#include "controls/ShortcutRecorder.h"
#include "controls/Slider.h"
#include "controls/Tiles.h"
#include "popover/PageRules.h"

#include <QVBoxLayout>

namespace {

// The optional is passed on unchanged both ways, so an empty one reaches the preferences as no
// shortcut. prefs is captured by reference and must outlive the recorder that holds the binding.
Binding<std::optional<Shortcut>> startShortcut(Prefs& prefs) {
    return {[&prefs] { return prefs.startShortcut(); },
            [&prefs](const std::optional<Shortcut>& s) { prefs.setStartShortcut(s); }};
}

Binding<std::optional<Shortcut>> reviewShortcut(Prefs& prefs) {
    return {[&prefs] { return prefs.reviewShortcut(); },
            [&prefs](const std::optional<Shortcut>& s) { prefs.setReviewShortcut(s); }};
}

constexpr qreal inset = 12;

} // namespace

ShortcutsPage::ShortcutsPage(Prefs& prefs, QWidget* parent) : QWidget(parent), prefs_(prefs) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);

    column_->addWidget(new SWSectionHeader(QStringLiteral("Start or end a session"), this));
    using Item = SWSegmented<StartMode>::Item;
    mode_ = new SWSegmented<StartMode>(
        {Item{StartMode::doubleTap, QStringLiteral("Double-tap")},
         Item{StartMode::shortcut, QStringLiteral("Shortcut")},
         Item{StartMode::both, QStringLiteral("Both")}},
        Binding<StartMode>{[&prefs] { return prefs.startMode(); },
                           [&prefs](const StartMode& m) { prefs.setStartMode(m); }},
        true, true, this);
    column_->addWidget(mode_);
    // Must stay between the mode control and the next header: the first call appends the card to
    // the column, and later calls put the new card in the same place.
    buildStartCard();

    column_->addWidget(new SWSectionHeader(QStringLiteral("While reviewing"), this));
    reviewCard_ = new SWGroup(this);
    holdKey_ = new SWPopup<HoldKey>(popupOptions<HoldKey>(),
                                    Binding<HoldKey>{[&prefs] { return prefs.holdKey(); },
                                                     [&prefs](const HoldKey& k) { prefs.setHoldKey(k); }});
    reviewCard_->addRow(new SWRow(QStringLiteral("Hold to select"),
                                  QStringLiteral("Hover, click or drag while held"), false, inset, nullptr,
                                  holdKey_));
    // The shortcuts to check against are given as a value, not a binding, so this is only the
    // starting state; syncOthers() renews it.
    reviewRecorder_ = new ShortcutRecorder(reviewShortcut(prefs), prefs,
                                           PageRules::reviewShortcutOthers(prefs.startShortcut()));
    reviewCard_->addRow(
        new SWRow(QStringLiteral("Review panel"), std::nullopt, true, inset, nullptr, reviewRecorder_));
    reviewCard_->addRow(new SWRow(QStringLiteral("Send"), QStringLiteral("In the review panel"), true, inset,
                                  nullptr, new Caps(PageRules::sendKeys(), Cap::Look::raised, 20)));
    column_->addWidget(reviewCard_);

    connect(&prefs_, &Prefs::startModeChanged, this, [this] {
        mode_->update();
        // Rebuilding only for a different mode keeps the existing controls, and a recording in
        // progress, when the signal brings no real change.
        if (prefs_.startMode() != builtFor_)
            buildStartCard();
    });
    connect(&prefs_, &Prefs::tapKeyChanged, this, [this] {
        // The popup exists only in modes with a double-tap row, so it can be null here; the same
        // goes for speed_ and startRecorder_ below.
        if (tapKey_) {
            tapKey_->updateGeometry();
            tapKey_->update();
        }
    });
    connect(&prefs_, &Prefs::tapIntervalChanged, this, [this] {
        if (speed_)
            speed_->update();
    });
    connect(&prefs_, &Prefs::holdKeyChanged, holdKey_, [this] {
        holdKey_->updateGeometry(); // another key's name may take more room
        holdKey_->update();
    });
    connect(&prefs_, &Prefs::startShortcutChanged, this, [this] {
        if (startRecorder_)
            startRecorder_->refresh();
        // The recorder above shows the new value, but the review recorder has to learn of it too.
        syncOthers();
    });
    connect(&prefs_, &Prefs::reviewShortcutChanged, this, [this] {
        reviewRecorder_->refresh();
        syncOthers();
    });
}

void ShortcutsPage::buildStartCard() {
    // Only the rows of the mode are there; a recorder that is recording stops when its
    // row goes (the mode can only change by the mouse).
    builtFor_ = prefs_.startMode();
    const PageRules::StartRows rows = PageRules::startRows(builtFor_);
    auto* card = new SWGroup(this);
    // The old controls go with the old card. Clearing the pointers first leaves null for each row
    // this mode lacks, which is what the signal handlers test.
    tapKey_ = nullptr;
    speed_ = nullptr;
    startRecorder_ = nullptr;
    // A local name for the lambdas to capture. It refers to the Prefs object itself, so the
    // bindings stay valid after this function returns.
    Prefs& prefs = prefs_;
    if (rows.doubleTap) {
        tapKey_ = new SWPopup<TapKey>(popupOptions<TapKey>(),
                                      Binding<TapKey>{[&prefs] { return prefs.tapKey(); },
                                                      [&prefs](const TapKey& k) { prefs.setTapKey(k); }});
        card->addRow(new SWRow(QStringLiteral("Double-tap"), std::nullopt, false, inset, nullptr, tapKey_));
    }
    if (rows.speed) {
        // The value is the longest gap allowed, so the low end, 0.2, demands the quickest taps and
        // is labelled "Fast", while 0.6 is "Slow".
        speed_ = new SWSlider(Binding<double>{[&prefs] { return prefs.tapInterval(); },
                                              [&prefs](const double& v) { prefs.setTapInterval(v); }},
                              0.2, 0.6, 130, QStringLiteral("Fast"), QStringLiteral("Slow"));
        card->addRow(new SWRow(QStringLiteral("Speed"), QStringLiteral("Longest gap between taps"), true,
                               inset, nullptr, speed_));
    }
    if (rows.shortcut) {
        startRecorder_ = new ShortcutRecorder(startShortcut(prefs), prefs,
                                              PageRules::startShortcutOthers(prefs.reviewShortcut()));
        card->addRow(new SWRow(QStringLiteral("Shortcut"), std::nullopt, rows.shortcutDivider, inset, nullptr,
                               startRecorder_));
    }
    if (startCard_) {
        column_->replaceWidget(startCard_, card);
        // Out of the layout but still a child of the page, the old card would stay painted over
        // the new one until it is deleted. Deletion waits for the event loop, so a control inside
        // it can finish its own event first.
        startCard_->hide();
        startCard_->deleteLater();
    } else {
        column_->addWidget(card);
    }
    startCard_ = card;
    card->show();
}

// Each recorder gets the list made from the other's current shortcut. Both are renewed whichever
// one changed; the start recorder is skipped in a mode without a shortcut row.
void ShortcutsPage::syncOthers() {
    if (startRecorder_)
        startRecorder_->setOthers(PageRules::startShortcutOthers(prefs_.reviewShortcut()));
    reviewRecorder_->setOthers(PageRules::reviewShortcutOthers(prefs_.startShortcut()));
}

QList<SWRow*> ShortcutsPage::startRows() const {
    QList<SWRow*> out;
    if (!startCard_)
        return out;
    // Looks only at the card's own children, so rows nested deeper are left out. A replaced card
    // that still awaits deletion is not searched, as startCard_ already points to the new one.
    for (SWRow* row : startCard_->findChildren<SWRow*>(QString(), Qt::FindDirectChildrenOnly))
        out << row;
    return out;
}
