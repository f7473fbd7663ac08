/*
 * Builds the permissions step: a heading, a box with one card per permission, and a line of
 * advice. The constructor lays the page out once; after that, rebuild empties and refills only the
 * box, so the cards keep their place on the page. It runs on the model's two permission signals
 * and when the hold key changes. Nothing here polls: OnboardingView asks the model to refresh
 * while it is visible, and this step just follows the signals.
 */
#include "onboarding/PermissionsStep.h"
#include "controls/Buttons.h"
#include "core/Settings.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingParts.h"
#include "platform/Permissions.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace onboarding;

// The hold key's glyph is read at the time of the call, so the text goes stale when the key
// changes. That is why the constructor connects holdKeyChanged to rebuild.
QString PermissionsStep::accessibilityReason(const Prefs& prefs) {
    return QStringLiteral("To see what's under your pointer, catch the click while you hold ") +
           glyph(prefs.holdKey()) + QStringLiteral(", and hear your double-tap.");
}

QString PermissionsStep::screenRecordingReason() {
    return QStringLiteral("To take one screenshot of the spot you mark, when you mark it. No video, nothing "
                          "in the background.");
}

namespace {

// A system symbol at a point size, in one colour.
class SymbolView : public QLabel {
public:
    SymbolView(const QString& symbol, qreal size, const QColor& colour, QWidget* parent) : QLabel(parent) {
        // The scale is fixed at 2 rather than read from the screen.
        const qreal dpr = 2;
        QImage image = Symbols::image(symbol, size, colour, dpr);
        setPixmap(QPixmap::fromImage(image));
        // The box side can be fractional; rounding it up keeps the label from being smaller than
        // the symbol's box.
        setFixedSize(qCeil(Symbols::boxSide(size)), qCeil(Symbols::boxSide(size)));
    }
};

} // namespace

PermissionsStep::PermissionsStep(OnboardingModel& model, Prefs& prefs, QWidget* parent)
    : QWidget(parent), model_(model), prefs_(prefs) {
    auto* page = StepPage::filling(this);
    page->add(
        new Heading(QStringLiteral("Permissions"), QStringLiteral("Two switches in Settings"),
                    QStringLiteral("Your desktop needs these for anything that reads the screen. Here's what "
                                   "they're for."),
                    page));
    rowsBox_ = new QWidget(page);
    auto* rows = new QVBoxLayout(rowsBox_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    page->add(rowsBox_, 18);

    auto* info = new QWidget(page);
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(0, 0, 0, 0);
    infoRow->setSpacing(8);
    auto* mark = new SymbolView(QStringLiteral("info.circle"), 13, Theme::text3(), info);
    mark->setContentsMargins(0, 1, 0, 0);
    infoRow->addWidget(mark, 0, Qt::AlignTop);
    infoRow->addWidget(
        text(QStringLiteral("This page ticks itself once you flip a switch. Your desktop may ask you "
                            "to reopen the app for Screen Recording; you'll come back to this step."),
             11.5, QFont::Normal, Theme::text2(), info, 2.5),
        1, Qt::AlignTop);
    page->add(info, 14);

    // Needs rowsBox_ and its layout, so it comes after both are made.
    rebuild();
    connect(&model_, &OnboardingModel::accessibilityChanged, this, &PermissionsStep::rebuild);
    connect(&model_, &OnboardingModel::screenRecordingChanged, this, &PermissionsStep::rebuild);
    connect(&prefs_, &Prefs::holdKeyChanged, this, &PermissionsStep::rebuild);
}

// Replaces both cards even if only one permission changed, so pointers taken from rows_ earlier
// must not be kept across a call.
void PermissionsStep::rebuild() {
    auto* rows = static_cast<QVBoxLayout*>(rowsBox_->layout());
    // Deleting a layout item does not delete its widget, so the card is handled apart. It is
    // hidden at once because deleteLater leaves it alive until a later turn of the event loop,
    // where it would still show among the new cards.
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    rows->addWidget(perm(QStringLiteral("Accessibility"), QStringLiteral("accessibility"),
                         RowTile::Tint::blue, model_.accessibility(), accessibilityReason(prefs_),
                         permissions::allowAccessibility, rows_[0]));
    rows->addWidget(perm(QStringLiteral("Screen Recording"), QStringLiteral("rectangle.dashed.badge.record"),
                         RowTile::Tint::plum, model_.screenRecording(), screenRecordingReason(),
                         permissions::allowScreenRecording, rows_[1]));
}

// Makes one card and records its parts in `out`. While the permission is missing the card has the
// accent ring, a "Needed" pill and a button that runs `open`; once granted it has a hairline
// border and an "✓ Allowed" pill, and `open` goes unused.
QWidget* PermissionsStep::perm(const QString& name, const QString& symbol, RowTile::Tint tint, bool ok,
                               const QString& why, std::function<void()> open, Row& out) {
    auto* card = new Card(!ok, 12, rowsBox_);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new RowTile(symbol, tint, 36, card), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    top->addWidget(text(name, 14, QFont::DemiBold, Theme::text(), card));
    top->addStretch(1);
    out.pill = new OnboardingPill(ok ? QStringLiteral("✓ Allowed") : QStringLiteral("Needed"), ok, card);
    top->addWidget(out.pill, 0, Qt::AlignVCenter);
    column->addLayout(top);
    column->addWidget(text(why, 12, QFont::Normal, Theme::text2(), card, 2));
    // `out` is reused on each rebuild, so a granted row must clear the pointer or it would still
    // name the button of the card just removed.
    out.button = nullptr;
    if (!ok) {
        column->addSpacing(6);
        out.button = new SWButton(QStringLiteral("Open Settings"),
                                  SWButtonStyle{SWButtonStyle::Kind::primary, false}, std::move(open), card);
        column->addWidget(out.button, 0, Qt::AlignLeft);
    }
    row->addLayout(column, 1);
    out.card = card;
    return card;
}
