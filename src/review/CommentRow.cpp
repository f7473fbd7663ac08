/*
 * Shows one comment of the list as a row and keeps it in step with the store in both directions.
 * Typing runs from the field's textChanged to store.update(), and the store's commentsChanged
 * comes back through refresh(), which hands text, picture and meta line to the child widgets. Both
 * ends compare before they act, so the loop ends by itself. The row keeps only the comment's id
 * and looks it up each time, so a removed comment is simply not found. Hovering and focus alter
 * the painting and the trash button, while a change of the field's height travels through
 * heightChanged to the row's layout.
 */
#include "review/CommentRow.h"
#include "platform/KeyNames.h"

#include "controls/CapsBadgesButtons.h"
#include "controls/Paint.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "style/Theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Ends the part of an element's description that meta() keeps; only its first occurrence counts.
const QString kElementSeparator = QStringLiteral(" › in ");
const QString kMetaSeparator = QStringLiteral(" · ");

// Null when no comment has the id. Callers use the result at once and search again next time
// rather than hold a pointer into a list that changes.
const FeedbackComment* findComment(const FeedbackStore& store, const QUuid& id) {
    for (const auto& c : store.comments())
        if (c.id == id)
            return &c;
    return nullptr;
}

} // namespace

namespace review {

// ---- Thumbnail ----

CommentThumbnail::CommentThumbnail(std::function<void()> onClick, QWidget* parent)
    : QWidget(parent), onClick_(std::move(onClick)) {
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
}

// Copies of a QImage share one cache key, so an unchanged picture is recognised without comparing
// pixels. refresh() hands the picture over on every change in the store, and most keystrokes need
// no repaint here.
void CommentThumbnail::setImage(const std::optional<SizedImage>& image) {
    QImage next = image ? image->image : QImage();
    if (next.cacheKey() == image_.cacheKey() && next.isNull() == image_.isNull())
        return;
    image_ = next;
    update();
}

// An empty size on either side gives an empty rectangle, which also keeps the divisions below away
// from zero.
QRectF CommentThumbnail::cropFor(const QSizeF& size, const QSizeF& frame) {
    if (size.isEmpty() || frame.isEmpty())
        return {};
    // The larger ratio makes the picture cover the frame, and what sticks out is cut equally on
    // both sides. A 128 x 128 picture in a 64 x 44 frame has ratios 0.5 and 0.34, so the scale is
    // 0.5, the part shown is 128 x 88 and it starts at (0, 20).
    const qreal scale = std::max(frame.width() / size.width(), frame.height() / size.height());
    const QSizeF shown(frame.width() / scale, frame.height() / scale);
    return QRectF(QPointF((size.width() - shown.width()) / 2, (size.height() - shown.height()) / 2), shown);
}

void CommentThumbnail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, kWidth, kHeight);
    QPainterPath shape;
    shape.addRoundedRect(frame, kRadius, kRadius);
    p.save();
    // The clip rounds the picture's corners. It is undone by restore() before the border is drawn,
    // which would otherwise be clipped along its own edge.
    p.setClipPath(shape);
    if (image_.isNull())
        p.fillRect(frame, Theme::field());
    else
        p.drawImage(frame, image_, cropFor(QSizeF(image_.size()), frame.size()));
    p.restore();
    // The hairline sits inside the same rounded shape.
    const qreal line = 0.5;
    QPainterPath border;
    // A stroke is centred on its path, so the path moves in by half the line, 0.25, and the radius
    // shrinks by as much to stay parallel to the frame.
    border.addRoundedRect(frame.adjusted(line / 2, line / 2, -line / 2, -line / 2), kRadius - line / 2,
                          kRadius - line / 2);
    p.setPen(QPen(Theme::withOpacity(Qt::black, 0.10), line));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
}

void CommentThumbnail::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from passing on to the row. A press with another button clears
    // the flag, so the release that follows does nothing.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void CommentThumbnail::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the left button both pressed and let go on the picture; dragging off before
    // the release cancels it.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // The flag is cleared before the callback, which runs last, so no state is left to settle
    // after it.
    pressed_ = false;
    event->accept();
    if (click && onClick_)
        onClick_();
}

// ---- Growing text field ----

GrowingTextField::GrowingTextField(const QString& placeholder, QWidget* parent, int maxLines)
    : QPlainTextEdit(parent), maxLines_(maxLines) {
    setFrameShape(QFrame::NoFrame);
    setFont(Theme::font(CommentRow::kTextSize));
    setPlaceholderText(placeholder);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Beyond the last allowed line the text scrolls without a bar, which would take width and
    // change the wrapping.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setViewportMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    // measure() adds up line heights alone, so a margin in the document would make the field too
    // short for its text.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, Theme::text());
    pal.setColor(QPalette::PlaceholderText, Theme::text3());
    setPalette(pal);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, &GrowingTextField::fit);
    // height_ starts at 0 and a measured height is at least one line, so this call sets the first
    // fixed height.
    fit();
}

