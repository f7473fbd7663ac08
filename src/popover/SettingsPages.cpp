/*
 * Builds two settings pages from rows in cards. The permissions page shows what PopoverModel
 * reports and follows its change signals, while the general page binds its switches to Prefs and
 * hands most button clicks to the model. Both pages find a control again through its row's
 * trailing widget, so what a row carries there matters to the lookups.
 */
#include "popover/SettingsPages.h"

#include "controls/Buttons.h"
#include "controls/Rows.h"
#include "controls/Tiles.h"
#include "core/Settings.h"
#include "popover/PageParts.h"
#include "popover/PageRules.h"
#include "telemetry/Telemetry.h"

#include <QVBoxLayout>

// ---- PermissionsPage ----

EitherView* PermissionsPage::status(bool granted, std::function<void()> allow) {
    auto* allowed = new StatusLabel(QStringLiteral("Allowed"), true);
    auto* button = new SWButton(QStringLiteral("Allow…"), SWButtonStyle{SWButtonStyle::Kind::primary, false},
                                std::move(allow));
    auto* view = new EitherView(allowed, button);
    view->showFirst(granted);
    return view;
}

PermissionsPage::PermissionsPage(PopoverModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* card = new SWGroup(this);
    // The button callbacks hold the model and not the page, so the model has to outlive the
    // buttons.
    PopoverModel* m = &model_;
    accessibilityRow_ = new SWRow(
        QStringLiteral("Accessibility"),
        QStringLiteral(
            "To see the element under the pointer, catch clicks while you hold the select key and the "
            "double-tap."),
        false, 52, new RowTile(QStringLiteral("accessibility"), RowTile::Tint::blue, 28),
        status(model_.accessibility(), [m] {
            PopoverModel::allowAccessibility();
            m->refreshPermissions();
        }));
    screenRecordingRow_ = new SWRow(
        QStringLiteral("Screen Recording"), QStringLiteral("To save a picture of each spot you mark."), true,
        52, new RowTile(QStringLiteral("rectangle.dashed.badge.record"), RowTile::Tint::plum, 28),
        status(model_.screenRecording(), [m] {
            PopoverModel::allowScreenRecording();
            m->refreshPermissions();
        }));
    card->addRow(accessibilityRow_);
    card->addRow(screenRecordingRow_);
    column->addWidget(card);
    column->addWidget(
        new SWFootnote(QStringLiteral("Pictures are only taken when you mark a spot, and saved in "
                                      "~/.snagwise. Nothing is recorded in the background."),
                       this));

    connect(&model_, &PopoverModel::accessibilityChanged, this, &PermissionsPage::sync);
    connect(&model_, &PopoverModel::screenRecordingChanged, this, &PermissionsPage::sync);
}

void PermissionsPage::sync() {
    // The cast is unchecked: it holds because both rows were built with the result of status() as
    // their trailing widget.
    static_cast<EitherView*>(accessibilityRow_->trailing())->showFirst(model_.accessibility());
    static_cast<EitherView*>(screenRecordingRow_->trailing())->showFirst(model_.screenRecording());
    // The label and the button differ in size, so the row has to be laid out again after a switch.
    accessibilityRow_->updateGeometry();
    screenRecordingRow_->updateGeometry();
}

// Only for the two permission rows; another row's trailing widget is not an EitherView.
bool PermissionsPage::showsAllowed(SWRow* row) {
    return static_cast<EitherView*>(row->trailing())->firstShown();
}

// Null once the permission is granted, even though the hidden button still exists in the view.
SWButton* PermissionsPage::allowButton(SWRow* row) {
    auto* view = static_cast<EitherView*>(row->trailing());
    return view->firstShown() ? nullptr : static_cast<SWButton*>(view->second());
}

// ---- GeneralPage ----

GeneralPage::GeneralPage(Prefs& prefs, PopoverModel& model, QWidget* parent)
    : QWidget(parent), prefs_(prefs), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const SWButtonStyle small{SWButtonStyle::Kind::bordered, false};
    // onAction is looked up when a button is clicked, not when the page is built. StatusPopover
    // sets it to a handler that closes the popover before passing on the update check and the
    // welcome tour.
    PopoverModel* m = &model_;

    auto* card = new SWGroup(this);
    // The switch reads the login item itself on every paint, so a refused registration
    // shows off again.
    login_ = new SWSwitch(Binding<bool>{[&prefs] { return prefs.launchAtLogin(); },
                                        [&prefs](const bool& on) { prefs.setLaunchAtLogin(on); }});
    login_->setAccessibleName(QStringLiteral("Open at login"));
    rows_ << new SWRow(QStringLiteral("Open at login"), std::nullopt, false, 12, nullptr, login_);
    rows_ << new SWRow(QStringLiteral("Feedback folder"), QStringLiteral("~/.snagwise"), true, 12, nullptr,
                       new SWButton(QStringLiteral("Open"), small, [] { PopoverModel::openFolder(); }));
    rows_ << new SWRow(QStringLiteral("Updates"), PageRules::updatesDetail(Telemetry::appVersion()), true, 12,
                       nullptr, new SWButton(QStringLiteral("Check now"), small, [m] {
                           m->onAction(StatusAction::checkForUpdates);
                       }));
    rows_ << new SWRow(QStringLiteral("Welcome tour"), QStringLiteral("The intro from your first launch."),
                       true, 12, nullptr, new SWButton(QStringLiteral("Show"), small, [m] {
                           m->onAction(StatusAction::showWelcome);
                       }));
    // Runs before the statistics row joins rows_, so the first card gets exactly the four rows
    // above. That row goes into its own card below but is still found by row() and button().
    for (SWRow* row : rows_)
        card->addRow(row);
    column->addWidget(card);

    auto* stats = new SWGroup(this);
    stats_ = new SWSwitch(Binding<bool>{[&prefs] { return prefs.shareUsageStats(); },
                                        [&prefs](const bool& on) { prefs.setShareUsageStats(on); }});
    stats_->setAccessibleName(QStringLiteral("Share anonymous usage stats"));
    auto* statsRow =
        new SWRow(QStringLiteral("Share anonymous usage stats"),
                  QStringLiteral("Counts and versions only. Never your comments, screenshots or URLs."),
                  false, 12, nullptr, stats_);
    rows_ << statsRow;
    stats->addRow(statsRow);
    column->addWidget(stats);

    // A repaint is enough, since the switch reads its value through the binding. qOverload<>()
    // picks the update() without arguments among its overloads.
    connect(&prefs_, &Prefs::launchAtLoginChanged, login_, qOverload<>(&QWidget::update));
    connect(&prefs_, &Prefs::shareUsageStatsChanged, stats_, qOverload<>(&QWidget::update));
}

// Matches the whole title exactly, case included, and gives null if no row has it.
SWRow* GeneralPage::row(const QString& title) const {
    for (SWRow* r : rows_)
        if (r->title() == title)
            return r;
    return nullptr;
}

// Goes by the text on the button, not the row's title: the update button is found by "Check now",
// not by "Updates". Rows that end in a switch fail the cast and are passed over.
SWButton* GeneralPage::button(const QString& title) const {
    for (SWRow* r : rows_)
        if (auto* b = qobject_cast<SWButton*>(r->trailing()); b && b->text() == title)
            return b;
    return nullptr;
}
