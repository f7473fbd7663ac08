/*
 * Draws the project picker for a new thread and turns clicks into calls on the PanelModel.
 * ProjectPicker paints the header, the open-in label and the list heading, and keeps the list in a
 * scroll area below them. ProjectList paints its project rows itself and finds the row under the
 * pointer from the same geometry. The projects come in through setProjects; the draft, tab and
 * query are read from the model when needed, and its signals trigger repaints. A click on a
 * project ends in pick(), while Back and Escape share one path that clears the search and ends
 * picking.
 */
#include "review/ProjectPicker.h"
#include "review/PickText.h"

#include "controls/Paint.h"
#include "platform/Environment.h"
#include "platform/KeyNames.h"
#include "platform/Platform.h"
#include "style/Symbols.h"
#include "style/Theme.h"
#include <QFontMetricsF>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <algorithm>
#include <cmath>

using namespace picktext;

// ---- ProjectList -------------------------------------------------------------------------

namespace {

constexpr qreal emptyPadX = 16;
constexpr qreal emptyPadY = 6;
constexpr qreal rulePadX = 16;
constexpr qreal rulePadY = 5;

// The height the rule takes with its padding: 5 + 1 + 5 = 11.
qreal ruleItemHeight() {
    return rulePadY + 1 + rulePadY;
}

} // namespace

