/*
 * Builds the two faces of the floating panel and the small pieces of the collapsed one: the live
 * dot, the separators, the drag groups and the hold hint. PanelView makes one face from its mode
 * and takes its size from that face. The pill reads the comment count from the store and its hint
 * texts from the prefs, and signals from both bring it up to date. Clicks on its buttons change no
 * state here; they go to the model's callbacks, which the owner fills in.
 */
#include "review/PanelView.h"

#include "controls/CapsBadgesButtons.h"
#include "controls/CountBadge.h"
#include "controls/LineText.h"
#include "controls/Paint.h"
#include "core/Model.h"
#include "platform/Platform.h"
#include "review/ExpandedPanel.h"
#include "style/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

// ---- LiveDot ----

LiveDot::LiveDot(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(dotSize, dotSize);
    // The halo reaches (14 - 8) / 2 = 3 past the dot on each side. A widget can't paint outside
    // its own rectangle, so the halo is a separate one and the dot keeps its size of 8 in the row.
    constexpr int spill = (haloSize - dotSize) / 2;
    halo_ = new Overhang(this, spill, true, [](QPainter& p, const QRectF& dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::withOpacity(Theme::accent(), 0.2));
        const QPointF c = dot.center();
        p.drawEllipse(c, haloSize / 2.0, haloSize / 2.0);
    });
}

LiveDot::~LiveDot() {
    // The QPointer is null if the halo was destroyed before the dot, and deleting null does
    // nothing.
    delete halo_.data();
}

void LiveDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::accent());
    p.drawEllipse(QRectF(rect()));
}

// ---- Separator ----

Separator::Separator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(5, 18);
}

void Separator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // 2 clear, 1 for the rule and 2 clear fill the fixed width of 5.
    p.fillRect(QRectF(2, 0, 1, height()), Theme::border());
}

// ---- DragHandle ----

DragHandle::DragHandle(const QMargins& padding, int spacing, QWidget* parent)
    : WindowDragArea(parent), row_(new QHBoxLayout(this)) {
    // The padding becomes margins inside this widget, so it belongs to the area that can be
    // dragged.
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
    row->addWidget(new LineText(QStringLiteral("Hold"), font, Theme::text2(), this), 0, Qt::AlignVCenter);
    cap_ = new KeyCap(glyph(prefs.holdKey()), this);
    row->addWidget(cap_, 0, Qt::AlignVCenter);
    row->addWidget(new LineText(trailing, font, Theme::text2(), this), 0, Qt::AlignVCenter);
    QPointer<KeyCap> cap(cap_);
    // The cap is a child widget and is destroyed before this object's connections are cut, so the
    // QPointer covers a key change in between. prefs is the sender, so the reference is valid
    // whenever the lambda runs.
    connect(&prefs, &Prefs::holdKeyChanged, this, [cap, &prefs] {
        if (cap)
            cap->setText(glyph(prefs.holdKey()));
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
        new LineText(QStringLiteral("Feedback"), Theme::font(12, QFont::DemiBold), Theme::text(), title_), 0,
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

    // The callbacks are looked up in the model at each click, so the owner may set or replace them
    // after the pill is built.
    PanelModel* m = &model_;
    // Send… only opens the review panel; the send itself happens there.
    connect(review_, &QAbstractButton::clicked, this, [m] { m->onToggle(); });
    connect(send_, &QAbstractButton::clicked, this, [m] { m->onToggle(); });
    connect(end_, &QAbstractButton::clicked, this, [m] { m->onEnd(); });

    connect(&store_, &FeedbackStore::commentsChanged, this, [this] { refresh(); });
    // These three settings can change the start hint, which the end button's tooltip quotes.
    for (auto signal : {&Prefs::startModeChanged, &Prefs::tapKeyChanged, &Prefs::startShortcutChanged})
        connect(&prefs_, signal, this, [this] { refresh(); });
    refresh();
}

// Brings everything that depends on the comment count or the start hint up to date. It runs once
// at the end of the constructor, because it needs the title row and the buttons to exist.
void Pill::refresh() {
    const int count = int(store_.comments().size());
    // Position 2 follows the dot (0) and "Feedback" (1) in the title row; adding a widget before
    // them means changing this number.
    CountBadge::sync(badge_, title_->row(), 2, count, title_);
    send_->setEnabled(count > 0);
    send_->setOpacity(count > 0 ? 1.0 : 0.5);
    end_->setToolTip(QStringLiteral("End session (") + prefs_.startHint() + QLatin1Char(')'));
    // A badge that comes, goes or gets wider changes the natural width, so the surrounding layout
    // has to ask for the size hint again.
    updateGeometry();
}

QSize Pill::sizeHint() const {
    return layout()->sizeHint();
}

// ---- PanelView ----

PanelView::PanelView(PanelMode mode, PanelModel& model, FeedbackStore& store, ThreadStore& threads,
                     Prefs& prefs, QWidget* parent)
    : QWidget(parent), mode_(mode) {
    Theme::applyAppearance(this);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    QWidget* face = nullptr;
    // Exactly one of pill_ and expanded_ is set here and the other stays null; sizeHint() relies
    // on that. The thread store is needed by the review face alone.
    if (mode == PanelMode::pill)
        face = pill_ = new Pill(model, store, prefs, this);
    else
        face = expanded_ = new ExpandedPanel(model, store, threads, prefs, this);
    // The alignment keeps the face at its natural size in the top left corner instead of
    // stretching it over a larger view.
    stack->addWidget(face, 0, Qt::AlignLeft | Qt::AlignTop);
}

QSize PanelView::sizeHint() const {
    return pill_ ? pill_->sizeHint() : expanded_->sizeHint();
}
