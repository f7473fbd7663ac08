/*
 * Draws the row that offers a new thread and the single rows of the project picker, and decides
 * their wording. NewThreadRow keeps no choices of its own: a click, the shortcut or typing goes to
 * PanelModel, whose signals lead back to refresh(), which settles on the resting or the picked
 * face. Painting and hit tests then work from the same rectangle helpers, so what is drawn and
 * what takes clicks stay together. PickRow holds a look and an action, and its drawing is a static
 * function that needs no widget.
 */
#include "review/NewThread.h"
#include "platform/KeyNames.h"
#include "review/PickText.h"

#include "controls/Paint.h"
#include "platform/Environment.h"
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

// ---- Decisions ---------------------------------------------------------------------------

bool showsTitleField(AppID tab, const NewDraft& draft) {
    // There is no default case, so a compiler can warn when a new AppID value has no answer here;
    // the return after the switch covers a value outside the enum.
    switch (tab) {
    case AppID::kestrel:
        return true;
    case AppID::codex:
        return false;
    case AppID::claude:
        return draft.openIn == ClaudeOpenIn::terminal;
    }
    return false;
}

bool showsPickedRow(bool isNew, const NewDraft& draft) {
    return isNew && draft.project.has_value();
}

// With a project in the draft, startNew() skips the picker, so the name shown here tells the user
// where a click will start the thread.
QString restingDetail(const NewDraft& draft) {
    return draft.project ? draft.project->name : QStringLiteral("pick a project");
}

QString restingHelp(AppID tab) {
    const QString keys = QStringLiteral(" (") + keynames::inApp(QStringLiteral("N")) + QLatin1Char(')');
    return (tab == AppID::claude ? QStringLiteral("Start a new session")
                                 : QStringLiteral("Start a new thread")) +
           keys;
}

QString projectListHeading(AppID tab) {
    return tab == AppID::kestrel ? QStringLiteral("RECENT PROJECTS") : QStringLiteral("RECENT FOLDERS");
}

QString emptyProjectsText(const QString& query) {
    // Not trimmed: a search of spaces is still a search the user typed.
    return query.isEmpty() ? QStringLiteral("None yet.") : QStringLiteral("No match.");
}

bool showsOpenIn(AppID tab, bool claudeAppFound) {
    return tab == AppID::claude && claudeAppFound;
}

using namespace picktext;

// ---- MiniSegmented -----------------------------------------------------------------------

SegmentedControl::Look MiniSegmentedBase::miniLook() {
    // A change is not animated.
    return {.trackRadius = 7, .thumbRadius = 5, .thumbShadow = kit::black(0.08), .shadowDown = 0.5};
}

// ---- PickRow -----------------------------------------------------------------------------

