// The comment card: its model, its view, its text field and the controller that opens,
// places and closes it.
#include "session/CommentCard.h"
#include "controls/CapsBadgesButtons.h"
#include "controls/FieldBox.h"
#include "controls/Paint.h"
#include "platform/KeyCodes.h"
#include "platform/KeyNames.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "session/Coords.h"
#include "session/ScreenLookup.h"
#include "style/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

// ---- CardModel ----

CardModel::CardModel(int number, QStringList crumb, QString place, bool editing, QObject* parent)
    : QObject(parent), number_(number), crumb_(std::move(crumb)), place_(std::move(place)),
      editing_(editing) {}

// The equality check ends the loop between model and field: the field reports a change, the model
// signals it, and updateText() then finds nothing to do. text_ is stored before the signal, so a
// slot that calls text() reads the new value.
void CardModel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    Q_EMIT textChanged(text_);
}

// Hands the text over as it stands, empty or not, and does not close the card itself.
void CardModel::save() {
    if (onSave)
        onSave(text_);
}

// Deleting an edited comment is saving it empty; the session removes it then.
void CardModel::remove() {
    // Empties the field as well, through textChanged, so what is shown agrees with what is saved.
    setText(QString());
    if (onSave)
        onSave(QString());
}

void CardModel::cancel() {
    if (onCancel)
        onCancel();
}

// ---- CommentTextView ----

CommentTextView::CommentTextView(QString text, QString placeholder, std::function<void()> onSubmit,
                                 std::function<void()> onCancel, QWidget* parent)
    : QPlainTextEdit(parent), onSubmit_(std::move(onSubmit)), onCancel_(std::move(onCancel)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(Theme::font(13));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    // The caret is drawn in the text colour, so the caret takes the accent and the
    // characters carry the text colour in their format.
    pal.setColor(QPalette::Text, Theme::accentNS());
    setPalette(pal);
    setUndoRedoEnabled(true);
    setTabChangesFocus(false);
    // Set before textChanged is connected further down, so the opening text is not reported back
    // as an edit. For the same reason the hint's first visibility is set by hand.
    setPlainText(text);
    // The text starts 5 points in and 2 down, where the placeholder sits.
    document()->setDocumentMargin(0);
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setLeftMargin(5);
    frame.setRightMargin(5);
    frame.setTopMargin(2);
    frame.setBottomMargin(2);
    document()->rootFrame()->setFrameFormat(frame);
    QTextCharFormat chars;
    chars.setForeground(Theme::textNS());
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(chars);
    setCurrentCharFormat(chars);

    hint_ = new QLabel(placeholder, viewport());
    hint_->setFont(Theme::font(13));
    Theme::setTextColour(hint_, Theme::text3());
    hint_->setGeometry(5, 2, 260, 18);
    // The hint lies over the field, so clicks have to pass through it to place the caret.
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint_->setHidden(!text.isEmpty());

    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        const QString now = toPlainText();
        hint_->setHidden(!now.isEmpty());
        if (onTextChanged)
            onTextChanged(now);
    });
    // Typed and pasted text keeps the text colour, also after the field was emptied.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this, chars] {
        if (currentCharFormat().foreground() != chars.foreground())
            setCurrentCharFormat(chars);
    });

    // Typing goes to the card at once.
    QPointer<CommentTextView> self(this);
    // The field is built before its panel is shown, so the focus request is posted rather than
    // made here. The field may be deleted before the request runs, hence the guarded pointer.
    sys::scheduler().post([self] {
        if (self && self->window())
            self->setFocus(Qt::OtherFocusReason);
    });
}

void CommentTextView::updateText(const QString& text) {
    // setPlainText() moves the caret to the start and drops the undo history, so the echo of the
    // user's own typing must not reach it.
    if (toPlainText() != text)
        setPlainText(text);
}

