/*
 * Builds the closing onboarding page: a heading, a two-column grid of key caps, a login card, and
 * a card with the maker's note and a statistics switch. Static functions supply the content and
 * the constructor lays it out. When a key setting changes, rebuildSheet() throws the grid cells
 * away and makes new ones, while the two switches stay in place and just repaint. The login switch
 * writes to the shared model and the statistics switch straight to Prefs, so both objects must
 * outlive this widget.
 */
#include "onboarding/DoneStep.h"
#include "controls/Buttons.h"
#include "controls/Tiles.h"
#include "core/Settings.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingParts.h"
#include "platform/KeyCodes.h"
#include "platform/KeyNames.h"
#include "style/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace onboarding;

QStringList DoneStep::startKeys(const Prefs& prefs) {
    // Every mode other than the shortcut one shows the tap key, even if a start shortcut is set as
    // well.
    if (prefs.startMode() != StartMode::shortcut)
        return {glyph(prefs.tapKey()), glyph(prefs.tapKey())};
    if (const std::optional<Shortcut> s = prefs.startShortcut())
        return s->caps();
    // rebuildSheet() reads an empty list as "no caps" and shows the label alone.
    return {};
}

// The order here is the order on screen: rebuildSheet() fills the grid row by row, so the first
// two cells form the top row. An unset review shortcut keeps its cell, with an empty key list, so
// the sheet has four cells in each case.
QList<DoneStep::Cell> DoneStep::cheatSheet(const Prefs& prefs) {
    const std::optional<Shortcut> review = prefs.reviewShortcut();
    return {
        {startKeys(prefs), QStringLiteral("Start or stop")},
        {{glyph(prefs.holdKey())}, QStringLiteral("Hold to point")},
        {review ? review->caps() : QStringList{}, QStringLiteral("Review")},
        {{keynames::modifier(keycodes::control), QStringLiteral("↩")}, QStringLiteral("Send")},
    };
}

QColor DoneStep::photoFallback() {
    return Theme::rgb(232, 185, 138);
}

QImage DoneStep::photoFrom(const QString& resource) {
    QImageReader reader(resource, "jpeg");
    QImage image = reader.read();
    // A failed read gives a null image, and this test is what leads to the flat square.
    if (!image.isNull())
        return image;
    QImage flat(44, 44, QImage::Format_RGB32);
    // A new QImage of a given size holds uninitialised pixels, so it has to be filled before use.
    flat.fill(photoFallback());
    return flat;
}

const QImage& DoneStep::photo() {
    // The static local is loaded on the first call and kept until the program ends, so a repaint
    // of the photo never decodes the picture again.
    static const QImage image = photoFrom(QStringLiteral(":/onboarding/maker.jpg"));
    return image;
}

QString DoneStep::makerName() {
    return QStringLiteral("Rowan");
}

QString DoneStep::makerNote() {
    return QStringLiteral(
        "Thanks for downloading! I build this in between PRs, so knowing how many of you actually "
        "use it keeps me going :D");
}

namespace {

// The maker's photo: filled into a 44-point circle with a 2-point white border, on a
// hairline circle of the border colour.
class Photo : public QWidget {
public:
    // One point more than the 44-point circle, which leaves half a point on each side for the
    // hairline.
    explicit Photo(QWidget* parent) : QWidget(parent) { setFixedSize(45, 45); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF circle(0.5, 0.5, 44, 44);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::border());
        // A full disc of 45 points in the border colour. The photo and its white ring cover all
        // but the outer half point, and that remainder is the hairline.
        p.drawEllipse(circle.adjusted(-0.5, -0.5, 0.5, 0.5));
        QPainterPath clip;
        clip.addEllipse(circle);
        p.save();
        p.setClipPath(clip);
        const QImage& image = DoneStep::photo();
        // Scales the picture until it covers the circle, keeping its proportions, then centres it
        // so the overhang is cut evenly. A 100 by 200 picture becomes 44 by 88 and loses 22 points
        // at the top and at the bottom.
        const QSizeF fill = QSizeF(image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(circle.center() - QPointF(fill.width() / 2, fill.height() / 2), fill), image);
        // Drops the clip, so the white ring's outer edge is not cut by it.
        p.restore();
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        // The 2-point pen straddles its path, so the path is inset by 1: the ring then covers
        // radius 20 to 22 and ends exactly at the circle's edge.
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
};

// Stacks a title over a dimmer detail line in a new widget owned by `parent`; the caller still has
// to place it in a layout.
QWidget* titled(QWidget* parent, const QString& title, qreal titleSize, QFont::Weight titleWeight,
                const QString& detail, qreal detailSize, int spacing) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(text(title, titleSize, titleWeight, Theme::text(), box));
    column->addWidget(text(detail, detailSize, QFont::Normal, Theme::text2(), box));
    return box;
}

} // namespace

