/*
 * Builds the expanded review panel over a real model, stores and preferences, changes those, and
 * checks that the widgets follow. The path tested is mostly one way, from a change in the model or
 * a store to the panel's text, sizes, visibility and enabled state; clicks, shortcuts and typing
 * are checked on the way back through the model's callbacks and the store. What the destination
 * line and Send show is decided by static functions of ExpandedPanel, which are compared with the
 * same expectations as the built view. The panel keeps references to the fixture's objects, so it
 * has to be destroyed before they are replaced or torn down.
 */
#include "PanelFixture.h"
#include "support/Input.h"

#include "controls/CapsBadgesButtons.h"
#include "controls/Spinner.h"
#include "review/CommentRow.h"
#include "review/ExpandedPanel.h"
#include "review/PanelView.h"
#include "review/UndoToast.h"
#include "style/Theme.h"

#include <QDir>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QTextCursor>
#include <functional>

namespace {

using Target = DestinationLine::Target;
using input::click;

} // namespace

// GoogleTest finds this printer by looking in the namespace of the printed type, which is why it
// stands outside the unnamed namespace. A missing value prints as a bare dash and an empty string
// as a pair of quotes, so the two can be told apart in a failure message.
void PrintTo(const DestinationLine::Target& t, std::ostream* os) {
    auto text = [](const std::optional<QString>& s) {
        return s ? ('"' + s->toStdString() + '"') : std::string("-");
    };
    *os << "{name " << text(t.name) << ", placeholder " << text(t.placeholder) << ", project "
        << text(t.project) << ", dot " << (t.dot ? t.dot->name().toStdString() : std::string("-"))
        << ", word " << text(t.word) << "}";
}

namespace {

// Tests that need a panel call makePanel() at the point where it should begin to watch. Built
// early, it has to follow later changes; built late, it has to read the existing state correctly.
class ExpandedPanelTest : public PanelFixture {
protected:
    std::unique_ptr<ExpandedPanel> panel;

    // A second call replaces the panel, so a reference returned earlier is dangling from then on.
    // The posted events are delivered at once because the tests run no event loop, and layout
    // requests would otherwise still be waiting when sizes are read.
    ExpandedPanel& makePanel() {
        panel = std::make_unique<ExpandedPanel>(*model, store, threads, prefs);
        panel->resize(panel->sizeHint());
        panel->show();
        QCoreApplication::sendPostedEvents();
        return *panel;
    }
    // The panel goes first, while the model and stores it refers to are still there.
    void TearDown() override {
        panel.reset();
        PanelFixture::TearDown();
    }

    // One listed thread per kind the destination line tells apart.
    void seedThreads() {
        AgentThread kestrelRunning = thread(AppID::kestrel, "k-run", "Fix the header", "web");
        kestrelRunning.isRunning = true;
        AgentThread codexIdle = thread(AppID::codex, "c-idle", "Tidy the footer", "shop");
        AgentThread desktop = thread(AppID::claude, "cl-app", "Desktop session", "site");
        desktop.source = AgentThread::Source::app;
        AgentThread pasted = thread(AppID::claude, "cl-pid", "Terminal session", "api");
        pasted.source = AgentThread::Source::terminal;
        pasted.pid = 4242;
        // This one gets neither a source nor a process id here, unlike its neighbours. The table
        // expects it to be reached by opening a terminal.
        AgentThread closed = thread(AppID::claude, "cl-gone", "Closed session", "api");
        AgentThread live = thread(AppID::claude, "cl-live", "Live session", "api");
        live.source = AgentThread::Source::terminal;
        live.canSendDirectly = true;
        live.isRunning = true;
        threads.seed(AppID::kestrel, {kestrelRunning});
        threads.seed(AppID::codex, {codexIdle});
        threads.seed(AppID::claude, {desktop, pasted, closed, live});
    }
    // setSelected() is given no app, so the tab has to be switched before it for the id to go with
    // the right one.
    void select(AppID app, const QString& id) {
        model->setTab(app);
        model->setSelected(id);
    }
    // Leaves the model as if the user had chosen to start a new thread: the draft holds the
    // details, and the marker in the selections says that the draft is the destination. Without a
    // project the draft stays incomplete, which is a case of its own in the table.
    void newThread(AppID app, std::optional<QString> project, const QString& title = {},
                   ClaudeOpenIn openIn = ClaudeOpenIn::terminal) {
        model->setTab(app);
        NewDraft draft;
        if (project)
            draft.project = PickProject{*project, QStringLiteral("/src/") + *project, std::nullopt};
        draft.title = title;
        draft.openIn = openIn;
        model->setDraft(draft, app);
        // The map is copied, changed and set back whole, so what is selected for the other apps
        // survives.
        auto selections = model->selections();
        selections.insert(app, PanelModel::newMarker);
        model->setSelections(selections);
    }
};

// A target is either a placeholder or a named thread with project, dot and word. These two helpers
// fill one set and leave the other unset, so a comparison also fails if the line shows a mix.
Target placeholder(const QString& text) {
    return Target{.placeholder = text};
}
Target named(const QString& name, const QString& project, const QColor& dot, const QString& word) {
    return Target{.name = name, .project = project, .dot = dot, .word = word};
}

} // namespace