void CommentTextView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift is the only modifier looked at, so Ctrl+Return submits too. The newline is
        // inserted by hand because the widget's own Shift+Return puts in a line separator instead
        // of starting a new block.
        if (event->modifiers() & Qt::ShiftModifier)
            insertPlainText(QStringLiteral("\n"));
        else if (onSubmit_)
            onSubmit_();
        // A handler that calls CardController::close() does not destroy the field during this
        // event, since the panel goes by deleteLater(). Accepting the key keeps it from the parent
        // widgets.
        event->accept();
        return;
    case Qt::Key_Escape:
        if (onCancel_)
            onCancel_();
        event->accept();
        return;
    default:
        QPlainTextEdit::keyPressEvent(event);
    }
}

// ---- Labels made of runs ----

QList<TextRun> breadcrumbRuns(const QStringList& crumb) {
    const QFont strong = Theme::font(11, QFont::DemiBold);
    if (crumb.isEmpty())
        return {TextRun{QStringLiteral("Your comment"), strong, Theme::accent()}};
    // A crumb of "button", "form", "page" gives two runs: "button" in the accent colour, then "  ›
    // form  ›  page" in the lighter style. A single element gives one run.
    QList<TextRun> runs{TextRun{crumb.first(), strong, Theme::accent()}};
    QString rest;
    for (int i = 1; i < crumb.size(); ++i)
        rest += QStringLiteral("  ›  ") + crumb[i];
    if (!rest.isEmpty())
        runs.append(TextRun{rest, Theme::font(11), Theme::text3()});
    return runs;
}

namespace {

// One line of runs, cut at the tail with "…" when it does not fit.
class RunsLabel : public QWidget {
public:
    RunsLabel(QList<TextRun> runs, QWidget* parent) : QWidget(parent), runs_(std::move(runs)) {
        // The width hint is ignored, so a long text is cut to the space in its row instead of
        // asking for a wider card.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        int w = 0, h = 0;
        for (const auto& run : runs_) {
            w += qCeil(kit::advance(run.font, run.text));
            h = std::max(h, qCeil(QFontMetricsF(run.font).height()));
        }
        return QSize(w, h);
    }
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        double x = 0;
        double ascent = 0;
        for (const auto& run : runs_)
            ascent = std::max(ascent, QFontMetricsF(run.font).ascent());
        // The runs share one baseline, set by the tallest ascent, and spare height is split above
        // and below: a height of 20, a hint of 14 and an ascent of 11 give 3 + 11 = 14.
        const double baseline = (height() - sizeHint().height()) / 2.0 + ascent;
        for (const auto& run : runs_) {
            QString text = run.text;
            // What the earlier runs have left. At a width of 200 a first run of 80 leaves 120, so
            // a second of 150 is cut to fit 120 and the loop ends, dropping the runs after it.
            const double room = width() - x;
            bool cut = false;
            if (kit::advance(run.font, text) > room) {
                text = kit::elided(run.font, text, room);
                cut = true;
            }
            p.setFont(run.font);
            p.setPen(run.color);
            kit::drawText(p, QPointF(x, baseline), text);
            x += kit::advance(run.font, text);
            if (cut)
                break;
        }
    }

private:
    QList<TextRun> runs_;
};

QLabel* hintWord(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::font(10.5));
    Theme::setTextColour(label, Theme::text3());
    return label;
}

} // namespace

// ---- CommentCardView ----