PickRow::PickRow(const QString& icon, const QString& title, const std::optional<QString>& detail,
                 bool current, bool accent, std::function<void()> action, QWidget* parent)
    : QWidget(parent), look_{icon, title, detail, current, accent}, action_(std::move(action)) {
    // Without tracking, move events arrive only while a button is held, and the hover background
    // would not follow the pointer.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The tallest of title, detail and symbol sets the height, whether or not a row has a detail, so
// rows line up. Rounding up means the int conversion in sizeHint() cuts nothing off.
qreal PickRow::height() {
    const qreal content = std::max({lineHeight(12), lineHeight(10.5), Symbols::boxSide(11.5)});
    return std::ceil(padY + content + padY);
}

// The fixed part is 16 + 16 + 16 + 9 = 57, plus the title. A detail adds its width and the gap of
// 26, and one that is present but empty still adds the gap.
qreal PickRow::naturalWidth(const Look& look) {
    qreal w = 2 * outerPadX + 2 * padX + iconFrame + spacing + kit::textWidth(ui(12), look.title);
    if (look.detail)
        w += gap + kit::textWidth(ui(10.5), *look.detail);
    return w;
}

QRectF PickRow::hitRect(const QRectF& bounds) {
    return bounds.adjusted(outerPadX, 0, -outerPadX, 0);
}

void PickRow::paint(QPainter& p, const QRectF& bounds, const Look& look, bool hovering) {
    const QRectF r = hitRect(bounds);
    if (hovering || look.current)
        kit::fill(p, kit::roundedRect(r, radius), Theme::field());

    qreal x = r.left() + padX;
    const qreal right = r.right() - padX;
    const qreal side = Symbols::boxSide(11.5);
    Symbols::paint(p, look.icon, QRectF(x, r.center().y() - side / 2, iconFrame, side), 11.5,
                   look.accent ? Theme::accent() : Theme::text2());
    x += iconFrame + spacing;

    const QFont titleFont = ui(12);
    const QFont detailFont = ui(10.5);
    const qreal available = std::max<qreal>(0, right - x);
    const qreal titleWidth = kit::textWidth(titleFont, look.title);
    qreal titleShown = std::min(titleWidth, available);
    qreal detailShown = 0;
    // Example with 200 available and a gap of 26: a title of 60 and a detail of 80 both fit whole.
    // With a title of 150 and a detail of 120, the space left over is 24, so the detail gets half
    // the room, 100, and the title is cut to 200 - 26 - 100 = 74.
    if (look.detail) {
        const qreal detailWidth = kit::textWidth(detailFont, *look.detail);
        // The detail gives way first, down to half the room; then both are cut.
        detailShown = std::min(detailWidth,
                               std::max(available - gap - titleWidth, std::min(detailWidth, available / 2)));
        detailShown = std::max<qreal>(0, detailShown);
        titleShown = std::max<qreal>(0, std::min(titleWidth, available - gap - detailShown));
    }
    drawElided(p, titleFont, Theme::text(), x, centredBaseline(titleFont, r.top(), r.height()), titleShown,
               look.title);
    if (look.detail && detailShown > 0) {
        // The text is cut here rather than in drawElided(), because its final width is needed to
        // align it with the right edge: a cut string can come out narrower than the room it was
        // given. The extra 1 in the drawing width leaves slack for rounding.
        const QString shown = QFontMetricsF(detailFont).elidedText(*look.detail, Qt::ElideLeft, detailShown);
        const qreal w = QFontMetricsF(detailFont).horizontalAdvance(shown);
        drawElided(p, detailFont, Theme::text3(), right - w, centredBaseline(detailFont, r.top(), r.height()),
                   detailShown + 1, shown, Qt::ElideNone);
    }
}

QSize PickRow::sizeHint() const {
    return QSize(int(std::ceil(naturalWidth(look_))), int(height()));
}

void PickRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, rect(), look_, hovering_);
}

// Move events come in a stream while the pointer crosses the row, so a repaint is asked for only
// when the state flips.
void PickRow::setHovering(bool on) {
    if (hovering_ == on)
        return;
    hovering_ = on;
    update();
}

void PickRow::mouseMoveEvent(QMouseEvent* event) {
    setHovering(hitRect(rect()).contains(event->position()));
}

void PickRow::leaveEvent(QEvent*) {
    setHovering(false);
}

// The action runs on release inside the rounded rectangle, so dragging off the row before letting
// go cancels the click. An empty action_ is tested for because calling an empty std::function
// throws.
void PickRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && hitRect(rect()).contains(event->position()) && action_)
        action_(); // may hide or delete this row: nothing after it
}

// ---- NewThreadRow ------------------------------------------------------------------------

namespace {

constexpr qreal restPadX = 8;
constexpr qreal restPadY = 6;
constexpr qreal restSpacing = 8;
constexpr qreal restPlusFrame = 14;
constexpr qreal restRadius = 8;
constexpr qreal restMinGap = 4;
// Title to detail at the least: the row's spacing on both sides of the flexible space.
constexpr qreal restGap = restSpacing + restMinGap + restSpacing;

constexpr qreal pickPadX = 8;
constexpr qreal pickPadY = 7;
constexpr qreal pickSpacing = 7;
constexpr qreal pickRadius = 9;
constexpr qreal pickPlusSquare = 15;
constexpr qreal pickPlusRadius = 4;
constexpr qreal pickMinGap = 4;
// 7 + 4 + 7 = 18 between the text and "Change". sizeHint() and paintPicked() both use it, so at
// its natural width the row shows the name uncut.
constexpr qreal pickGap = pickSpacing + pickMinGap + pickSpacing;

constexpr qreal fieldPadX = 8;
constexpr qreal fieldPadY = 5;
constexpr qreal fieldRadius = 6;

// Belongs to the smaller second piece of text on the picked face: sizeHint() measures it together
// with the name and paintPicked() draws it the same way.
const QString separator = QStringLiteral("  ·  ");

qreal restingHeight() {
    return std::ceil(restPadY + std::max(lineHeight(12), Symbols::boxSide(11)) + restPadY);
}

// Measuring, drawing and the click target of "Change" all take the font from here; a different
// font in one of them would shift the text away from the area that reacts.
QFont changeFont() {
    QFont f = ui(10.5, QFont::Medium);
    f.setUnderline(true);
    return f;
}

qreal fieldHeight() {
    return std::ceil(fieldPadY + lineHeight(12) + fieldPadY);
}

} // namespace

