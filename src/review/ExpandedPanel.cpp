/*
 * Builds the panel's widgets once, in the constructor, and afterwards brings them into line with
 * the model, stores and preferences as those signal changes. Static functions work out the
 * destination, the Send title and whether sending is possible; refresh() puts their answers into
 * the widgets, and trySend() asks again before it acts. Comment rows come and go: syncRows()
 * matches them to the store by id, then fitList() sets the list's height from their layout. The
 * parts must exist before signals are connected and before the closing syncRows() and refresh(),
 * since all of these use the member pointers without checking them.
 */
#include "review/ExpandedPanel.h"
#include "platform/KeyNames.h"

#include "controls/CapsBadgesButtons.h"
#include "controls/FieldBox.h"
#include "controls/LineText.h"
#include "controls/Paint.h"
#include "controls/Spinner.h"
#include "core/Model.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "delivery/ThreadStore.h"
#include "review/CommentRow.h"
#include "review/ThreadPicker.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

namespace {

// ---- Small parts of the panel ----

// A full-width 1-point line in the divider colour.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

protected:
    // The temporary painter is destroyed at the end of the statement, so painting has ended before
    // the handler returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::divider()); }
};

// The footer: its divider lies over the top edge.
class Footer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        // Painted inside the footer rather than laid out, so it takes no height of its own; the
        // 10-point top margin set in makeFooter() keeps the contents clear of it.
        QPainter(this).fillRect(QRectF(0, 0, width(), 1), Theme::divider());
    }
};