ProjectList::ProjectList(PanelModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      chooseFolder_(new PickRow(
          QStringLiteral("folder.badge.plus"), QStringLiteral("Choose folder…"), std::nullopt, false, true,
          [&model] { model.onChooseFolder(); }, this)) {
    // Without tracking, move events come only while a button is held, and rows would not light up
    // under a passing pointer.
    setMouseTracking(true);
    // The query shows up in this view only through the empty text, so with projects listed a new
    // query needs no repaint until setProjects brings new rows.
    connect(&model_, &PanelModel::queryChanged, this, [this] {
        if (projects_.isEmpty())
            update();
    });
    // The mark on the current project comes from the current tab's draft, so a change of either
    // repaints the list.
    connect(&model_, &PanelModel::draftsChanged, this, qOverload<>(&QWidget::update));
    connect(&model_, &PanelModel::tabChanged, this, qOverload<>(&QWidget::update));
    layoutChildren();
}

// The place of the rule and the folder row depends on the number of projects, so they are laid out
// again only when that number changes. The hovered index is dropped because it may now point at
// another project; the next mouse move finds it again.
void ProjectList::setProjects(const QList<PickProject>& projects) {
    const bool resized = projects.size() != projects_.size();
    projects_ = projects;
    hovered_ = -1;
    if (resized) {
        layoutChildren();
        updateGeometry();
    }
    update();
}

qreal ProjectList::emptyHeight() const {
    return std::ceil(emptyPadY + lineHeight(11.5) + emptyPadY);
}

// Without projects the rows' place is taken by the one-line empty text, and the rule follows it.
// With projects the rows start at the very top.
qreal ProjectList::listTop() const {
    return projects_.isEmpty() ? emptyHeight() + spacing : 0;
}

QRectF ProjectList::rowRect(int index) const {
    return QRectF(0, listTop() + index * (PickRow::height() + spacing), width(), PickRow::height());
}

// Each row counts with the gap below it, so three projects put the rule three rows and three gaps
// below listTop().
qreal ProjectList::ruleTop() const {
    return listTop() + projects_.size() * (PickRow::height() + spacing);
}

// Gives the index of the row under a point, or -1. The check against listTop() comes first because
// int() cuts towards zero and would turn a point just above the rows into row 0.
int ProjectList::rowAt(QPointF pos) const {
    if (projects_.isEmpty() || pos.y() < listTop())
        return -1;
    const int index = int((pos.y() - listTop()) / (PickRow::height() + spacing));
    if (index < 0 || index >= projects_.size())
        return -1;
    // The division also counts the gap below a row as part of that row, so the row's hit rectangle
    // has the last word.
    return PickRow::hitRect(rowRect(index)).contains(pos) ? index : -1;
}

bool ProjectList::isCurrent(int index) const {
    const auto project = model_.draft().project;
    return project && index >= 0 && index < projects_.size() && *project == projects_[index];
}

QString ProjectList::emptyText() const {
    return projects_.isEmpty() ? emptyProjectsText(model_.query()) : QString();
}

QSize ProjectList::sizeHint() const {
    qreal w = 0;
    for (const PickProject& project : projects_)
        w = std::max(w, PickRow::naturalWidth({QStringLiteral("folder"), project.name, project.path}));
    w = std::max(w, qreal(chooseFolder_->sizeHint().width()));
    // These terms follow the order in which the parts are stacked. layoutChildren() places the
    // folder row with the same sum, so the two must change together.
    const qreal h = ruleTop() + ruleItemHeight() + spacing + PickRow::height() + padBottom;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void ProjectList::layoutChildren() {
    chooseFolder_->setGeometry(
        QRectF(0, ruleTop() + ruleItemHeight() + spacing, width(), PickRow::height()).toAlignedRect());
}

void ProjectList::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void ProjectList::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF clip = event->rect();

    if (projects_.isEmpty()) {
        const QFont f = ui(11.5);
        drawElided(p, f, Theme::text3(), emptyPadX, centredBaseline(f, 0, emptyHeight()),
                   width() - 2 * emptyPadX, emptyText());
    } else {
        // Only the rows in view are drawn, so a long list costs what is visible.
        const qreal step = PickRow::height() + spacing;
        // Turns the clip into row numbers: a clip from 2.5 to 4.2 steps below listTop() draws rows
        // 2 to 4. If the clip lies wholly below the rows, first exceeds last and no row is drawn.
        const int first = std::max(0, int(std::floor((clip.top() - listTop()) / step)));
        const int last =
            std::min(int(projects_.size()) - 1, int(std::floor((clip.bottom() - listTop()) / step)));
        if (first <= last) {
            // The draft comes back by value, so it is fetched once here and not for each row.
            const std::optional<PickProject> current = model_.draft().project;
            const QString home = sys::env().home();
            for (int i = first; i <= last; ++i) {
                const PickProject& project = projects_[i];
                PickRow::Look look{QStringLiteral("folder"), project.name, shortenPath(project.path, home),
                                   current && *current == project, false};
                PickRow::paint(p, rowRect(i), look, i == hovered_);
            }
        }
    }
    p.fillRect(QRectF(rulePadX, ruleTop() + rulePadY, std::max<qreal>(0, width() - 2 * rulePadX), 1),
               Theme::divider());
}

void ProjectList::mouseMoveEvent(QMouseEvent* event) {
    const int index = rowAt(event->position());
    if (index == hovered_)
        return;
    // The old row is marked for repaint before the index is overwritten, then the new one, so a
    // move repaints at most two rows.
    if (hovered_ >= 0)
        update(rowRect(hovered_).toAlignedRect());
    hovered_ = index;
    if (hovered_ >= 0)
        update(rowRect(hovered_).toAlignedRect());
}

// No move events arrive once the pointer is outside, so the last row would stay lit without this.
void ProjectList::leaveEvent(QEvent*) {
    if (hovered_ >= 0)
        update(rowRect(hovered_).toAlignedRect());
    hovered_ = -1;
}

void ProjectList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int index = rowAt(event->position());
    if (index < 0)
        return;
    // The pick closes the picker; the owner may hide or rebuild it, so nothing of this
    // view is touched afterwards.
    const PickProject project = projects_[index];
    PanelModel& model = model_;
    model.pick(project, model.tab());
}

// ---- ProjectPicker -----------------------------------------------------------------------

namespace {

// These spacings are used both for measuring and for painting, so the text stays in line with the
// child widgets when one changes.
constexpr qreal headerPadBottom = 6;
constexpr qreal openInPadBottom = 6;
constexpr qreal headingPadTop = 4;
constexpr qreal headingPadBottom = 3;
constexpr qreal backGap = 2;

QFont backFont() {
    return ui(12);
}

QFont headerTitleFont() {
    return ui(12, QFont::DemiBold);
}

QFont openInFont() {
    return ui(11.5);
}

const QString headerTitle = QStringLiteral("New thread in…");

} // namespace