CommentCardView::CommentCardView(CardModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    // The layout must not force a minimum size on the card, whose geometry is set from the panel's
    // shell in open().
    column->setSizeConstraint(QLayout::SetNoConstraint);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new NumberBadge(model->number(), 18, this), 0, Qt::AlignVCenter);
    auto* crumb = new RunsLabel(breadcrumbRuns(model->crumb()), this);
    header->addWidget(crumb, 1, Qt::AlignVCenter);
    column->addLayout(header);

    if (!model->place().isEmpty()) {
        auto* place = new RunsLabel({TextRun{model->place(), Theme::font(10.5), Theme::text3()}}, this);
        placeLine_ = place;
        column->addSpacing(1);
        auto* row = new QHBoxLayout;
        // The badge's 18 and the header's spacing of 6 make 24, so this line starts under the
        // breadcrumb.
        row->setContentsMargins(24, 0, 0, 0);
        row->addWidget(place);
        column->addLayout(row);
    }

    column->addSpacing(9);
    auto* box = new FieldBox(Theme::withOpacity(Theme::accent(), 0.55), this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(6, 5, 6, 5);
    // The model can go before the view, so the callbacks hold it weakly and then do nothing.
    QPointer<CardModel> weak(model);
    textView_ = new CommentTextView(
        model->text(), QStringLiteral("What should change?"),
        [weak] {
            if (weak)
                weak->save();
        },
        [weak] {
            if (weak)
                weak->cancel();
        },
        box);
    // Fixed, so the card keeps its size and place while the user types; longer text scrolls.
    textView_->setFixedHeight(64);
    textView_->onTextChanged = [weak](const QString& text) {
        if (weak)
            weak->setText(text);
    };
    connect(model, &CardModel::textChanged, textView_, &CommentTextView::updateText);
    boxLayout->addWidget(textView_);
    column->addWidget(box);
    column->addSpacing(8);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(4);
    footer->addWidget(new KeyCap(QStringLiteral("↩"), this), 0, Qt::AlignVCenter);
    footer->addWidget(hintWord(QStringLiteral("save"), this), 0, Qt::AlignVCenter);
    footer->addSpacing(3);
    footer->addWidget(new KeyCap(QStringLiteral("⇧↩"), this), 0, Qt::AlignVCenter);
    footer->addWidget(hintWord(QStringLiteral("line"), this), 0, Qt::AlignVCenter);
    footer->addSpacing(3);
    footer->addWidget(new KeyCap(keynames::special(keycodes::escape).value_or(QString()), this), 0,
                      Qt::AlignVCenter);
    footer->addWidget(hintWord(QStringLiteral("cancel"), this), 0, Qt::AlignVCenter);
    footer->addSpacing(6);
    footer->addStretch(1);
    // A card that is not editing has no Delete, and deleteButton() is then null.
    if (model->editing()) {
        auto* remove = new StyledButton(SoftButtonStyle{false}, QStringLiteral("Delete"), this);
        deleteButton_ = remove;
        connect(remove, &QAbstractButton::clicked, this, [weak] {
            if (weak)
                weak->remove();
        });
        footer->addWidget(remove, 0, Qt::AlignVCenter);
    }
    auto* save = new StyledButton(SoftButtonStyle{true}, QStringLiteral("Save"), this);
    saveButton_ = save;
    connect(save, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->save();
    });
    footer->addWidget(save, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    setFixedWidth(cardWidth);
}

QSize CommentCardView::sizeHint() const {
    QLayout* column = layout();
    // open() asks for this before the card has its geometry, so the height is worked out for the
    // constant width, not for width().
    const int h = column->hasHeightForWidth() ? column->totalHeightForWidth(cardWidth)
                                              : column->totalSizeHint().height();
    return QSize(cardWidth, h);
}

// ---- CardController ----

CardController::~CardController() {
    // Takes an open card down at once, without the closing motion. A card already on its way out
    // is no longer in panel_ and is left to its own completion.
    delete panel_.data();
}