// The status of the last send or copy: wrapped at the footer's width, at most three lines.
class StatusText : public QWidget {
public:
    static constexpr int maxLines = 3;
    // The width is fixed here because both the height and the elision depend on it before any
    // layout has happened. Painting wraps at the widget's actual width, so the caller must pass
    // the width the layout will give.
    StatusText(qreal width, QWidget* parent) : QWidget(parent), width_(width) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // refresh() calls this on changes that have nothing to do with the status, so equal input
    // returns before a relayout is asked for. A new text may wrap to a different number of lines,
    // hence updateGeometry() as well as update().
    void set(const QString& text, const QColor& colour) {
        if (text == text_ && colour == colour_)
            return;
        text_ = text;
        colour_ = colour;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFont f = font11();
        // Rounded up so that a fractional height does not cut the last line: 40.2 becomes 41.
        return QSize(int(width_), qCeil(kit::wrappedHeight(f, shown(), width_, 0)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setClipRect(rect());
        // The tall rectangle keeps the widget's current height from limiting the wrapping. The
        // line limit comes from shown(), and the clip keeps the drawing inside the widget.
        kit::drawWrapped(p, QRectF(0, 0, width(), 10000), font11(), colour_, shown(), 0);
    }

public:
    // The text as drawn: a longer one ends its third line with "…".
    QString shown() const { return kit::elideToLines(font11(), text_, width_, maxLines); }

private:
    static QFont font11() { return Theme::font(11); }
    qreal width_;
    QString text_;
    QColor colour_;
};

// The Send button's label: a spinner while sending, the title, and the "Ctrl ↩" hint.
struct SendLabel {
    // Where the label starts inside a button of `size`, centred as the button centres it.
    static QPointF origin(const QSizeF& button, const QSizeF& label, const ButtonLook& look) {
        // A label wider than the space inside the padding starts at the left padding instead of
        // moving further left. For a button 120 wide with 12 of padding on both sides and a label
        // of 80, the inside is 96 and the label starts at 12 + 8 = 20. The y returned is the
        // vertical centre, not the top.
        const QRectF inner = QRectF(QPointF(0, 0), button).marginsRemoved(look.padding);
        return QPointF(inner.left() + std::max<qreal>(0, (inner.width() - label.width()) / 2),
                       inner.center().y());
    }
    static QFont hintFont() { return Theme::font(10, QFont::DemiBold); }
    static QString hint() { return keynames::inApp(QStringLiteral("↩")); }
    static constexpr qreal gap = 6;
    static constexpr qreal spinner = 12;
    // Adds up the same parts paint() draws, so a change in one needs the same change in the other.
    // The 8 is the hint capsule's padding, 4 on either side. A title of 40 and a hint of 30 give
    // 40 + 6 + 30 + 8 = 84, or 102 while sending, when the spinner and its gap add 18.
    static QSizeF size(const QString& title, bool sending, const QFont& font) {
        const QFontMetricsF fm(font), hm(hintFont());
        qreal w = kit::textWidth(font, title) + gap + kit::textWidth(hintFont(), hint()) + 8;
        if (sending)
            w += spinner + gap;
        return QSizeF(w, std::max({fm.height(), hm.height(), sending ? spinner : 0.0}));
    }
    static void paint(QPainter& p, const QRectF& rect, const QString& title, bool sending,
                      const ButtonLook& look) {
        const QFont font = look.font();
        const QSizeF ideal = size(title, sending, font);
        // The same centring as origin(), clamp included: given the button's inner rectangle, the
        // space skipped below falls where placeSpinner() puts the spinner.
        qreal x = rect.left() + std::max<qreal>(0, (rect.width() - ideal.width()) / 2);
        const qreal cy = rect.center().y();
        p.setRenderHint(QPainter::Antialiasing);
        if (sending)
            x += spinner + gap; // the spinner widget sits here
        p.setFont(font);
        p.setPen(look.label);
        const qreal tw = kit::textWidth(font, title);
        // The spare point keeps rounding from clipping the last letter; x then moves on by the
        // measured width alone, so the total still agrees with size().
        p.drawText(QRectF(x, rect.top(), tw + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        x += tw + gap;
        const QFont hf = hintFont();
        const QFontMetricsF hm(hf);
        const QRectF chip(x, cy - hm.height() / 2, kit::textWidth(hf, hint()) + 8, hm.height());
        kit::fill(p, kit::roundedRect(chip, 4), kit::white(0.22));
        p.setFont(hf);
        p.setPen(look.label);
        p.drawText(chip, Qt::AlignCenter, hint());
    }
};

} // namespace

// ---- Decisions ----

std::optional<AgentThread> ExpandedPanel::selectedThread(const PanelModel& model,
                                                         const ThreadStore& threads) {
    const auto it = model.selections().constFind(model.tab());
    // The end test must come first, as the end iterator may not be dereferenced. A tab with no
    // selection and a tab on the new-thread marker give the same empty result; the lookup below
    // can come back empty too, so callers test what they get.
    if (it == model.selections().constEnd() || *it == PanelModel::newMarker)
        return std::nullopt;
    return threads.thread(model.tab(), *it);
}

bool ExpandedPanel::ready(const PanelModel& model, const ThreadStore& threads) {
    if (model.picking())
        return false;
    // A new thread has no listed entry, so selectedThread() would report nothing for it. It is
    // judged by its draft's project instead, before the lookup.
    if (model.isNew())
        return model.draft().project.has_value();
    return selectedThread(model, threads).has_value();
}

bool ExpandedPanel::sendDisabled(const PanelModel& model, const FeedbackStore& store,
                                 const ThreadStore& threads) {
    // refresh() uses this for the button's enabled state and trySend() uses it again at the moment
    // of sending, so the button and the shortcut obey one rule.
    return store.comments().isEmpty() || !ready(model, threads) || model.sending();
}

bool ExpandedPanel::pastes(const PanelModel& model, const ThreadStore& threads) {
    if (model.picking() || model.isNew())
        return false;
    const auto thread = selectedThread(model, threads);
    // The empty result is ruled out before the thread is read. The answer changes both the Send
    // title and the Copy button's text.
    return thread && thread->app == AppID::claude && !thread->canSendDirectly;
}

QString ExpandedPanel::sendTitle(const PanelModel& model, const FeedbackStore& store,
                                 const ThreadStore& threads) {
    const qsizetype count = store.comments().size();
    // With three comments the title is "Send 3"; with none it is plain "Send", without a trailing
    // space. The pasting title leaves the count out. While the project picker is open a new thread
    // also gets the "Send" form, because pastes() is false then.
    const QString suffix = count > 0 ? QLatin1Char(' ') + QString::number(count) : QString();
    if (model.isNew() && !model.picking())
        return QStringLiteral("Start & send") + suffix;
    if (pastes(model, threads))
        return QStringLiteral("Copy & open");
    return QStringLiteral("Send") + suffix;
}

DestinationLine::Target ExpandedPanel::target(const PanelModel& model, const ThreadStore& threads) {
    using Target = DestinationLine::Target;
    const QString pickProject = QStringLiteral("Pick a project");
    // The cases run from least to most settled. An open picker or a draft without a project
    // returns a placeholder alone, and with no dot set the line shows neither dot nor word.
    if (model.picking())
        return Target{.placeholder = pickProject};
    if (model.isNew()) {
        const NewDraft draft = model.draft();
        if (!draft.project)
            return Target{.placeholder = pickProject};
        // A title made up of spaces counts as empty and falls back to "New thread" below.
        const QString title = draft.title.trimmed();
        QString word;
        switch (model.tab()) {
        case AppID::kestrel:
            word = QStringLiteral("New");
            break;
        case AppID::codex:
            word = QStringLiteral("Press Return in Codex");
            break;
        case AppID::claude:
            word = draft.openIn == ClaudeOpenIn::app ? QStringLiteral("Press Return in Claude")
                                                     : QStringLiteral("Opens Terminal");
            break;
        }
        return Target{.name = title.isEmpty() ? QStringLiteral("New thread") : title,
                      .project = draft.project->name,
                      .dot = Theme::accent(),
                      .word = word};
    }
    const auto thread = selectedThread(model, threads);
    if (!thread)
        return Target{.placeholder = model.tab() == AppID::claude ? QStringLiteral("Pick a session")
                                                                  : QStringLiteral("Pick a thread")};
    Target t{.name = thread->title, .project = thread->subtitle};
    // Fills in the shared t through the reference and returns a copy of it, so the name and
    // project set above are kept.
    auto with = [&t](const QColor& dot, const QString& word) {
        t.dot = dot;
        t.word = word;
        return t;
    };
    // The source is tested first, so a thread from the app reads "Paste in Claude" whatever
    // canSendDirectly says. For the others that cannot take the prompt directly, a known pid
    // chooses between the two terminal wordings. A Claude thread that can take it falls through to
    // the running or idle state like other threads.
    if (thread->app == AppID::claude) {
        if (thread->source == AgentThread::Source::app)
            return with(Theme::text3(), QStringLiteral("Paste in Claude"));
        if (!thread->canSendDirectly)
            return with(Theme::text3(),
                        thread->pid ? QStringLiteral("Paste in terminal") : QStringLiteral("Opens Terminal"));
    }
    return thread->isRunning ? with(Theme::running(), QStringLiteral("Next turn"))
                             : with(Theme::text3(), QStringLiteral("Idle"));
}

// ---- ExpandedPanel ----

ExpandedPanel::ExpandedPanel(PanelModel& model, FeedbackStore& store, ThreadStore& threads, Prefs& prefs,
                             QWidget* parent)
    : QWidget(parent), model_(model), store_(store), threads_(threads), prefs_(prefs) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(panelWidth);
    // With both directions fixed, a surrounding layout takes the size from sizeHint(), which is
    // why changes of content end in updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeComments());
    column->addWidget(makeNote());
    column->addWidget(new Rule(this));
    picker_ = new ThreadPickerView(model_, threads_, prefs_, this);
    column->addWidget(picker_);
    column->addWidget(makeFooter());

    // The shortcut lives with the panel, so it works exactly while the panel is shown.
    sendShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // The window context lets the shortcut fire while the focus is elsewhere in the window, such
    // as in the note. It does not look at the Send button's enabled state, so it goes through
    // trySend(), which checks for itself.
    sendShortcut_->setContext(Qt::WindowShortcut);
    connect(sendShortcut_, &QShortcut::activated, this, [this] { trySend(); });

    auto later = [this] { refresh(); };
    // One loop can connect them all because these signals share a type. refresh() rereads the
    // whole state, so the order in which several of them arrive does not matter.
    for (auto signal :
         {&PanelModel::sessionActiveChanged, &PanelModel::tabChanged, &PanelModel::selectionsChanged,
          &PanelModel::pickingChanged, &PanelModel::draftsChanged, &PanelModel::undoChanged,
          &PanelModel::sendingChanged, &PanelModel::statusChanged, &PanelModel::statusIsErrorChanged})
        connect(&model_, signal, this, later);
    // While a session shows the pill this face is hidden: a row built for every comment
    // then was built for no one. The rows come up to date as the panel expands, before
    // its size is taken.
    auto hidden = [this] { return model_.sessionActive() && !model_.expanded(); };
    // While hidden, the rows are just marked as behind. refresh() still runs, so the count, the
    // titles and the button states follow the store even then.
    connect(&store_, &FeedbackStore::commentsChanged, this, [this, hidden] {
        if (hidden())
            rowsBehind_ = true;
        else
            syncRows();
        refresh();
    });
    // Either signal can end the hidden state, so both are watched. Testing the flag first avoids a
    // second pass over the rows when they are already up to date.
    for (auto signal : {&PanelModel::expandedChanged, &PanelModel::sessionActiveChanged})
        connect(&model_, signal, this, [this, hidden] {
            if (rowsBehind_ && !hidden())
                syncRows();
        });
    connect(&store_, &FeedbackStore::overallNoteChanged, this,
            [this] { note_->takeText(store_.overallNote()); });
    connect(&threads_, &ThreadStore::threadsChanged, this, later);
    for (auto signal : {&Prefs::startModeChanged, &Prefs::tapKeyChanged, &Prefs::startShortcutChanged})
        connect(&prefs_, signal, this, later);
    // The first pass ignores the hidden state, so the panel starts with its rows complete. It
    // precedes refresh() so that the list has its fitted height when the panel's geometry is
    // updated.
    syncRows();
    refresh();
}

QWidget* ExpandedPanel::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 8, 14, 4);
    row->setSpacing(8);