// Every row of the destination line's table, with the Send title, readiness and whether
// the user pastes; the footer shows the same as the decisions.
TEST_F(ExpandedPanelTest, DestinationTable) {
    struct Row {
        const char* what;
        std::function<void()> setUp;
        Target target;
        QString sendTitle;
        bool ready;
        bool pastes;
    };
    const QColor accent = Theme::accent(), text3 = Theme::text3(), running = Theme::running();
    // The lambdas run later, inside the loop, and reach the model through the fixture, so they act
    // on the model made for their row. Two rows pin how titles are cleaned: "  Fix login\n"
    // becomes "Fix login", and " \n " counts as blank and becomes "New thread". The picker rows
    // first set a valid destination, to show that an open picker overrides it.
    const Row table[] = {
        {"picker open",
         [&] {
             select(AppID::codex, "c-idle");
             model->setPicking(true);
         },
         placeholder("Pick a project"), "Send 3", false, false},
        {"picker open over the marker",
         [&] {
             newThread(AppID::kestrel, "web");
             model->setPicking(true);
         },
         placeholder("Pick a project"), "Send 3", false, false},
        {"marker without a project", [&] { newThread(AppID::kestrel, std::nullopt); },
         placeholder("Pick a project"), "Start & send 3", false, false},
        {"marker, Kestrel Code, blank title", [&] { newThread(AppID::kestrel, "web", " \n "); },
         named("New thread", "web", accent, "New"), "Start & send 3", true, false},
        {"marker, Kestrel Code, a title", [&] { newThread(AppID::kestrel, "web", "  Fix login\n"); },
         named("Fix login", "web", accent, "New"), "Start & send 3", true, false},
        {"marker, Codex", [&] { newThread(AppID::codex, "shop"); },
         named("New thread", "shop", accent, "Press Return in Codex"), "Start & send 3", true, false},
        {"marker, Claude Code in the app", [&] { newThread(AppID::claude, "site", {}, ClaudeOpenIn::app); },
         named("New thread", "site", accent, "Press Return in Claude"), "Start & send 3", true, false},
        {"marker, Claude Code in a terminal", [&] { newThread(AppID::claude, "site"); },
         named("New thread", "site", accent, "Opens Terminal"), "Start & send 3", true, false},
        {"nothing selected, Claude Code", [&] { model->setTab(AppID::claude); },
         placeholder("Pick a session"), "Send 3", false, false},
        {"nothing selected, Codex", [&] { model->setTab(AppID::codex); }, placeholder("Pick a thread"),
         "Send 3", false, false},
        {"remembered thread no longer listed", [&] { select(AppID::kestrel, "k-gone"); },
         placeholder("Pick a thread"), "Send 3", false, false},
        {"Claude desktop thread", [&] { select(AppID::claude, "cl-app"); },
         named("Desktop session", "site", text3, "Paste in Claude"), "Copy & open", true, true},
        {"Claude terminal thread with a process", [&] { select(AppID::claude, "cl-pid"); },
         named("Terminal session", "api", text3, "Paste in terminal"), "Copy & open", true, true},
        {"Claude thread without a process", [&] { select(AppID::claude, "cl-gone"); },
         named("Closed session", "api", text3, "Opens Terminal"), "Copy & open", true, true},
        {"Claude thread that takes the prompt, running", [&] { select(AppID::claude, "cl-live"); },
         named("Live session", "api", running, "Next turn"), "Send 3", true, false},
        {"Kestrel Code thread, running", [&] { select(AppID::kestrel, "k-run"); },
         named("Fix the header", "web", running, "Next turn"), "Send 3", true, false},
        {"Codex thread, idle", [&] { select(AppID::codex, "c-idle"); },
         named("Tidy the footer", "shop", text3, "Idle"), "Send 3", true, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        // Each row starts from a new model, so an open picker or a draft from the row before can't
        // leak in. The previous panel was already destroyed at the end of the loop body, so
        // nothing refers to the model being replaced.
        model = std::make_unique<PanelModel>([] { return false; });
        model->setSelections({}); // nothing remembered from the rows before
        store.setComments({});
        addComments(3);
        seedThreads();
        row.setUp();
        EXPECT_EQ(ExpandedPanel::target(*model, threads), row.target);
        EXPECT_EQ(ExpandedPanel::sendTitle(*model, store, threads), row.sendTitle);
        EXPECT_EQ(ExpandedPanel::ready(*model, threads), row.ready);
        EXPECT_EQ(ExpandedPanel::pastes(*model, threads), row.pastes);
        // Readiness concerns the destination alone. With three comments present and no send
        // running, it is all that decides here whether Send is disabled.
        EXPECT_EQ(ExpandedPanel::sendDisabled(*model, store, threads), !row.ready);

        // The panel is built only now, so this half checks the first display of a state that was
        // already in place, not its reaction to a change.
        ExpandedPanel& view = makePanel();
        EXPECT_EQ(view.destinationLine()->target(), row.target);
        EXPECT_EQ(view.sendButton()->text(), row.sendTitle);
        EXPECT_EQ(view.sendButton()->isEnabled(), row.ready);
        EXPECT_DOUBLE_EQ(view.sendButton()->opacity(), row.ready ? 1.0 : 0.5);
        // Where the user has to paste, the main button already reads "Copy & open", and this one
        // is shortened to "Copy".
        EXPECT_EQ(view.copyButton()->text(), row.pastes ? "Copy" : "Copy prompt");
        // Destroyed here because the next round replaces the model the panel refers to.
        panel.reset();
    }
}

TEST_F(ExpandedPanelTest, SendDisabledWithoutCommentsOrWhileSending) {
    seedThreads();
    select(AppID::kestrel, "k-run");
    // The panel is made before there are comments, so everything below must reach it through
    // change notifications.
    ExpandedPanel& view = makePanel();
    EXPECT_TRUE(ExpandedPanel::sendDisabled(*model, store, threads)) << "no comments";
    EXPECT_EQ(view.sendButton()->text(), "Send");
    EXPECT_DOUBLE_EQ(view.sendButton()->opacity(), 0.5);
    EXPECT_FALSE(view.copyButton()->isEnabled());

    addComments(2);
    EXPECT_FALSE(ExpandedPanel::sendDisabled(*model, store, threads));
    EXPECT_EQ(view.sendButton()->text(), "Send 2");
    EXPECT_TRUE(view.copyButton()->isEnabled());

    // isHidden() reports the widget's own state whatever its parents do, which makes it dependable
    // for a part inside a panel.
    EXPECT_TRUE(view.sendSpinner()->isHidden());
    model->setSending(true);
    EXPECT_TRUE(ExpandedPanel::sendDisabled(*model, store, threads));
    EXPECT_FALSE(view.sendButton()->isEnabled());
    EXPECT_FALSE(view.sendSpinner()->isHidden()) << "the white spinner while sending";
    EXPECT_TRUE(view.sendButton()->rect().contains(view.sendSpinner()->geometry()));
    // Half opacity marks a Send that lacks something. While a send runs the button is disabled
    // too, but stays opaque so that the spinner on it reads as progress.
    EXPECT_DOUBLE_EQ(view.sendButton()->opacity(), 1.0) << "disabled but opaque while a send runs";
    EXPECT_FALSE(view.copyButton()->isEnabled());
}

TEST_F(ExpandedPanelTest, CommandReturnSendsOnlyWhenEnabled) {
    int sends = 0;
    model->onSend = [&] { ++sends; };
    seedThreads();
    select(AppID::kestrel, "k-run");
    ExpandedPanel& view = makePanel();
    EXPECT_EQ(view.sendShortcut()->key(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    EXPECT_EQ(view.sendButton()->accessibleDescription(), QStringLiteral("Ctrl ↩"))
        << "the hint names the key pressed";
    // The destination is ready at this point, so the missing comments are the only thing holding
    // the shortcut back.
    pressCommandReturn(view);
    EXPECT_EQ(sends, 0) << "no comments: Send is disabled";
    addComments(1);
    EXPECT_TRUE(pressCommandReturn(view));
    EXPECT_EQ(sends, 1);
    // A text field normally takes Return for itself, so the shortcut is tried again with the focus
    // in the note.
    view.noteField()->setFocus();
    EXPECT_TRUE(pressCommandReturn(view)) << "typing in the note does not take the shortcut";
    EXPECT_EQ(sends, 2);
    model->setSending(true);
    pressCommandReturn(view);
    EXPECT_EQ(sends, 2);
    model->setSending(false);
    // Comments and a selected thread are still there; the open picker alone has to block both the
    // shortcut and the button.
    model->setPicking(true);
    pressCommandReturn(view);
    EXPECT_EQ(sends, 2);
    // click() does nothing on a disabled button, so the count shows that the button was disabled
    // and not merely that the shortcut was ignored.
    view.sendButton()->click();
    EXPECT_EQ(sends, 2);
}

TEST_F(ExpandedPanelTest, HeaderWithAndWithoutSessionAndComments) {
    prefs.setStartMode(StartMode::doubleTap);
    prefs.setTapKey(TapKey::option);
    ExpandedPanel& view = makePanel();
    struct Row {
        bool session;
        int comments;
    };
    // One panel goes through all four combinations in turn, so parts have to disappear again as
    // well as appear. From the second row to the third, the session ends and comments arrive
    // together.
    for (const Row& row : {Row{false, 0}, Row{true, 0}, Row{false, 2}, Row{true, 2}}) {
        SCOPED_TRACE(testing::Message() << "session " << row.session << ", comments " << row.comments);
        model->setSessionActive(row.session);
        store.setComments({});
        addComments(row.comments);
        EXPECT_EQ(!view.liveDot()->isHidden(), row.session);
        // The badge is absent without comments, where the buttons are only hidden. It has to be
        // asked for again after a change and not kept in a variable.
        EXPECT_EQ(view.badge() != nullptr, row.comments > 0);
        EXPECT_EQ(!view.clearButton()->isHidden(), row.comments > 0);
        EXPECT_EQ(!view.addButton()->isHidden(), !row.session);
        EXPECT_EQ(view.closeButton()->toolTip(), row.session ? "Collapse" : "Close");
    }
    EXPECT_EQ(view.clearButton()->toolTip(), "Clear all comments and the note");
    EXPECT_EQ(view.addButton()->toolTip(), "Start a session (Alt twice)");
    // The tooltip names the key from the preferences, so a changed preference has to rewrite it on
    // a panel that already exists.
    prefs.setTapKey(TapKey::control);
    EXPECT_EQ(view.addButton()->toolTip(), "Start a session (Ctrl twice)");

    int clears = 0, starts = 0, toggles = 0;
    model->onClear = [&] { ++clears; };
    model->onStart = [&] { ++starts; };
    model->onToggle = [&] { ++toggles; };
    // The last row left a session active, so this button is hidden. click() still works, since it
    // depends on the button being enabled and not on its being visible.
    view.addButton()->click();
    view.closeButton()->click();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(toggles, 1);
}

TEST_F(ExpandedPanelTest, EmptyStateAndUndo) {
    ExpandedPanel& view = makePanel();
    EXPECT_TRUE(view.commentList()->isHidden());
    EXPECT_FALSE(view.emptyState()->isHidden());
    EXPECT_EQ(view.emptyTitle()->text(), "No comments yet");
    EXPECT_EQ(view.emptyState()->layout()->contentsMargins(), QMargins(0, 22, 0, 22));
    // The toast's container is what gets hidden, so the parent is asked and not the toast itself.
    EXPECT_TRUE(view.undoToast()->parentWidget()->isHidden());

    model->setUndo(UndoToast{3, QDateTime::currentDateTime()});
    EXPECT_EQ(view.emptyTitle()->text(), "Cleared");
    EXPECT_EQ(view.emptyState()->layout()->contentsMargins(), QMargins(14, 14, 14, 14));
    EXPECT_FALSE(view.undoToast()->parentWidget()->isHidden());
    // The toast spans the column between the 14-point margins, so Undo and its hint sit at
    // its right edge.
    view.resize(view.sizeHint());
    // Layouts are activated from the outside in, because each inner one can only divide the space
    // its parent has just been given. Without this the toast would still have its old geometry
    // when it is measured.
    view.layout()->activate();
    view.emptyState()->layout()->activate();
    view.undoToast()->parentWidget()->layout()->activate();
    UndoToastView* toast = view.undoToast();
    // 360 minus a margin of 14 on either side leaves 332.
    EXPECT_EQ(toast->width(), 360 - 2 * 14);
    EXPECT_GT(toast->undoButton()->geometry().left(), toast->width() / 2);

    // The undo is still set at this point, so a new comment takes the empty state and the toast in
    // it off the screen even though the clear has not been taken back.
    addComments(1);
    EXPECT_FALSE(view.commentList()->isHidden());
    EXPECT_TRUE(view.emptyState()->isHidden());
}

TEST_F(ExpandedPanelTest, SizesTheLayoutFixes) {
    ExpandedPanel& view = makePanel();
    EXPECT_EQ(view.sizeHint().width(), 360);
    EXPECT_EQ(view.destinationLine()->height(), 16);
    EXPECT_EQ(view.destinationLine()->sizeHint().height(), 16);

    addComments(1);
    // The list is measured at 1, 2 and 22 comments: it fits its rows at first, grows with them,
    // then stops at the maximum. The width is read again at the end because a list that scrolls
    // must not widen the panel.
    const int one = view.commentList()->height();
    EXPECT_GT(one, 0);
    EXPECT_LT(one, ExpandedPanel::listMaxHeight) << "as tall as one row";
    addComments(1);
    EXPECT_GT(view.commentList()->height(), one);
    addComments(20);
    EXPECT_EQ(view.commentList()->height(), ExpandedPanel::listMaxHeight);
    EXPECT_EQ(view.sizeHint().width(), 360);
}

TEST_F(ExpandedPanelTest, RowsAreKeptByCommentId) {
    addComments(3);
    ExpandedPanel& view = makePanel();
    const QList<CommentRow*> before = view.rows();
    ASSERT_EQ(before.size(), 3);
    // A QPointer turns null when its object is deleted, so it can be asked about the row after the
    // raw pointer in the list has become useless.
    QPointer<CommentRow> removed = before[1];
    store.remove(store.comments()[1].id);
    // Removing one and adding one keeps the count at three. A panel that matched rows by position
    // would keep all its old rows and show the wrong widget for two of the comments.
    addComments(1);
    const QList<CommentRow*> after = view.rows();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[2]) << "a remaining comment keeps its row";
    EXPECT_NE(after[2], before[1]);
    // deleteLater() normally waits for an event loop, which the test doesn't run. Naming the event
    // type carries out the pending deletion now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(removed.isNull());
}

// While a session shows the pill, the hidden review face shows its comments once it
// expands: the same rows, numbers and size as a face that followed every change, also
// after a removal; and at the session's end.
TEST_F(ExpandedPanelTest, AHiddenFaceIsUpToDateWhenItExpandsOrTheSessionEnds) {
    for (const bool expands : {true, false}) {
        SCOPED_TRACE(expands ? "expanded" : "session ended");
        // The first round leaves the model expanded and its comments in the store, so the second
        // has to reset both to start from the same hidden face.
        store.setComments({});
        model->setExpanded(false);
        model->setSessionActive(true);
        addComments(1);
        // The face is built with one comment while it is hidden. Three more and one removal
        // follow, so it has 1 + 3 - 1 = 3 to show, and its first state is out of date in both
        // count and order.
        ExpandedPanel& view = makePanel();
        addComments(3);
        store.remove(store.comments()[1].id);
        if (expands)
            model->setExpanded(true);
        else
            model->setSessionActive(false);
        QCoreApplication::sendPostedEvents();
        // A second panel built from the final state serves as the reference. The sizes needn't be
        // written down as numbers; a row left over or missing in the first panel would make them
        // differ.
        ExpandedPanel followed(*model, store, threads, prefs);
        followed.resize(followed.sizeHint());
        followed.show();
        QCoreApplication::sendPostedEvents();
        const QList<CommentRow*> rows = view.rows();
        ASSERT_EQ(rows.size(), 3);
        for (int i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->id(), store.comments()[i].id);
            // Removing the second comment moves the later ones up, so the numbers must run 1, 2, 3
            // without a gap.
            EXPECT_EQ(rows[i]->number(), i + 1);
            EXPECT_EQ(rows[i]->number(), followed.rows()[i]->number());
        }
        EXPECT_EQ(view.commentList()->height(), followed.commentList()->height());
        EXPECT_EQ(view.sizeHint(), followed.sizeHint());
    }
}

// The list alone, drawn without the window behind it: the gaps between and below its
// rows show the panel's colour, never what lies behind the panel.
TEST_F(ExpandedPanelTest, CommentListPaintsThePanelColourUnderItsRows) {
    addComments(2);
    ExpandedPanel& view = makePanel();
    QScrollArea* list = view.commentList();
    ASSERT_TRUE(list);
    // Only the viewport is grabbed, without the panel under it. An area it doesn't paint itself
    // stays transparent in the image and can't pass for the right colour.
    const QImage image = list->viewport()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QList<CommentRow*> rows = view.rows();
    ASSERT_EQ(rows.size(), 2);
    // QRect::bottom() is the last line inside the row, top + height - 1, so one more is the first
    // line of the gap.
    const int gap = rows[0]->geometry().bottom() + 1; // the 2 points between the rows
    const QPoint points[] = {
        {2, gap}, {image.width() / 2, gap}, {2, 0}, {image.width() - 3, image.height() - 2}};
    for (const QPoint& p : points) {
        const QColor c = image.pixelColor(p * image.devicePixelRatio());
        // Alpha needs its own check because QColor::rgb() reports every colour as opaque, so the
        // next comparison would miss a transparent pixel.
        EXPECT_EQ(c.alpha(), 255) << p.x() << "," << p.y();
        EXPECT_EQ(c.rgb(), Theme::panel().rgb()) << p.x() << "," << p.y();
    }
}

TEST_F(ExpandedPanelTest, OverallNoteIsBoundAndGrowsToThreeLines) {
    ExpandedPanel& view = makePanel();
    review::GrowingTextField* note = view.noteField();
    EXPECT_EQ(note->placeholderText(), "Overall note (optional)");
    const int oneLine = note->height();
    note->setPlainText("Looks good overall");
    // The note is bound in both directions: here the field writes to the store, and below the
    // store rewrites the field. Both take effect at once, with no events handled in between.
    EXPECT_EQ(store.overallNote(), "Looks good overall");
    EXPECT_EQ(note->height(), oneLine);
    store.setOverallNote("one\ntwo");
    EXPECT_EQ(note->toPlainText(), "one\ntwo");
    // Margins and rounding don't grow with the number of lines, so the height is only near a
    // multiple of one line; 2 is the room given for that.
    EXPECT_NEAR(note->height(), 2 * oneLine, 2);
    store.setOverallNote("1\n2\n3\n4\n5\n6");
    EXPECT_NEAR(note->height(), 3 * oneLine, 2) << "beyond three lines it scrolls";
}

TEST_F(ExpandedPanelTest, StatusTakesTheDestinationLinesPlace) {
    ExpandedPanel& view = makePanel();
    EXPECT_FALSE(view.destinationLine()->isHidden());
    EXPECT_TRUE(view.statusText()->isHidden());
    // The error flag is set before the text, so its kind is already known when the message
    // appears.
    model->setStatusIsError(true);
    model->setStatus(QStringLiteral("Can't find the claude command."));
    EXPECT_TRUE(view.destinationLine()->isHidden());
    EXPECT_FALSE(view.statusText()->isHidden());
    const int oneLine = view.statusText()->sizeHint().height();
    // Forty times "word " makes 200 characters, enough to wrap past two lines at this width. The
    // height must then lie above two lines and no higher than three, with 1 to spare for rounding.
    model->setStatus(QString(40, QLatin1Char('x')).replace(QLatin1String("x"), QLatin1String("word ")));
    EXPECT_LE(view.statusText()->sizeHint().height(), 3 * oneLine + 1) << "at most three lines";
    EXPECT_GT(view.statusText()->sizeHint().height(), 2 * oneLine);
    // No status at all, as opposed to some other text, is what gives the place back to the
    // destination line.
    model->setStatus(std::nullopt);
    EXPECT_FALSE(view.destinationLine()->isHidden());
}

// A name longer than 12 characters gives way to the chip; a short one keeps its width.
TEST(DestinationLineLayout, NameAndChipPriority) {
    const QString longProject = QStringLiteral("a-project-with-a-long-name");
    // 332 is the panel's 360 less a margin of 14 on either side.
    const qreal width = 332;
    const Target longName{.name = QString(100, QLatin1Char('n')),
                          .project = longProject,
                          .dot = Theme::text3(),
                          .word = QStringLiteral("Idle")};
    const auto l = DestinationLine::layout(longName, width);
    // At a width this large nothing has to give way, so this layout supplies the natural widths
    // that the narrow ones are compared with.
    const auto natural = DestinationLine::layout(longName, 100000);
    EXPECT_DOUBLE_EQ(l.chip.width(), natural.chip.width()) << "the chip keeps its width";
    EXPECT_LT(l.name.width(), natural.name.width());
    // The project has 26 characters. The limit of 22 includes the ellipsis, so 21 are kept in
    // front of it; the name is cut from 100 to 80 in the same way, before widths come into play.
    EXPECT_EQ(l.chipText, QStringLiteral("a-project-with-a-long…")) << "listTitle of 22";
    EXPECT_EQ(l.nameText.size(), 80) << "listTitle of 80";
    EXPECT_LE(l.word.right(), width + 0.5);

    Target shortName = longName;
    shortName.name = QStringLiteral("Fix login ok"); // 12 characters
    // At 200 there isn't room for both, and with a name of exactly 12 characters it is the chip
    // that must shrink.
    const auto s = DestinationLine::layout(shortName, 200);
    const auto sNatural = DestinationLine::layout(shortName, 100000);
    EXPECT_DOUBLE_EQ(s.name.width(), sNatural.name.width()) << "the short name keeps its width";
    EXPECT_LT(s.chip.width(), sNatural.chip.width());
    // Characters, not code units: twelve letters, each an "e" and a combining accent.
    shortName.name = QStringLiteral("e\u0301").repeated(12);
    const auto accented = DestinationLine::layout(shortName, 200);
    EXPECT_DOUBLE_EQ(accented.name.width(), DestinationLine::layout(shortName, 100000).name.width())
        << "twelve characters are a short name";

    // A placeholder has no project and no dot, so their rectangles must be empty and leave nothing
    // to be drawn.
    const auto bare = DestinationLine::layout(Target{.placeholder = QStringLiteral("Pick a thread")}, width);
    EXPECT_TRUE(bare.chip.isEmpty());
    EXPECT_TRUE(bare.dot.isEmpty());
    EXPECT_EQ(bare.nameText, "Pick a thread");
    for (const QRectF& r : {l.to, l.name, l.chip, l.dot})
        EXPECT_LE(r.height(), DestinationLine::lineHeight);
}

TEST_F(ExpandedPanelTest, FacesRenderFromSeededStores) {
    seedThreads();
    select(AppID::codex, "c-idle");
    addComments(3);
    store.setOverallNote("Keep the spacing even");
    PanelView review(PanelMode::review, *model, store, threads, prefs);
    ASSERT_NE(review.expandedPanel(), nullptr);
    EXPECT_EQ(review.sizeHint().width(), 360);
    // Ready to send: Send in the accent colour, and the three rows drawn.
    ExpandedPanel& face = *review.expandedPanel();
    // The colour is read from the rendered view and compared with some tolerance, so this covers
    // what is really painted where the other tests only ask for properties.
    EXPECT_TRUE(alike(buttonFill(review, face.sendButton()), Theme::accent()))
        << buttonFill(review, face.sendButton()).name().toStdString();
    model->setSending(true);
    EXPECT_TRUE(alike(buttonFill(review, face.sendButton()), Theme::accent()))
        << "sending keeps the button's look";
    // The model is still sending when the pill is built, so its Send button too must keep the full
    // accent colour during a send.
    PanelView pill(PanelMode::pill, *model, store, threads, prefs);
    EXPECT_TRUE(alike(buttonFill(pill, pill.pill()->sendButton()), Theme::accent()));
    store.setComments({});
    model->setUndo(UndoToast{3, QDateTime::currentDateTime()});
    model->setStatusIsError(true);
    model->setStatus(QStringLiteral("Can't find the claude command."));
    review.show();
    QCoreApplication::sendPostedEvents();
    // The size hint is read after the posted events, once the change to the empty state has been
    // taken in. The second delivery then lays out the children, so the toast has its final place
    // before it is sampled.
    review.resize(review.sizeHint());
    QCoreApplication::sendPostedEvents();
    // No comments: the dark undo toast stands in the empty state.
    const QColor plate = colourAt(review, face.undoToast(), QPointF(4, face.undoToast()->height() / 2.0));
    // The test asks only for a dark grey level and full opacity, so the plate's exact shade can
    // change without breaking it.
    EXPECT_LT(qGray(plate.rgb()), 90) << plate.name().toStdString();
    EXPECT_EQ(plate.alpha(), 255);
}

TEST_F(ExpandedPanelTest, RowsEditTheStoreAndReopenTheCard) {
    addComments(2);
    QList<QUuid> edited;
    model->onEdit = [&](const QUuid& id) { edited.append(id); };
    ExpandedPanel& view = makePanel();
    const QList<CommentRow*> rows = view.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]->number(), 2);

    // Typing goes straight into the store; a comment added meanwhile leaves the caret alone.
    auto* field = rows[1]->textField();
    // The new text is inserted at the field's caret, so the caret goes to the end first. The
    // position is then remembered to show that a new comment rebuilds neither the row nor its
    // text.
    field->setFocus();
    QTextCursor caret = field->textCursor();
    caret.movePosition(QTextCursor::End);
    field->setTextCursor(caret);
    field->insertPlainText(QStringLiteral(" is too wide"));
    EXPECT_EQ(store.comments()[1].text, QStringLiteral("Comment 2 is too wide"));
    const int position = field->textCursor().position();
    addComments(1);
    EXPECT_EQ(view.rows()[1], rows[1]);
    EXPECT_EQ(field->textCursor().position(), position);
    EXPECT_EQ(view.rows()[2]->number(), 3);

    click(rows[0]->thumbnail());
    // The whole list is compared, so a second call or the wrong id would fail as well.
    EXPECT_EQ(edited, QList<QUuid>{store.comments()[0].id});

    rows[0]->deleteButton()->click();
    ASSERT_EQ(store.comments().size(), 2);
    // The rows are fetched again because the old list still holds the removed one. The comment
    // that was number 2 now stands first and must show 1.
    EXPECT_EQ(view.rows().size(), 2);
    EXPECT_EQ(view.rows()[0]->number(), 1) << "numbers follow the store's order";
}