// The children are parented to the row, which deletes them. The model is held by reference and
// must outlive the row. The closing refresh() is needed because the signals report later changes
// only, while the model may already hold a state to show.
NewThreadRow::NewThreadRow(PanelModel& model, QWidget* parent)
    : QWidget(parent), model_(model), titleField_(new QLineEdit(this)),
      newShortcut_(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this)) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    titleField_->setFrame(false);
    titleField_->setPlaceholderText(QStringLiteral("Title (optional)"));
    titleField_->setFont(ui(12));
    titleField_->setFocusPolicy(Qt::ClickFocus); // never focused until the user clicks into it
    QPalette palette = titleField_->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Theme::text());
    titleField_->setPalette(palette);
    titleField_->hide();
    // textEdited is emitted for the user's edits but not for setText(), so refresh() can write the
    // field without starting a loop. Storing the draft does trigger refresh() in the middle of
    // typing; the two texts are equal by then and the field is left alone.
    connect(titleField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        NewDraft draft = model_.draft();
        draft.title = text;
        model_.setDraft(draft, model_.tab());
    });

    // A shortcut whose parent is this row fires only while the row is visible, that is
    // while the thread list (not the project picker) is shown.
    newShortcut_->setContext(Qt::WindowShortcut);
    // While the picker is open the keys do nothing: startNew() would clear the search being typed
    // or, with a project already in the draft, close the picker.
    connect(newShortcut_, &QShortcut::activated, this, [this] {
        if (!model_.picking())
            model_.startNew();
    });

    // These three signals cover what refresh() reads: the new-thread marker, the draft and the
    // tab. A slot that starts to depend on other model state needs its signal connected here too.
    connect(&model_, &PanelModel::selectionsChanged, this, &NewThreadRow::refresh);
    connect(&model_, &PanelModel::draftsChanged, this, &NewThreadRow::refresh);
    connect(&model_, &PanelModel::tabChanged, this, &NewThreadRow::refresh);
    refresh();
}

void NewThreadRow::refresh() {
    const NewDraft draft = model_.draft();
    const bool picked = showsPickedRow(model_.isNew(), draft);
    const bool title = picked && showsTitleField(model_.tab(), draft);
    // Worked out before anything below changes the old state. The second test is true when the
    // field has to switch: title wanted (true) and field hidden (true) are equal, so it must
    // appear. isHidden() gives the field's own flag, whereas isVisible() would also be false
    // whenever a parent is hidden.
    const bool reshaped = picked != picked_ || title == titleField_->isHidden();
    if (picked != picked_) {
        picked_ = picked;
        hovering_ = false;
    }
    // The field's hidden flag is also the record that showsTitle() reads, so it must be set before
    // layoutField() and the new size hint are worked out.
    titleField_->setHidden(!title);
    // Set only when it differs, so typing keeps the caret where it is.
    if (title && titleField_->text() != draft.title)
        titleField_->setText(draft.title);
    setToolTip(picked ? QString() : restingHelp(model_.tab()));
    layoutField();
    // The height depends on the face and on the title field, so the layout is told only when one
    // of them changed. A new project name on the same face just needs the repaint.
    if (reshaped)
        updateGeometry();
    update();
}

bool NewThreadRow::showsTitle() const {
    return picked_ && !titleField_->isHidden();
}

// The width is held at zero or more for a row narrower than its two margins of 8. The 2 below the
// rectangle, added in sizeHint(), neither paints nor takes clicks.
QRectF NewThreadRow::restingRect() const {
    return QRectF(outerPadX, 0, std::max<qreal>(0, width() - 2 * outerPadX), restingHeight());
}