    title_ = new DragHandle(QMargins(0, 4, 0, 4), 8, header);
    dot_ = new LiveDot(title_);
    title_->row()->addWidget(dot_, 0, Qt::AlignVCenter);
    title_->row()->addWidget(
        new LineText(QStringLiteral("Feedback"), Theme::font(13, QFont::DemiBold), Theme::text(), title_), 0,
        Qt::AlignVCenter);
    // The dot and the title hold positions 0 and 1 of this row. refresh() gives the badge position
    // 2, which puts it right after the title and before this stretch; another widget added ahead
    // of the stretch means changing that number.
    title_->row()->addStretch(1);
    row->addWidget(title_, 1);

    // The button handlers capture the model's address and look the callback up when clicked, so
    // one assigned after the panel was built still takes effect. The model has to outlive the
    // panel.
    PanelModel* m = &model_;
    clear_ = new QuietButton(
        QStringLiteral("Clear"), [m] { m->onClear(); }, header);
    clear_->setToolTip(QStringLiteral("Clear all comments and the note"));
    row->addWidget(clear_, 0, Qt::AlignVCenter);

    add_ = new StyledButton(SoftButtonStyle{false}, QStringLiteral("Add"), header);
    add_->setSymbol(QStringLiteral("plus"));
    connect(add_, &QAbstractButton::clicked, this, [m] { m->onStart(); });
    row->addWidget(add_, 0, Qt::AlignVCenter);