DoneStep::DoneStep(OnboardingModel& model, Prefs& prefs, QWidget* parent)
    : QWidget(parent), model_(model), prefs_(prefs) {
    auto* page = StepPage::filling(this);
    page->add(
        new Heading(std::nullopt, QStringLiteral("You're set. Go find something bad."), std::nullopt, page));

    sheet_ = new QWidget(page);
    auto* grid = new QGridLayout(sheet_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    // Equal stretch and the same small minimum let both columns share the width evenly, whatever
    // the labels need.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnMinimumWidth(1, 10);
    page->add(sheet_, 14);
    // Must come after the grid is installed on sheet_, because rebuildSheet() casts that layout
    // back to a QGridLayout.
    rebuildSheet();
    for (auto signal : {&Prefs::startModeChanged, &Prefs::tapKeyChanged, &Prefs::startShortcutChanged,
                        &Prefs::reviewShortcutChanged, &Prefs::holdKeyChanged})
        connect(&prefs_, signal, this, &DoneStep::rebuildSheet);

    // Open at login: only the model changes here; finishing applies it.
    auto* login = new Card(false, 10, page);
    auto* loginRow = new QHBoxLayout(login);
    loginRow->setContentsMargins(14, 10, 14, 10);
    loginRow->addWidget(titled(login, QStringLiteral("Open at login"), 13, QFont::Medium,
                               QStringLiteral("So the double-tap is always there."), 11, 1),
                        1);
    // The binding's lambdas capture a plain pointer to the model, not this widget.
    OnboardingModel* m = &model_;
    login_ = new SWSwitch(
        Binding<bool>{[m] { return m->openAtLogin(); }, [m](const bool& on) { m->setOpenAtLogin(on); }},
        SWSwitchStyle{false}, login);
    login_->setAccessibleName(QStringLiteral("Open at login"));
    loginRow->addWidget(login_, 0, Qt::AlignVCenter);
    page->add(login, 8);
    // The switch reads its value through the binding, so a change made elsewhere needs just a
    // repaint. qOverload<> picks the update() without arguments.
    connect(&model_, &OnboardingModel::openAtLoginChanged, login_, qOverload<>(&QWidget::update));

    // The maker's card with the statistics switch.
    auto* maker = new Card(false, 12, page);
    auto* column = new QVBoxLayout(maker);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* makerRow = new QHBoxLayout;
    makerRow->setContentsMargins(14, 14, 14, 12);
    makerRow->setSpacing(12);
    makerRow->addWidget(new Photo(maker), 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addWidget(text(makerName(), 12, QFont::DemiBold, Theme::text(), maker));
    words->addWidget(text(makerNote(), 12, QFont::Normal, Theme::text(), maker, 2.5));
    makerRow->addLayout(words, 1);
    column->addLayout(makerRow);
    auto* line = new QWidget(maker);
    line->setFixedHeight(1);
    // A plain QWidget paints its palette's Window colour only with this on; without it the divider
    // would be invisible.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Theme::divider());
    line->setPalette(pal);
    column->addWidget(line);
    auto* statsRow = new QHBoxLayout;
    statsRow->setContentsMargins(14, 7, 14, 8);
    statsRow->setSpacing(10);
    statsRow->addWidget(
        titled(maker, QStringLiteral("Share anonymous usage stats"), 11.5, QFont::Normal,
               QStringLiteral("Counts and versions only. Never your comments, screenshots or URLs."), 10.5,
               0),
        1);
    Prefs* p = &prefs_;
    // Unlike the login choice, this one goes to Prefs as soon as the switch is moved.
    stats_ = new SWSwitch(Binding<bool>{[p] { return p->shareUsageStats(); },
                                        [p](const bool& on) { p->setShareUsageStats(on); }},
                          SWSwitchStyle{true}, maker);
    stats_->setAccessibleName(QStringLiteral("Share anonymous usage stats"));
    statsRow->addWidget(stats_, 0, Qt::AlignVCenter);
    column->addLayout(statsRow);
    page->add(maker, 12);
    connect(&prefs_, &Prefs::shareUsageStatsChanged, stats_, qOverload<>(&QWidget::update));
}

void DoneStep::rebuildSheet() {
    auto* grid = static_cast<QGridLayout*>(sheet_->layout());
    // Old cells leave the grid to free their places and are hidden at once, because deleteLater()
    // keeps them alive until control returns to the event loop. Clearing cells_ straight away
    // keeps cells() from handing out widgets about to be deleted.
    for (QWidget* w : cells_) {
        grid->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    cells_.clear();
    const QList<Cell> sheet = cheatSheet(prefs_);
    for (int i = 0; i < sheet.size(); ++i) {
        auto* cell = new Card(false, 10, sheet_);
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(10, 9, 10, 9);
        row->setSpacing(9);
        if (!sheet[i].keys.isEmpty())
            row->addWidget(new Caps(sheet[i].keys, Cap::Look::raised, 22, cell), 0, Qt::AlignVCenter);
        row->addWidget(text(sheet[i].label, 11.5, QFont::Medium, Theme::text(), cell), 0, Qt::AlignVCenter);
        row->addStretch(1);
        cell->setAccessibleName(sheet[i].label);
        // Two cells to a row: index 2 lands in row 1, column 0, and index 3 in row 1, column 1.
        grid->addWidget(cell, i / 2, i % 2);
        cells_.append(cell);
    }
}
