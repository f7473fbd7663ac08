/*
 * Draws and measures the small widgets the popover's pages are put together from. The display
 * views paint from stored values, and their setters ask for a repaint, plus a new layout where the
 * size can change. The buttons share RowButton, which owns the label row, the hover state and the
 * click connection; its subclasses add fixed heights and paint the body behind the labels.
 * EitherView instead places two child widgets by hand and shows one of them.
 */
#include "popover/PageParts.h"

#include "controls/Paint.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtMath>

// ---- SymbolView ----

SymbolView::SymbolView(const QString& symbol, qreal pointSize, QColor colour, QFont::Weight weight,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(pointSize), colour_(std::move(colour)), weight_(weight) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Only a repaint is needed: the box depends on the point size, so another symbol takes the same
// room.
void SymbolView::setSymbol(const QString& symbol) {
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void SymbolView::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

QSize SymbolView::sizeHint() const {
    // Rounded up so that a fractional box is not cut off at the edge.
    const qreal side = qCeil(Symbols::boxSide(size_));
    return QSize(int(side), int(side));
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Symbols::paint(p, symbol_, QRectF(rect()), size_, colour_, weight_);
}

// ---- LeadText ----

namespace {

// The lead in semibold and the rest in regular weight, as one wrapped paragraph.
std::unique_ptr<QTextDocument> leadDocument(const QString& lead, const QString& rest, qreal size,
                                            qreal spacing, qreal width) {
    // Built afresh for both measuring and painting, so the two wrap the text alike for the same
    // width.
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    doc->setDefaultFont(Theme::font(size));
    QTextCursor cursor(doc.get());
    QTextBlockFormat block;
    block.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    QTextCharFormat bold;
    bold.setFont(Theme::font(size, QFont::DemiBold));
    cursor.insertText(lead, bold);
    QTextCharFormat regular;
    regular.setFont(Theme::font(size));
    cursor.insertText(QStringLiteral(" ") + rest, regular);
    // A negative text width would turn wrapping off in QTextDocument, so a widget without a width
    // yet is treated as 1 wide.
    doc->setTextWidth(std::max<qreal>(1, width));
    return doc;
}

} // namespace

LeadText::LeadText(qreal pointSize, QColor colour, qreal lineSpacing, QWidget* parent)
    : QWidget(parent), size_(pointSize), colour_(std::move(colour)), spacing_(lineSpacing) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// New text can wrap to a different number of lines, so the layout is told as well as the painter.
void LeadText::setText(const QString& lead, const QString& rest) {
    lead_ = lead;
    rest_ = rest;
    updateGeometry();
    update();
}

QSize LeadText::sizeHint() const {
    // A nominal width with the height that fits it; the layout asks heightForWidth() for the real
    // one.
    return QSize(200, heightForWidth(200));
}

int LeadText::heightForWidth(int width) const {
    return qCeil(leadDocument(lead_, rest_, size_, spacing_, width)->size().height());
}

void LeadText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    auto doc = leadDocument(lead_, rest_, size_, spacing_, width());
    // The document is built without a colour. Merging one over the whole selection sets just the
    // foreground and keeps the lead's semibold and the rest's regular font.
    QTextCursor all(doc.get());
    all.select(QTextCursor::Document);
    QTextCharFormat colour;
    colour.setForeground(colour_);
    all.mergeCharFormat(colour);
    doc->drawContents(&p);
}

// ---- MarkView ----

MarkView::MarkView(QImage image, qreal side, qreal overhang, QWidget* parent)
    : QWidget(parent), image_(std::move(image)), side_(side), overhang_(overhang) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The widget holds the overhang too; the layout around it takes the overhang back.
QSize MarkView::sizeHint() const {
    // A side of 26 with an overhang of 2 gives 26 + 2 × 2 = 30.
    const int side = qCeil(side_ + 2 * overhang_);
    return QSize(side, side);
}

void MarkView::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(rect()), image_);
}

// ---- RowButton ----