// The square, both text sizes and "Change" are centred in this one height, so the tallest of them
// decides it.
qreal NewThreadRow::pickedLineHeight() const {
    return std::max(
        {pickPlusSquare, lineHeight(12, QFont::DemiBold), lineHeight(10.5), kit::lineHeight(changeFont())});
}

// Grows by 7 plus the field's height when the title is shown. Rounding up the total keeps the
// height in whole units for sizeHint().
QRectF NewThreadRow::pickedRect() const {
    qreal h = pickPadY + pickedLineHeight() + pickPadY;
    if (showsTitle())
        h += pickSpacing + fieldHeight();
    return QRectF(outerPadX, 0, std::max<qreal>(0, width() - 2 * outerPadX), std::ceil(h));
}

QRectF NewThreadRow::fieldRect() const {
    const QRectF r = pickedRect();
    return QRectF(r.left() + pickPadX, r.top() + pickPadY + pickedLineHeight() + pickSpacing,
                  std::max<qreal>(0, r.width() - 2 * pickPadX), fieldHeight());
}

// Gives an empty rectangle on the resting face, which contains no point. On the picked face it
// hugs the word itself, set against the right padding and centred in the text line.
QRectF NewThreadRow::changeRect() const {
    if (!picked_)
        return {};
    const QRectF r = pickedRect();
    const QFont f = changeFont();
    const qreal w = kit::textWidth(f, QStringLiteral("Change"));
    const qreal h = kit::lineHeight(f);
    const qreal lineTop = r.top() + pickPadY;
    return QRectF(r.right() - pickPadX - w, lineTop + (pickedLineHeight() - h) / 2, w, h);
}

// Runs after a refresh and after a resize, as the field is placed by hand and no layout moves it.
// The edit sits 6 in from the sides of the white box and 3 from its top and bottom.
void NewThreadRow::layoutField() {
    if (titleField_->isHidden())
        return;
    // The line edit keeps a small margin of its own around its text.
    titleField_->setGeometry(fieldRect()
                                 .adjusted(fieldPadX - 2, fieldPadY - 2, -(fieldPadX - 2), -(fieldPadY - 2))
                                 .toAlignedRect());
}

// Adds up the same paddings, fonts and gaps that the paint functions step through, so a change to
// one of them has to be made in both places. The parts beside the texts come to 74 on the resting
// face and 72 on the picked one.
QSize NewThreadRow::sizeHint() const {
    qreal w;
    qreal h;
    if (picked_) {
        const QString name = model_.draft().project ? model_.draft().project->name : QString();
        w = 2 * outerPadX + 2 * pickPadX + pickPlusSquare + pickSpacing +
            kit::textWidth(ui(12, QFont::DemiBold), QStringLiteral("New thread")) +
            kit::textWidth(ui(10.5), separator + name) + pickGap +
            kit::textWidth(changeFont(), QStringLiteral("Change"));
        h = pickedRect().height();
    } else {
        w = 2 * outerPadX + 2 * restPadX + restPlusFrame + restSpacing +
            kit::textWidth(ui(12), QStringLiteral("New thread")) + restGap +
            kit::textWidth(ui(10.5), restingDetail(model_.draft()));
        h = restingHeight();
    }
    return QSize(int(std::ceil(w)), int(std::ceil(h + outerPadBottom)));
}

// A minimum width of 0 lets the panel become narrower than the texts, which are then cut while
// painting; the height is not given up.
QSize NewThreadRow::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void NewThreadRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (picked_)
        paintPicked(p);
    else
        paintResting(p);
}