CardController::Placement CardController::placeIn(QSizeF size, const QRectF& rect, const QRectF& area) {
    const double w = size.width(), h = size.height();
    struct Candidate {
        QPointF origin;
        bool above;
    };
    // Tried in this order, with y growing downwards. Take a 340 by 200 card, an area from (10, 10)
    // to (1430, 890) and a rectangle from (1200, 100) to (1300, 120): right would end at 1314 +
    // 340 = 1654, below and above at 1540, all past 1430, so left is chosen and starts at 1200 -
    // 14 - 340 = 846.
    const Candidate candidates[] = {
        {{rect.right() + gap, rect.top()}, false},    // right, top edges aligned
        {{rect.left(), rect.bottom() + gap}, false},  // below, left edges aligned
        {{rect.left(), rect.top() - gap - h}, true},  // above
        {{rect.left() - gap - w, rect.top()}, false}, // left, top edges aligned
    };
    auto inside = [&](QPointF o) {
        return o.x() >= area.left() && o.y() >= area.top() && o.x() + w <= area.right() &&
               o.y() + h <= area.bottom();
    };
    // When nothing fits, the right-hand place is used and then pushed back into the area, where
    // the card may cover the rectangle.
    const Candidate* chosen = &candidates[0];
    for (const auto& c : candidates)
        if (inside(c.origin)) {
            chosen = &c;
            break;
        }
    // When the card is larger than the area, the right and bottom limits win.
    const double x = std::min(area.right() - w, std::max(area.left(), chosen->origin.x()));
    const double y = std::min(area.bottom() - h, std::max(area.top(), chosen->origin.y()));
    // A card above the rectangle grows from its bottom edge, the edge nearest the rectangle; the
    // others grow from the top. The frame is still in top-left coordinates here, and place()
    // converts it.
    return Placement{QRectF(x, y, w, h), !chosen->above};
}

CardController::Placement CardController::place(QSizeF size, const QRectF& near) {
    // The centre decides, so a rectangle lying across two screens gets its card on the one that
    // holds its middle.
    const auto screen = ScreenLookup::containing(near.center());
    if (!screen) {
        // No screen at all: beside the rectangle on the right, unclamped.
        const QRectF right(near.right() + gap, near.top(), size.width(), size.height());
        return Placement{Coords::appKit(right), true};
    }
    const QRectF area = screen->visibleFrame.adjusted(margin, margin, -margin, -margin);
    Placement placed = placeIn(size, near, area);
    placed.frame = Coords::appKit(placed.frame);
    return placed;
}

void CardController::open(CardModel* model, const QRectF& near) {
    // Comes first because it still needs the old anchor_ and panel_, both replaced below. The old
    // card may still be moving out while the new one comes in, each in its own panel. The model
    // must not be null, as it is used without a check.
    close();
    model_ = model;
    auto* panel = new FloatingPanel(level);
    Theme::applyAppearance(panel);
    if (!model->parent())
        model->setParent(panel); // the model lives as long as the card showing it
    auto* view = new CommentCardView(model, panel->shell());
    const QSize fitting = view->sizeHint();
    view->setGeometry(panel->shell()->rect());
    view->show();
    const Placement placed = place(QSizeF(fitting), near);
    // Kept for close(), which hides the card with the same anchor.
    anchor_ = placed.top ? Motion::Anchor::top : Motion::Anchor::bottom;
    PanelMotion::show(panel, placed.frame, anchor_, openDuration, radius);
    panel_ = panel;
    view_ = view;
    panel->focus();
}

void CardController::close() {
    if (FloatingPanel* panel = panel_) {
        // The panel stays on screen while it moves out, so it gives up the keyboard here and the
        // mouse just below; otherwise a late key or click could still act on the card.
        if (QWidget* focused = panel->focusWidget())
            focused->clearFocus();
        panel->shell()->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The attribute above works only among Qt's own widgets; this flag lets clicks through to
        // the windows beneath.
        if (QWindow* handle = panel->windowHandle())
            handle->setFlag(Qt::WindowTransparentForInput, true);
        QPointer<FloatingPanel> guard(panel);
        // The card's window is made anew for every opening; it goes once it is out.
        PanelMotion::hide(panel, anchor_, closeDuration, [guard] {
            if (guard)
                guard->deleteLater();
        });
    }
    // Cleared at once and not when the motion ends, so panel(), model() and view() are null as
    // soon as closing begins. A second call then finds no panel and does nothing more.
    panel_ = nullptr;
    model_ = nullptr;
    view_ = nullptr;
}