RowButton::RowButton(std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    // An empty std::function throws when called, so a button without an action is left
    // unconnected.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

void RowButton::add(QWidget* view, int stretch) {
    // Without this the label would receive the press and the button would miss clicks on its own
    // text.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    row_->addWidget(view, stretch, Qt::AlignVCenter);
}

void RowButton::addStretch(qreal minimum) {
    // A box layout leaves out its spacing beside a spacer, so the spacer takes it in.
    const int room = int(minimum) + 2 * std::max(0, row_->spacing());
    row_->addItem(new QSpacerItem(room, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
}

void RowButton::setHovered(bool on) {
    if (on == hover_)
        return;
    hover_ = on;
    // Called after hover_ is set, because FooterButton's override reads hovered().
    hoverChanged();
    update();
}

QSize RowButton::sizeHint() const {
    return row_->sizeHint();
}
QSize RowButton::minimumSizeHint() const {
    return row_->minimumSize();
}

void RowButton::enterEvent(QEnterEvent*) {
    setHovered(true);
}
void RowButton::leaveEvent(QEvent*) {
    setHovered(false);
}

// ---- BigButton ----

BigButton::BigButton(Style style, std::function<void()> action, QWidget* parent)
    : RowButton(std::move(action), parent), style_(style) {
    if (style_.square) {
        // The bottom margin keeps the labels centred on the 40-high body instead of on the 41-high
        // widget.
        row()->setContentsMargins(0, 0, 0, int(shadowRoom));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        row()->setContentsMargins(12, 0, 10, int(shadowRoom));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

QColor BigButton::defaultLabel() {
    return Theme::text2();
}

QRectF BigButton::body() const {
    if (style_.square)
        return QRectF(0, 0, 40, bodyHeight);
    return QRectF(0, 0, width(), bodyHeight);
}

QSize BigButton::sizeHint() const {
    const int h = int(bodyHeight + shadowRoom);
    if (style_.square)
        return QSize(40, h);
    return QSize(row()->sizeHint().width(), h);
}

QSize BigButton::minimumSizeHint() const {
    const int h = int(bodyHeight + shadowRoom);
    return style_.square ? QSize(40, h) : QSize(row()->minimumSize().width(), h);
}

void BigButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = body();
    const QPainterPath shape = kit::roundedRect(r, radius);
    // The body changes colour while pressed; hovering makes no difference here.
    const bool pressed = isDown();
    if (style_.primary) {
        // The shadow goes first so that the fill covers all but its lower edge.
        kit::shadow(p, shape, Theme::withOpacity(Theme::accentPress(), 0.3), 1, 0, 1);
        kit::fill(p, shape, pressed ? Theme::accentPress() : Theme::accent());
    } else {
        kit::shadow(p, shape, Theme::withOpacity(Theme::shadow(), 0.08), 0.75, 0, 1);
        kit::fill(p, shape, pressed ? Theme::hover() : Theme::card());
        kit::strokeInside(p, r, radius, 0.5, kit::black(0.1));
    }
}

// Limits clicks to the rounded body, leaving out the corners and the shadow strip below it.
bool BigButton::hitButton(const QPoint& pos) const {
    return kit::roundedRect(body(), radius).contains(pos);
}

void BigButton::changeEvent(QEvent* event) {
    // A disabled button dims its label views with its body.
    if (event->type() == QEvent::EnabledChange) {
        if (isEnabled()) {
            // The widget owns its effect, so setting null deletes the one made below and restores
            // full strength.
            setGraphicsEffect(nullptr);
        } else {
            auto* dim = new QGraphicsOpacityEffect(this);
            dim->setOpacity(opacity());
            setGraphicsEffect(dim);
        }
    }
    // The base class has to see the event too, for its own handling of the enabled state.
    RowButton::changeEvent(event);
}

// ---- NavRow ----

NavRow::NavRow(bool divider, std::function<void()> action, QWidget* parent)
    : RowButton(std::move(action), parent), divider_(divider) {
    row()->setContentsMargins(10, 0, 10, 0);
    row()->setSpacing(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize NavRow::sizeHint() const {
    // The height is fixed whatever the children ask for; only the width comes from the row.
    return QSize(row()->sizeHint().width(), int(rowHeight));
}

void NavRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (hovered())
        p.fillRect(rect(), Theme::hover());
    // Painted after the hover fill so that the line stays visible over it. The inset of 44 matches
    // 10 of margin, a 24-wide tile and 10 of spacing, which is where the title begins.
    if (divider_)
        p.fillRect(QRectF(dividerInset, 0, width() - dividerInset, 1), Theme::divider());
}

// ---- FooterButton ----

FooterButton::FooterButton(qreal leading, qreal trailing, std::function<void()> action, QWidget* parent)
    : RowButton(std::move(action), parent) {
    row()->setContentsMargins(int(leading), 0, int(trailing), 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FooterButton::sizeHint() const {
    return QSize(row()->sizeHint().width(), int(buttonHeight));
}

void FooterButton::paintEvent(QPaintEvent*) {
    if (!hovered())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    kit::fill(p, kit::roundedRect(QRectF(rect()), radius), Theme::hover());
}

void FooterButton::hoverChanged() {
    // onHover is optional; calling it unset would throw.
    if (onHover)
        onHover(hovered());
}

// ---- EitherView ----

EitherView::EitherView(QWidget* first, QWidget* second, QWidget* parent)
    : QWidget(parent), first_(first), second_(second) {
    // Both views become children here, so this widget deletes them. setParent() hides a widget,
    // and showFirst() below sets each one's visibility explicitly.
    first_->setParent(this);
    second_->setParent(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    showFirst(true);
}

void EitherView::showFirst(bool first) {
    first_->setVisible(first);
    second_->setVisible(!first);
    updateGeometry();
    // Placed directly because no resize event comes when the size stays the same, although the
    // shown view may have changed. Null works since the handler ignores its argument.
    resizeEvent(nullptr);
}

QSize EitherView::sizeHint() const {
    // isVisibleTo() gives the chosen view even before the window is shown, when isVisible() would
    // be false for both.
    return (first_->isVisibleTo(this) ? first_ : second_)->sizeHint();
}

void EitherView::resizeEvent(QResizeEvent*) {
    for (QWidget* w : {first_, second_}) {
        const QSize s = w->sizeHint();
        // Right-aligned and centred vertically: a 60 × 16 view in a 100 × 24 widget lands at x 40,
        // y 4. The hidden view is placed as well.
        w->setGeometry(QRect(QPoint(width() - s.width(), (height() - s.height()) / 2), s));
    }
}