// Text just typed comes back from the store through here unchanged. Setting it again would also
// throw away the undo history.
void GrowingTextField::takeText(const QString& text) {
    if (toPlainText() != text)
        setPlainText(text);
}

// Lays each block out afresh, because the document layout of a plain text edit gives its height in
// lines, not pixels. The height stops growing after `lines` lines while the count goes on: seven
// lines measured with 5 give the height of five and a total of 7.
std::pair<qreal, int> GrowingTextField::measure(int lines) const {
    // The viewport can have no width before the first layout, and a line needs some width to wrap
    // in.
    const qreal width = std::max(1, viewport()->width());
    const QFont f = font();
    qreal height = 0;
    int total = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), f);
        QTextOption option = document()->defaultTextOption();
        // The same mode QPlainTextEdit wraps with by default, so lines break here where they break
        // on screen.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int inBlock = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Leading counts towards the height, as it does in the lineSpacing() used for blocks
            // without lines.
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            if (total < lines)
                height += line.height();
            ++total;
            ++inBlock;
        }
        layout.endLayout();
        if (inBlock == 0) { // an empty block is still a line
            if (total < lines)
                height += QFontMetricsF(f).lineSpacing();
            ++total;
        }
    }
    if (total == 0) {
        height = QFontMetricsF(f).lineSpacing();
        total = 1;
    }
    return {height, total};
}

// Asking for the height of no lines leaves just the full count.
int GrowingTextField::lineCount() const {
    return measure(0).second;
}

// Fractions round up and one pixel is added, so the last line is not cut: two lines of 14.6 make
// 29.2, then 30, then 31.
void GrowingTextField::fit() {
    const int h = int(std::ceil(measure(maxLines_).first)) + 1;
    if (h == height_)
        return;
    // Stored before setFixedHeight(), which can lead to resizeEvent() and back into fit(); that
    // inner call then finds the height unchanged and stops.
    height_ = h;
    setFixedHeight(h);
    updateGeometry();
    Q_EMIT heightChanged();
}

// A new width wraps the text differently, so the height must be worked out again.
void GrowingTextField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fit();
}

QSize GrowingTextField::sizeHint() const {
    return {160, height_};
}

// ---- Meta line ----

MiddleElidedLabel::MiddleElidedLabel(const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
    setFont(font);
    // The text's length has no say in the width: a long address is elided instead of widening the
    // row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MiddleElidedLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setToolTip({});
    update();
}

// Worked out from the current width on each call, so a resize leaves no old cut behind.
QString MiddleElidedLabel::shownText() const {
    return QFontMetricsF(font()).elidedText(text_, Qt::ElideMiddle, width());
}

QSize MiddleElidedLabel::sizeHint() const {
    const QFontMetricsF fm(font());
    return {int(std::ceil(fm.horizontalAdvance(text_))), int(std::ceil(fm.height()))};
}

// Lets the label shrink to no width while it holds its line's height.
QSize MiddleElidedLabel::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(colour_);
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// ---- Symbol button ----

SymbolButton::SymbolButton(const QString& symbol, qreal pointSize, const QColor& colour, QWidget* parent)
    : KitButton(QString(), Qt::NoFocus, parent), pointSize_(pointSize), colour_(colour) {
    setSymbol(symbol);
}

// A repaint is enough, since the size stays the same and both lookFor() and hitButton() read the
// flag when asked.
void SymbolButton::setSeen(bool seen) {
    if (seen == seen_)
        return;
    seen_ = seen;
    update();
}

ButtonLook SymbolButton::lookFor(State state) const {
    ButtonLook l;
    l.label = colour_;
    l.fill = Qt::transparent;
    l.padding = QMarginsF(3, 3, 3, 3); // a little room around the glyph so the pointer finds it
    l.shape = ButtonLook::Shape::RoundedRect;
    l.shrinks = false;
    l.symbolSize = pointSize_;
    l.symbolWeight = QFont::Normal;
    // Unseen, it keeps its room and draws nothing.
    l.opacity = !seen_ ? 0 : state.pressed ? 0.6 : 1;
    return l;
}

} // namespace review

// ---- Comment row ----