ProjectPicker::ProjectPicker(PanelModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      openIn_(new MiniSegmented<ClaudeOpenIn>({{QStringLiteral("Claude app"), ClaudeOpenIn::app},
                                               {QStringLiteral("Terminal"), ClaudeOpenIn::terminal}},
                                              Binding<ClaudeOpenIn>{[&model] { return model.draft().openIn; },
                                                                    [&model](const ClaudeOpenIn& choice) {
                                                                        // draft() returns a copy, so the whole draft is
                                                                        // written back with its project and title unchanged.
                                                                        NewDraft draft = model.draft();
                                                                        draft.openIn = choice;
                                                                        model.setDraft(draft, model.tab());
                                                                    }},
                                              this)),
      scroll_(new QScrollArea(this)), list_(new ProjectList(model, nullptr)),
      escape_(new QShortcut(QKeySequence(Qt::Key_Escape), this)) {
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The list is given the viewport's width and at least its own minimum height. It scrolls once
    // that minimum is larger than the viewport, which is why the minimum is set again after each
    // change.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->setWidget(list_);
    list_->setAutoFillBackground(false); // setWidget turns it on; the panel's own background shows
    list_->setMinimumHeight(0);

    // The escape shortcut lives with this view, so it works only while the picker shows.
    escape_->setContext(Qt::WindowShortcut);
    connect(escape_, &QShortcut::activated, this, &ProjectPicker::back);

    connect(&model_, &PanelModel::tabChanged, this, &ProjectPicker::refresh);
    // A draft change can't alter the sizes here, so a repaint is enough; a tab change goes through
    // refresh() because the open-in row may come or go.
    connect(&model_, &PanelModel::draftsChanged, this, [this] {
        openIn_->update();
        update();
    });
    refresh();
}

const QList<PickProject>& ProjectPicker::projects() const {
    return list_->projects();
}

QWidget* ProjectPicker::openIn() const {
    return openInShown_ ? openIn_ : nullptr;
}

void ProjectPicker::setProjects(const QList<PickProject>& projects) {
    // The list must have its projects first, as its size hint below is worked out from them.
    list_->setProjects(projects);
    // The list's own height decides whether it scrolls; make the scroll area see it.
    list_->setMinimumHeight(list_->sizeHint().height());
    updateGeometry();
}

// Shared by Escape and a click on Back. It leaves the draft as it is.
void ProjectPicker::back() {
    model_.setQuery(QString());
    model_.setPicking(false);
}

// Decides whether the open-in row shows and lays the view out to match. openInShown_ has to be set
// before layoutChildren(), which reads it directly and through topHeight().
void ProjectPicker::refresh() {
    // Whether the desktop app is there is asked afresh: it can be installed meanwhile.
    const bool shown = showsOpenIn(model_.tab(), model_.hasClaudeApp());
    if (shown != openInShown_) {
        openInShown_ = shown;
        updateGeometry();
    }
    openIn_->setHidden(!openInShown_);
    list_->setMinimumHeight(list_->sizeHint().height());
    layoutChildren();
    update();
}

qreal ProjectPicker::headerHeight() const {
    const qreal back = std::max(Symbols::boxSide(10), kit::lineHeight(backFont()));
    return std::ceil(std::max(back, kit::lineHeight(headerTitleFont())));
}

qreal ProjectPicker::openInHeight() const {
    return std::ceil(std::max(kit::lineHeight(openInFont()), qreal(openIn_->sizeHint().height())));
}

qreal ProjectPicker::headingHeight() const {
    return std::ceil(headingPadTop + kit::lineHeight(headingFont()) + headingPadBottom);
}

// The height of all that stands above the list. paintEvent() steps down through the same parts in
// the same order, so a new part has to be added in both places.
qreal ProjectPicker::topHeight() const {
    qreal h = headerHeight() + headerPadBottom;
    if (openInShown_)
        h += openInHeight() + openInPadBottom;
    return h + headingHeight();
}

// Serves as the click area of Back and as the starting point for painting it. It takes the full
// height of the header, so it is easier to hit than the text alone.
QRectF ProjectPicker::backRect() const {
    const qreal w = Symbols::boxSide(10) + backGap + kit::textWidth(backFont(), QStringLiteral("Back"));
    return QRectF(padX, 0, w, headerHeight());
}

void ProjectPicker::layoutChildren() {
    if (openInShown_) {
        const qreal top = headerHeight() + headerPadBottom;
        const qreal h = openIn_->sizeHint().height();
        // The control sits at the right edge and is centred in its band: a control 20 high in a
        // band of 24 starts 2 below the band's top. The band is never lower than the control, so
        // the offset can't be negative.
        openIn_->setGeometry(
            QRectF(width() - padX - openInWidth, top + (openInHeight() - h) / 2, openInWidth, h)
                .toAlignedRect());
    }
    // Every part of topHeight() is a whole number, so the conversion loses nothing. The list's
    // height stops at 0 when the view is shorter than its top part.
    const int top = int(topHeight());
    scroll_->setGeometry(0, top, width(), std::max(0, height() - top));
}

QSize ProjectPicker::sizeHint() const {
    // The title is centred over the full width, so the width of Back is reserved on both sides.
    // With Back 40 wide and the title 90, that makes 170 plus the side padding.
    qreal w = 2 * padX + backRect().width() * 2 + kit::textWidth(headerTitleFont(), headerTitle);
    if (openInShown_)
        w = std::max(w, 2 * padX + kit::textWidth(openInFont(), QStringLiteral("Open in")) + 8 + openInWidth);
    w = std::max(w, qreal(list_->sizeHint().width()));
    // Asks for room for the whole list; when the view gets less, the scroll area takes up the
    // difference.
    return QSize(int(std::ceil(w)), int(std::ceil(topHeight() + list_->sizeHint().height())));
}

void ProjectPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal hh = headerHeight();

    // Back layer: the chevron and "Back" in the accent colour.
    const QRectF back = backRect();
    const qreal side = Symbols::boxSide(10);
    Symbols::paint(p, QStringLiteral("chevron.left"), QRectF(back.left(), (hh - side) / 2, side, side), 10,
                   Theme::accent(), QFont::DemiBold);
    const QFont bf = backFont();
    drawElided(p, bf, Theme::accent(), back.left() + side + backGap, centredBaseline(bf, 0, hh),
               kit::textWidth(bf, QStringLiteral("Back")) + 1, QStringLiteral("Back"), Qt::ElideNone);

    // Front layer: the title centred over the full width.
    const QFont tf = headerTitleFont();
    p.setFont(tf);
    p.setPen(Theme::text());
    p.drawText(QRectF(padX, 0, std::max<qreal>(0, width() - 2 * padX), hh), Qt::AlignCenter, headerTitle);

    // From here y is the top of the next band. Without the open-in row the heading moves up into
    // its place, just as the scroll area does.
    qreal y = hh + headerPadBottom;
    if (openInShown_) {
        const QFont of = openInFont();
        drawElided(p, of, Theme::text2(), padX, centredBaseline(of, y, openInHeight()),
                   width() - 2 * padX - openInWidth, QStringLiteral("Open in"));
        y += openInHeight() + openInPadBottom;
    }

    const QFont hf = headingFont();
    y += headingPadTop;
    drawElided(p, hf, Theme::text3(), padX, y + QFontMetricsF(hf).ascent(), width() - 2 * padX,
               projectListHeading(model_.tab()));
}

void ProjectPicker::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void ProjectPicker::showEvent(QShowEvent*) {
    // Each opening starts at the top of the list, with the desktop app looked for again.
    scroll_->verticalScrollBar()->setValue(0);
    refresh();
}

// Back is painted and not a widget of its own, so its clicks are picked out here by position;
// releases elsewhere in the header do nothing.
void ProjectPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && backRect().contains(event->position()))
        back();
}
