#include "review/PanelView.h"

#include "app/SmallViews.h"
#include "app/Theme.h"
#include "controls/ControlsSheet.h"
#include "controls/Paint.h"
#include "core/Model.h"
#include "platform/Platform.h"
#include "review/ExpandedPanel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// The status card of the control kit's gallery shows the comment count as the panel does.
[[maybe_unused]] const bool badgeInGallery = [] {
    ControlsSheet::setCountBadgeFactory([](int count, QWidget* parent) { return new CountBadge(count, parent); });
    return true;
}();

} // namespace

QString holdKeyGlyph(HoldKey key) {
    switch (key) {
    case HoldKey::option: return QStringLiteral("\u2325");
    case HoldKey::control: return QStringLiteral("\u2303");
    case HoldKey::command: return QStringLiteral("\u2318");
    case HoldKey::shift: return QStringLiteral("\u21e7");
    }
    return QStringLiteral("\u2325");
}

// ---- PanelText ----

PanelText::PanelText(const QString& text, QFont font, QColor colour, QWidget* parent)
    : QWidget(parent), text_(text), font_(std::move(font)), colour_(std::move(colour)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PanelText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void PanelText::setColour(const QColor& colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

void PanelText::setCompressible(bool on) {
    compressible_ = on;
    setSizePolicy(on ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

QSize PanelText::sizeHint() const {
    const QFontMetricsF fm(font_);
    return QSize(qCeil(fm.horizontalAdvance(text_)), qCeil(fm.height()));
}

QSize PanelText::minimumSizeHint() const {
    return compressible_ ? QSize(0, sizeHint().height()) : sizeHint();
}

void PanelText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(colour_);
    const QFontMetricsF fm(font_);
    const QString shown = fm.horizontalAdvance(text_) <= width() + 0.5
                              ? text_
                              : fm.elidedText(text_, Qt::ElideRight, width());
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// ---- Overhang ----

Overhang::Overhang(QWidget* owner, int overhang, bool below, Paint paint)
    : QWidget(owner->parentWidget()), owner_(owner), overhang_(overhang), below_(below), paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    owner->installEventFilter(this);
    follow();
}

void Overhang::follow() {
    QWidget* owner = owner_;
    if (!owner)
        return;
    QWidget* parent = owner->parentWidget();
    if (!parent) {
        hide();
        return;
    }
    if (parentWidget() != parent)
        setParent(parent);
    setGeometry(owner->geometry().adjusted(-overhang_, -overhang_, overhang_, overhang_));
    if (below_)
        stackUnder(owner);
    else
        raise();
    setVisible(!owner->isHidden());
}

bool Overhang::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Overhang::paintEvent(QPaintEvent*) {
    if (!owner_ || !paint_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_(p, QRectF(overhang_, overhang_, owner_->width(), owner_->height()));
}

// ---- LiveDot ----

LiveDot::LiveDot(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(dotSize, dotSize);
    constexpr int spill = (haloSize - dotSize) / 2;
    halo_ = new Overhang(this, spill, true, [](QPainter& p, const QRectF& dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::withOpacity(Theme::accent(), 0.2));
        const QPointF c = dot.center();
        p.drawEllipse(c, haloSize / 2.0, haloSize / 2.0);
    });
}

LiveDot::~LiveDot() {
    delete halo_.data();
}

void LiveDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::accent());
    p.drawEllipse(QRectF(rect()));
}

// ---- CountBadge ----

CountBadge::CountBadge(int count, QWidget* parent)
    : QWidget(parent), count_(count),
      layer_(new Overhang(this, 6, false,
                          [this](QPainter& p, const QRectF& r) { paint(p, r, count_, scale()); })),
      tween_(layer_.data()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CountBadge::~CountBadge() {
    if (backTimer_ && sys::hasTimers())
        sys::scheduler().cancel(backTimer_);
    tween_.stop();
    delete layer_.data();
}

QFont CountBadge::font() {
    return Theme::font(11, QFont::DemiBold);
}

QSize CountBadge::badgeSize(int count) {
    const QFontMetricsF fm(font());
    return QSize(qCeil(fm.horizontalAdvance(QString::number(count))) + 14, qCeil(fm.height()) + 2);
}

void CountBadge::paint(QPainter& painter, const QRectF& rect, int count, double scale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = rect.center();
    painter.translate(c);
    painter.scale(scale, scale);
    painter.translate(-c);
    kit::fill(painter, kit::capsule(rect), Theme::accentSoft());
    painter.setFont(font());
    painter.setPen(Theme::accent());
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, QString::number(count));
    painter.restore();
}

double CountBadge::scale() const {
    return from_ + (to_ - from_) * tween_.progress();
}

void CountBadge::setCount(int count) {
    if (count == count_)
        return;
    const int old = count_;
    count_ = count;
    updateGeometry();
    repaint();
    if (count <= old || !isVisible() || sys::reduceMotion() || !sys::hasTimers())
        return;
    animateTo(bumpScale, bumpUp);
    if (backTimer_)
        sys::scheduler().cancel(backTimer_);
    QPointer<CountBadge> weak(this);
    backTimer_ = sys::scheduler().after(bumpBackAfter, [weak] {
        if (!weak)
            return; // the badge went away meanwhile
        weak->backTimer_ = 0;
        weak->animateTo(1.0, bumpBack);
    });
}

void CountBadge::sync(QPointer<CountBadge>& badge, QHBoxLayout* row, int index, int count, QWidget* parent) {
    if (count > 0 && !badge) {
        badge = new CountBadge(count, parent);
        row->insertWidget(index, badge, 0, Qt::AlignVCenter);
        if (!parent->isHidden())
            badge->show(); // on screen now, so the next count can bump it
    } else if (count > 0) {
        badge->setCount(count);
    } else if (badge) {
        delete badge.data(); // shown again later, it starts afresh
    }
}

void CountBadge::animateTo(double target, double seconds) {
    from_ = scale();
    to_ = target;
    tween_.start(seconds, Tween::Curve::easeOut);
    repaint();
}

void CountBadge::repaint() {
    update();
    if (layer_)
        layer_->update();
}

void CountBadge::paintEvent(QPaintEvent*) {
    // Inside a parent the layer above draws the badge, so a bump is not clipped.
    if (!isWindow())
        return;
    QPainter p(this);
    paint(p, QRectF(rect()), count_, scale());
}

// ---- Separator ----

Separator::Separator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(5, 18);
}