void NewThreadRow::paintResting(QPainter& p) {
    const QRectF r = restingRect();
    kit::fill(p, kit::roundedRect(r, restRadius),
              hovering_ ? Theme::field() : Theme::withOpacity(Theme::field(), 0.6));
    qreal x = r.left() + restPadX;
    const qreal right = r.right() - restPadX;
    const qreal side = Symbols::boxSide(11);
    Symbols::paint(p, QStringLiteral("plus"), QRectF(x, r.center().y() - side / 2, restPlusFrame, side), 11,
                   Theme::accent(), QFont::DemiBold);
    x += restPlusFrame + restSpacing;

    const QFont titleFont = ui(12);
    const QString title = QStringLiteral("New thread");
    const qreal titleWidth = std::min(kit::textWidth(titleFont, title), std::max<qreal>(0, right - x));
    drawElided(p, titleFont, Theme::text(), x, centredBaseline(titleFont, r.top(), r.height()),
               titleWidth + 1, title);
    x += titleWidth + restGap;

    // The title has first claim on the room here and the detail gets what remains, unlike in
    // PickRow, where a long title has to share. With 160 between the paddings after the plus and a
    // title of 70, the detail may take 160 - 70 - 20 = 70.
    const QFont detailFont = ui(10.5);
    const QFontMetricsF fm(detailFont);
    const QString detail =
        fm.elidedText(restingDetail(model_.draft()), Qt::ElideRight, std::max<qreal>(0, right - x));
    const qreal w = fm.horizontalAdvance(detail);
    drawElided(p, detailFont, Theme::text3(), right - w, centredBaseline(detailFont, r.top(), r.height()),
               w + 1, detail, Qt::ElideNone);
}

void NewThreadRow::paintPicked(QPainter& p) {
    const QRectF r = pickedRect();
    kit::fill(p, kit::roundedRect(r, pickRadius), Theme::accent());

    const qreal lineTop = r.top() + pickPadY;
    const qreal lineH = pickedLineHeight();
    qreal x = r.left() + pickPadX;

    const QRectF square(x, lineTop + (lineH - pickPlusSquare) / 2, pickPlusSquare, pickPlusSquare);
    kit::fill(p, kit::roundedRect(square, pickPlusRadius), kit::white(0.22));
    Symbols::paint(p, QStringLiteral("plus"), square, 9.5, Qt::white, QFont::Bold);
    x += pickPlusSquare + pickSpacing;

    const QRectF change = changeRect();
    const QFont cf = changeFont();
    p.setFont(cf);
    p.setPen(Qt::white);
    // drawText() with a point takes the baseline, so the font's ascent is added to the top of the
    // rectangle.
    p.drawText(QPointF(change.left(), change.top() + QFontMetricsF(cf).ascent()), QStringLiteral("Change"));

    // "New thread  ·  name" on one line, cut at its end.
    const qreal room = std::max<qreal>(0, change.left() - pickGap - x);
    const QFont first = ui(12, QFont::DemiBold);
    const QFont second = ui(10.5);
    // Both pieces of text use the baseline of the larger font; centring each by itself would set
    // the smaller one at a different level.
    const qreal baseline = centredBaseline(first, lineTop, lineH);
    const QString title = QStringLiteral("New thread");
    const qreal firstWidth = QFontMetricsF(first).horizontalAdvance(title);
    drawElided(p, first, Qt::white, x, baseline, room, title);
    const QString name = model_.draft().project ? model_.draft().project->name : QString();
    // The name follows directly after the title and takes the rest: a room of 150 and a title of
    // 70 leave it 80. If the title alone fills the room, it is cut and the name is left out.
    if (firstWidth < room)
        drawElided(p, second, kit::white(0.8), x + firstWidth, baseline, room - firstWidth, separator + name);

    // Paints the rounded white box that the frameless edit lies on; child widgets are drawn after
    // their parent, so the text ends up on top.
    if (showsTitle())
        kit::fill(p, kit::roundedRect(fieldRect(), fieldRadius), Qt::white);
}

void NewThreadRow::resizeEvent(QResizeEvent*) {
    layoutField();
}

void NewThreadRow::mouseMoveEvent(QMouseEvent* event) {
    const bool over = !picked_ && restingRect().contains(event->position());
    if (over != hovering_) {
        hovering_ = over;
        update();
    }
}

void NewThreadRow::leaveEvent(QEvent*) {
    if (hovering_) {
        hovering_ = false;
        update();
    }
}

void NewThreadRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (!picked_) {
        if (restingRect().contains(event->position()))
            model_.startNew();
        // Leaving here matters: startNew() can switch this row to the picked face through
        // refresh(), and the same click must not go on to be tested against "Change".
        return;
    }
    if (changeRect().contains(event->position())) {
        // The picker opens on an empty search; the draft and the marker stay.
        model_.setQuery(QString());
        model_.setPicking(true);
    }
}