    close_ = new review::SymbolButton(QStringLiteral("xmark"), 12, Theme::text2(), header);
    connect(close_, &QAbstractButton::clicked, this, [m] { m->onToggle(); });
    row->addWidget(close_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* ExpandedPanel::makeComments() {
    auto* section = new QWidget(this);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    list_ = new QScrollArea(section);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The list paints the panel's colour under its rows: a scrolled viewport that left its
    // background to the window showed the desktop behind the panel through the gaps.
    QPalette opaque = list_->palette();
    opaque.setColor(QPalette::Window, Theme::panel());
    list_->viewport()->setPalette(opaque);
    list_->viewport()->setAutoFillBackground(true);
    // Made without a parent because setWidget() below takes ownership. Its layout is installed
    // before that call, as QScrollArea requires.
    listContent_ = new QWidget;
    listContent_->setPalette(opaque);
    listContent_->setAutoFillBackground(true);
    listColumn_ = new QVBoxLayout(listContent_);
    listColumn_->setContentsMargins(8, 0, 8, 0);
    listColumn_->setSpacing(2);
    listColumn_->setAlignment(Qt::AlignTop);
    list_->setWidget(listContent_);
    // Lets eventFilter() refit the list when a row changes height by itself, which no store signal
    // need announce.
    listContent_->installEventFilter(this);
    stack->addWidget(list_);

    empty_ = new QWidget(section);
    emptyColumn_ = new QVBoxLayout(empty_);
    emptyColumn_->setSpacing(6);
    emptyTitle_ = new LineText(QStringLiteral("No comments yet"), Theme::font(12.5, QFont::DemiBold),
                               Theme::text(), empty_);
    emptyColumn_->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    emptyColumn_->addWidget(new HoldHint(prefs_, QStringLiteral("and click anything, or drag a box."),
                                         Theme::font(11.5), 4, empty_),
                            0, Qt::AlignHCenter);
    // The wrapper carries the 10-point gap above the toast, so hiding it removes the gap along
    // with the toast.
    toastSlot_ = new QWidget(empty_);
    auto* slot = new QVBoxLayout(toastSlot_);
    slot->setContentsMargins(0, 10, 0, 0);
    PanelModel* m = &model_;
    toast_ = new UndoToastView([m] { m->onUndo(); }, toastSlot_);
    slot->addWidget(toast_); // spans the column, so Undo and its hint sit at its right edge
    emptyColumn_->addWidget(toastSlot_);
    stack->addWidget(empty_);
    return section;
}

QWidget* ExpandedPanel::makeNote() {
    auto* outer = new QWidget(this);
    auto* pad = new QVBoxLayout(outer);
    pad->setContentsMargins(14, 6, 14, 10);
    auto* box = new FieldBox(Theme::border(), outer);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(9, 7, 9, 7);
    note_ = new review::GrowingTextField(QStringLiteral("Overall note (optional)"), box, 3);
    // Set before the signal is connected, so loading the stored note does not write it back.
    note_->setPlainText(store_.overallNote());
    connect(note_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = note_->toPlainText();
        // Stops the echo: a change in the store sets the field's text, which fires this handler
        // again with a text the store already holds.
        if (text != store_.overallNote())
            store_.setOverallNote(text);
    });
    inner->addWidget(note_);
    pad->addWidget(box);
    return outer;
}

QWidget* ExpandedPanel::makeFooter() {
    auto* footer = new Footer(this);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(14, 10, 14, 12);
    column->setSpacing(8);
    // The footer's side margins taken off the panel's width: 360 - 28 = 332. It must follow any
    // change to the margins above.
    status_ = new StatusText(panelWidth - 2 * 14, footer);
    column->addWidget(status_);
    destination_ = new DestinationLine(DestinationLine::Target{}, footer);
    column->addWidget(destination_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    PanelModel* m = &model_;
    copy_ = new StyledButton(SoftButtonStyle{false}, QStringLiteral("Copy prompt"), footer);
    copy_->setToolTip(QStringLiteral("Copy the prompt"));
    connect(copy_, &QAbstractButton::clicked, this, [m] { m->onCopy(); });
    row->addWidget(copy_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    send_ = new StyledButton(SoftButtonStyle{true}, QString(), footer);
    StyledButton* send = send_;
    // Both functions read the title and the "sending" property from the button itself, so
    // measuring and painting see the same state. Until refresh() first sets the property it reads
    // as false.
    send_->setCustomLabel(StyledButton::CustomLabel{
        [send] {
            return SendLabel::size(send->text(), send->property("sending").toBool(), send->look().font());
        },
        [send](QPainter& p, const QRectF& r, const ButtonLook& look) {
            SendLabel::paint(p, r, send->text(), send->property("sending").toBool(), look);
        }});
    // The hint is painted into the label; screen readers get it as the button's description.
    send_->setAccessibleDescription(SendLabel::hint());
    connect(send_, &QAbstractButton::clicked, this, [this] { trySend(); });
    spinner_ = new SWSpinner(true, send_);
    spinner_->setTint(Qt::white);
    // The spinner is a child lying over the button, and without this it would take the clicks that
    // land on it.
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();
    send_->installEventFilter(this);
    row->addWidget(send_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return footer;
}

// Measures the label as the button does, then places the spinner at its left end. origin() gives
// the vertical centre, so half the spinner's height comes off: a centre of 14 and a height of 12
// put the top at 8.
void ExpandedPanel::placeSpinner() {
    const bool sending = send_->property("sending").toBool();
    const QSizeF label = SendLabel::size(send_->text(), sending, send_->look().font());
    const QPointF at = SendLabel::origin(send_->size(), label, send_->look());
    const QSize side = spinner_->sizeHint();
    spinner_->setGeometry(QRect(QPoint(qRound(at.x()), qRound(at.y() - side.height() / 2.0)), side));
    spinner_->setVisible(sending);
}

void ExpandedPanel::trySend() {
    if (sendDisabled(model_, store_, threads_))
        return;
    model_.onSend();
}

QList<CommentRow*> ExpandedPanel::rows() const {
    QList<CommentRow*> out;
    for (int i = 0; i < listColumn_->count(); ++i)
        if (auto* row = qobject_cast<CommentRow*>(listColumn_->itemAt(i)->widget()))
            out.append(row);
    return out;
}

void ExpandedPanel::syncRows() {
    rowsBehind_ = false;
    const auto& comments = store_.comments();
    QSet<QUuid> live;
    for (int i = 0; i < comments.size(); ++i) {
        const QUuid id = comments[i].id;
        live.insert(id);
        // An unknown id gives null, and so does a row destroyed elsewhere, because the hash holds
        // QPointers; in both cases a new row is built.
        CommentRow* row = rowsById_.value(id);
        if (!row) {
            PanelModel* m = &model_;
            FeedbackStore* s = &store_;
            row = new CommentRow(
                store_, id, i + 1, [m, id] { m->onEdit(id); }, [s, id] { s->remove(id); }, listContent_);
            row->show(); // counted by the list's height at once, not on the next turn
            rowsById_.insert(id, row);
        } else {
            // Rows of comments that stay are kept: a field being typed in keeps its caret. Each
            // row follows its comment's text in the store by itself.
            row->setNumber(i + 1);
        }
        // Positions before i are already right, and inserting at i leaves them so. With rows A, B,
        // C and a store of B, C, the order becomes B, A, C and then B, C, A, which leaves the
        // stale A at the end for the loop below. A new row has index -1 and is simply inserted.
        if (listColumn_->indexOf(row) != i) {
            listColumn_->removeWidget(row);
            listColumn_->insertWidget(i, row);
        }
    }
    // erase() returns the next entry, so the iterator is advanced by hand just for rows that stay.
    for (auto it = rowsById_.begin(); it != rowsById_.end();) {
        if (live.contains(it.key())) {
            ++it;
            continue;
        }
        if (CommentRow* row = it.value()) {
            listColumn_->removeWidget(row);
            // Taking a row out of the layout leaves it a visible child at its old place, and
            // deleteLater() waits for the event loop, so it is hidden at once.
            row->hide();
            row->deleteLater(); // its own delete button may be what removed it
        }
        it = rowsById_.erase(it);
    }
    fitList();
}

void ExpandedPanel::fitList() {
    QLayout* l = listContent_->layout();
    // Before the first layout the viewport may have no width, and the panel's width stands in.
    // Rows that wrap are measured at that width: content of 120 gives a list 120 tall, while 400
    // is held to 260 and scrolls.
    const int w = list_->viewport()->width() > 0 ? list_->viewport()->width() : panelWidth;
    const int content = l->hasHeightForWidth() ? l->totalHeightForWidth(w) : l->totalSizeHint().height();
    const int h = std::min(content, listMaxHeight);
    // fitList() also runs in answer to layout requests, so an unchanged height must not start
    // another round of layout.
    if (list_->height() != h || list_->minimumHeight() != h) {
        list_->setFixedHeight(h);
        updateGeometry();
    }
}

// Observes without consuming: the base class returns false, so the watched widget still handles
// the event. A resize event arrives after the new size is in place, so placeSpinner() can read it
// from the button.
bool ExpandedPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == listContent_ && event->type() == QEvent::LayoutRequest)
        fitList();
    if (watched == send_ && event->type() == QEvent::Resize)
        placeSpinner();
    return QWidget::eventFilter(watched, event);
}

// Sets each part from the current state and relies on nothing from the previous call, so it may be
// called at any time once the widgets exist. It leaves the rows themselves to syncRows().
void ExpandedPanel::refresh() {
    const int count = int(store_.comments().size());
    const bool has = count > 0;
    const bool session = model_.sessionActive();

    // Header.
    dot_->setVisible(session);
    CountBadge::sync(badge_, title_->row(), 2, count, title_);
    clear_->setVisible(has);
    add_->setVisible(!session);
    add_->setToolTip(QStringLiteral("Start a session (") + prefs_.startHint() + QLatin1Char(')'));
    close_->setSymbol(session ? QStringLiteral("chevron.down") : QStringLiteral("xmark"));
    close_->setToolTip(session ? QStringLiteral("Collapse") : QStringLiteral("Close"));

    // Comments, or the empty state.
    list_->setVisible(has);
    empty_->setVisible(!has);
    const auto& undo = model_.undo();
    emptyTitle_->setText(undo ? QStringLiteral("Cleared") : QStringLiteral("No comments yet"));
    // The toast spans the column and needs side margins; the two centred lines do without them and
    // get more height instead.
    if (undo)
        emptyColumn_->setContentsMargins(14, 14, 14, 14);
    else
        emptyColumn_->setContentsMargins(0, 22, 0, 22);
    toastSlot_->setVisible(undo.has_value());
    if (undo)
        toast_->setToast(*undo);

    // Footer.
    if (const auto& status = model_.status()) {
        // status_ is declared as a plain QWidget because StatusText is local to this source file.
        // The cast holds as long as makeFooter() is the one place that assigns it.
        static_cast<StatusText*>(status_)->set(*status,
                                               model_.statusIsError() ? Theme::accent() : Theme::green());
        status_->show();
        // Status and destination take turns in the same place. The target is not worked out while
        // a status shows; clearing the status runs refresh() again and brings it up to date.
        destination_->hide();
    } else {
        status_->hide();
        destination_->setTarget(target(model_, threads_));
        destination_->show();
    }
    const bool sending = model_.sending();
    copy_->setText(pastes(model_, threads_) ? QStringLiteral("Copy") : QStringLiteral("Copy prompt"));
    // Copying needs comments but no destination, so it stays available while nothing is picked.
    copy_->setEnabled(has && !sending);
    copy_->updateGeometry();
    send_->setText(sendTitle(model_, store_, threads_));
    // The label's size depends on this property and on the text, so both are set before
    // updateGeometry() asks for a new measurement.
    send_->setProperty("sending", sending);
    send_->setEnabled(!sendDisabled(model_, store_, threads_));
    // Opacity leaves sending out of account: during a send the button is disabled but stays at
    // full strength behind its spinner.
    send_->setOpacity(has && ready(model_, threads_) ? 1.0 : 0.5);
    send_->updateGeometry();
    send_->update();
    // Called directly as well as on resize, because the sending state can change while the button
    // keeps its size.
    placeSpinner();
    updateGeometry();
}

QSize ExpandedPanel::sizeHint() const {
    QLayout* l = layout();
    // Asks the layout for its height at the fixed width when some part's height depends on width;
    // otherwise the plain hint is enough. minimumSizeHint() returns the same size, so the panel
    // does not offer to shrink below its content.
    const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(panelWidth) : l->totalSizeHint().height();
    return QSize(panelWidth, h);
}