void Separator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRectF(2, 0, 1, height()), Theme::border());
}

// ---- DragHandle ----

DragHandle::DragHandle(const QMargins& padding, int spacing, QWidget* parent)
    : WindowDragArea(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(padding);
    row_->setSpacing(spacing);
}

// ---- HoldHint ----

HoldHint::HoldHint(Prefs& prefs, const QString& trailing, QFont font, int spacing, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents); // presses reach the drag handle around it
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(new PanelText(QStringLiteral("Hold"), font, Theme::text2(), this), 0, Qt::AlignVCenter);
    cap_ = new KeyCap(holdKeyGlyph(prefs.holdKey()), this);
    row->addWidget(cap_, 0, Qt::AlignVCenter);
    row->addWidget(new PanelText(trailing, font, Theme::text2(), this), 0, Qt::AlignVCenter);
    QPointer<KeyCap> cap(cap_);
    connect(&prefs, &Prefs::holdKeyChanged, this, [cap, &prefs] {
        if (cap)
            cap->setText(holdKeyGlyph(prefs.holdKey()));
    });
}

// ---- Pill ----

Pill::Pill(PanelModel& model, FeedbackStore& store, Prefs& prefs, QWidget* parent)
    : QWidget(parent), model_(model), store_(store), prefs_(prefs) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(spacing);

    title_ = new DragHandle(QMargins(9, 6, 8, 6), 8, this);
    title_->row()->addWidget(new LiveDot(title_), 0, Qt::AlignVCenter);
    title_->row()->addWidget(
        new PanelText(QStringLiteral("Feedback"), Theme::font(12, QFont::DemiBold), Theme::text(), title_), 0,
        Qt::AlignVCenter);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(new Separator(this), 0, Qt::AlignVCenter);

    hint_ = new DragHandle(QMargins(8, 6, 8, 6), 0, this);
    auto* hold = new HoldHint(prefs, QStringLiteral("to select"), Theme::font(12), 5, hint_);
    cap_ = hold->cap();
    hint_->row()->addWidget(hold, 0, Qt::AlignVCenter);
    row->addWidget(hint_, 0, Qt::AlignVCenter);
    row->addWidget(new Separator(this), 0, Qt::AlignVCenter);

    review_ = new StyledButton(PillButtonStyle{false}, QStringLiteral("Review"), this);
    review_->setSymbol(QStringLiteral("list.bullet"));
    send_ = new StyledButton(PillButtonStyle{true}, QStringLiteral("Send\u2026"), this);
    end_ = new StyledButton(PillButtonStyle{false}, QString(), this);
    end_->setSymbol(QStringLiteral("xmark"));
    end_->setLabelFont(Theme::font(10, QFont::DemiBold));
    for (StyledButton* button : {review_, send_, end_})
        row->addWidget(button, 0, Qt::AlignVCenter);

    PanelModel* m = &model_;
    // Send… only opens the review panel; the send itself happens there.
    connect(review_, &QAbstractButton::clicked, this, [m] { m->onToggle(); });
    connect(send_, &QAbstractButton::clicked, this, [m] { m->onToggle(); });
    connect(end_, &QAbstractButton::clicked, this, [m] { m->onEnd(); });

    connect(&store_, &FeedbackStore::commentsChanged, this, [this] { refresh(); });
    for (auto signal : {&Prefs::startModeChanged, &Prefs::tapKeyChanged, &Prefs::startShortcutChanged})
        connect(&prefs_, signal, this, [this] { refresh(); });
    refresh();
}

void Pill::refresh() {
    const int count = int(store_.comments().size());
    CountBadge::sync(badge_, title_->row(), 2, count, title_);
    send_->setEnabled(count > 0);
    send_->setOpacity(count > 0 ? 1.0 : 0.5);
    end_->setToolTip(QStringLiteral("End session (") + prefs_.startHint() + QLatin1Char(')'));
    updateGeometry();
}

QSize Pill::sizeHint() const {
    return layout()->sizeHint();
}

// ---- PanelView ----

PanelView::PanelView(PanelMode mode, PanelModel& model, FeedbackStore& store, ThreadStore& threads, Prefs& prefs,
                     QWidget* parent)
    : QWidget(parent), mode_(mode) {
    Theme::applyAppearance(this);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    QWidget* face = nullptr;
    if (mode == PanelMode::pill)
        face = pill_ = new Pill(model, store, prefs, this);
    else
        face = expanded_ = new ExpandedPanel(model, store, threads, prefs, this);
    stack->addWidget(face, 0, Qt::AlignLeft | Qt::AlignTop);
}

QSize PanelView::sizeHint() const {
    return pill_ ? pill_->sizeHint() : expanded_->sizeHint();
}