CommentRow::CommentRow(FeedbackStore& store, const QUuid& id, int number, std::function<void()> onEdit,
                       std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), store_(store), id_(id), number_(number), onEdit_(std::move(onEdit)),
      onDelete_(std::move(onDelete)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(kSpacing);
    row->setAlignment(Qt::AlignTop);

    thumbnail_ = new review::CommentThumbnail([this] {
        if (onEdit_)
            onEdit_();
    });
    badge_ = new NumberBadge(number, kBadgeSize);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kColumnSpacing);
    field_ = new review::GrowingTextField(QStringLiteral("Comment"));
    // Focus changes reach the field, but its outline is painted by the row, which therefore has to
    // watch for them.
    field_->installEventFilter(this);
    meta_ = new review::MiddleElidedLabel(Theme::font(kMetaSize), Theme::text3());
    column->addWidget(field_);
    column->addWidget(meta_);
    column->addStretch(1); // a short text stays at the top beside the taller picture
    // The panel is fitted to the row's size at once, so a field that grew must not leave a
    // stale measure in the column.
    connect(field_, &review::GrowingTextField::heightChanged, this, [this, column] {
        column->invalidate();
        updateGeometry();
    });

    trash_ = new review::SymbolButton(QStringLiteral("trash"), kMetaSize, Theme::text3());
    trash_->setToolTip(QStringLiteral("Delete comment"));
    trash_->setSeen(false);
    connect(trash_, &QAbstractButton::clicked, this, [this] {
        if (onDelete_)
            onDelete_();
    });

    row->addWidget(thumbnail_, 0, Qt::AlignTop);
    row->addWidget(badge_, 0, Qt::AlignTop);
    row->addLayout(column, 1);
    row->addWidget(trash_, 0, Qt::AlignTop);

    // Fills the row before textChanged is connected, so the first text does not count as typing.
    refresh();
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        // Text that refresh() put into the field equals the store's and is not written back; a
        // comment already removed is not written either.
        const FeedbackComment* c = findComment(store_, id_);
        const QString text = field_->toPlainText();
        if (c && c->text != text)
            store_.update(id_, text);
    });
    connect(&store_, &FeedbackStore::commentsChanged, this, &CommentRow::refresh);
}

// The number comes from outside the store, so refresh() leaves it alone.
void CommentRow::setNumber(int number) {
    if (number == number_)
        return;
    number_ = number;
    badge_->setNumber(number);
}

void CommentRow::refresh() {
    const FeedbackComment* c = findComment(store_, id_);
    if (!c)
        return; // removed: the list drops this row
    field_->takeText(c->text);
    thumbnail_->setImage(c->thumbnail);
    meta_->setText(meta(*c));
    // The row is narrow: the whole reason a picture is missing is a hover away.
    meta_->setToolTip(c->shotError ? meta(*c) : QString());
}

// An address goes before the app's name, and an absent part leaves no separator. "Save › in
// Toolbar" is cut at 4, and with the app name "Editor" the line reads "Save · Editor". An element
// without the separator is kept whole.
QString CommentRow::meta(const FeedbackComment& comment) {
    // A picture that could not be saved matters more than where the comment was made.
    if (comment.shotError)
        return shotErrorText(*comment.shotError);
    QStringList parts;
    if (comment.element) {
        const qsizetype cut = comment.element->indexOf(kElementSeparator);
        parts << (cut < 0 ? *comment.element : comment.element->left(cut));
    }
    if (comment.url)
        parts << *comment.url;
    else if (comment.appName)
        parts << *comment.appName;
    return parts.join(kMetaSeparator);
}

void CommentRow::setHovering(bool on) {
    if (on == hovering_)
        return;
    hovering_ = on;
    trash_->setSeen(on);
    update();
}

// Focus wins over hovering when both hold.
std::optional<QColor> CommentRow::fieldOutline(bool hovering, bool focused) {
    if (focused)
        return Theme::withOpacity(Theme::accent(), 0.7);
    if (hovering)
        return Theme::border();
    return std::nullopt;
}

std::optional<QColor> CommentRow::fieldOutlineNow() const {
    return fieldOutline(hovering_, field_->hasFocus());
}

// Only watches: the event goes on to the field as usual.
bool CommentRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

// A parent paints before its children, so all this lies behind the field, whose transparent
// background lets it through. The hover fill comes first, then the white ground, then the outline
// on top.
void CommentRow::paintEvent(QPaintEvent*) {
    const std::optional<QColor> outline = fieldOutlineNow();
    if (!hovering_ && !outline)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (hovering_) {
        p.setBrush(Theme::hover());
        p.drawRoundedRect(QRectF(rect()), kHoverRadius, kHoverRadius);
    }
    if (outline) {
        // Around the text, inside the row's padding and the spacing beside the thumbnail.
        const QRectF around = QRectF(field_->geometry()).adjusted(-4, -3, 4, 3);
        if (field_->hasFocus())
            kit::fill(p, kit::roundedRect(around, 6), Qt::white);
        kit::strokeInside(p, around, 6, field_->hasFocus() ? 1.5 : 1, *outline);
    }
}

void CommentRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void CommentRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

// A row hidden under the pointer must not come back highlighted, with its trash button showing,
// once the pointer is elsewhere.
void CommentRow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    setHovering(false);
}
