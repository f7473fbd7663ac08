// The review panel's actions: send and its status texts, copy, clear and undo, folders.
#include "SessionTestSupport.h"

#include "core/Sender.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Runs the review's actions against a fake destination, clock, pasteboard and folder dialog, and
// checks what the user and the usage log get to see. A send takes the current tab's thread or
// draft, delivers the batch, sets a status text and, on success, closes the panel after a wait.
// Deliveries, reloads and thread reads need settle() before their results can be checked, while
// the waits before closing and the undo period pass only through fake.advance(). Tests therefore
// fix the tab and selection first, act, settle, and then step the clock around each limit.
class SessionReviewTest : public SessionFixture {
protected:
    PanelModel& model() { return session->panelModel(); }

    // A comment with a picture file in the batch folder.
    FeedbackComment addComment(const QString& text) {
        FeedbackComment c;
        c.text = text;
        c.rect = QRectF(10, 40, 50, 20);
        c.createdAt = fake.fakeClock.now();
        session->store().append(c);
        return c;
    }
    // Fills the thread store by way of a refresh, since a send looks up the selected id there and
    // does nothing if it is missing. The list has to be in the fake destination before the refresh
    // reads it.
    void threads(AppID app, QList<AgentThread> list) {
        destination->list = std::move(list);
        session->threads().refresh(app);
        settle();
    }
};

} // namespace

TEST_F(SessionReviewTest, StatusTextsOfEveryOutcome) {
    struct Case {
        const char* what;
        AppID tab;
        std::optional<QString> draftTitle; // a new thread with this title; none: thread t1
        SendOutcome outcome;
        std::optional<QString> failure;
        QString status;
        bool isError;
        double wait;
    };
    // Titles are trimmed before use: "  Header work " is reported as "Header work", and "   "
    // counts as no title, so the text names the project instead. Claude Code says "session" where
    // Codex says "thread". A plain success closes after 1.3 s, but a note the user must act on
    // stays for 3.5 s. A failure has no wait because nothing closes.
    const Case cases[] = {
        {"existing thread", AppID::codex, std::nullopt, SendOutcome::sent(), std::nullopt,
         "Sent to \u201cFix header\u201d.", false, 1.3},
        {"new thread with a title", AppID::codex, QStringLiteral("  Header work "), SendOutcome::sent(),
         std::nullopt, "Started \u201cHeader work\u201d.", false, 1.3},
        {"new thread without a title", AppID::codex, QStringLiteral("   "), SendOutcome::sent(), std::nullopt,
         "Started a new thread in web.", false, 1.3},
        {"new Claude Code session", AppID::claude, QStringLiteral(""), SendOutcome::sent(), std::nullopt,
         "Started a new session in web.", false, 1.3},
        {"opened with a note", AppID::kestrel, std::nullopt,
         SendOutcome::opened(QStringLiteral("Paste with Ctrl+V and press Return.")), std::nullopt,
         "Paste with Ctrl+V and press Return.", false, 3.5},
        {"the destination fails", AppID::kestrel, std::nullopt, SendOutcome::sent(),
         QStringLiteral("Can't find codex."), "Can't find codex.", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        destination->sends.clear();
        destination->starts.clear();
        destination->outcome = c.outcome;
        destination->failure = c.failure;
        // Events of earlier rows would otherwise count towards the single send event expected
        // below.
        usage.clear();
        session->start();
        model().setTab(c.tab);
        threads(c.tab, {AgentThread{"t1", c.tab, "Fix header"}});
        if (c.draftTitle) {
            model().pick(PickProject{"web", "/src/web"}, c.tab);
            // The copy is taken after the pick, so it already holds the project. Setting a draft
            // built from scratch would lose "web", which the status text needs.
            NewDraft d = model().draft();
            d.title = *c.draftTitle;
            model().setDraft(d, c.tab);
        } else {
            // This call names no tab, so it relies on the setTab() above.
            model().setSelected(QStringLiteral("t1"));
        }
        addComment("one");
        addComment("two");
        session->review().send();
        settle();
        EXPECT_EQ(model().status(), c.status);
        EXPECT_EQ(model().statusIsError(), c.isError);
        ASSERT_EQ(events("send").size(), 1) << "one event per delivery attempt";
        EXPECT_EQ(lastEvent("send")->props.value("ok").toBool(), !c.isError);
        EXPECT_EQ(lastEvent("send")->props.value("comments").toInt(), 2);
        if (c.draftTitle) {
            ASSERT_EQ(destination->starts.size(), 1);
            EXPECT_EQ(destination->starts[0].title, c.draftTitle->trimmed())
                << "what the destination receives";
        }
        if (c.isError) {
            // The log gets a fixed category, while the user sees the full message.
            EXPECT_EQ(lastEvent("send")->props.value("error").toString(), "tool_not_found");
            EXPECT_EQ(session->store().comments().size(), 2) << "the comments stay";
            EXPECT_FALSE(model().sending());
            EXPECT_TRUE(session->active());
            // A failed send leaves both the session and its comments in place, so the row has to
            // tidy up by itself.
            session->end();
            session->store().setComments({});
            continue;
        }
        EXPECT_EQ(session->review().sentComments(), 2);
        EXPECT_TRUE(session->review().sent());
        if (c.draftTitle) {
            EXPECT_FALSE(model().isNew()) << "the tab's stored thread comes back";
            EXPECT_EQ(model().draft().title, "");
        }
        // The two steps bracket the wait: for 1.3 s the session is still active at 1.25 and over
        // at 1.35. Until then the model keeps reporting that it is sending, which blocks another
        // send.
        fake.advance(c.wait - 0.05);
        EXPECT_TRUE(session->active());
        EXPECT_TRUE(model().sending());
        fake.advance(0.1);
        EXPECT_FALSE(session->active());
        EXPECT_FALSE(model().status());
        EXPECT_FALSE(model().sending());
    }
}

// Three incomplete selections are tried, and none may leave a trace: no delivery, no usage event
// and no sending state. The comment added first rules out an empty batch as the cause.
TEST_F(SessionReviewTest, SendsThatDoNothing) {
    addComment("one");
    model().setTab(AppID::codex);
    model().setSelected(QStringLiteral("gone")); // not in the thread store
    session->review().send();
    model().pick(PickProject{"web", "/src/web"}, AppID::codex);
    // The draft already has its project here, so the open picker alone holds the send back.
    model().setPicking(true); // the project picker is open
    session->review().send();
    model().setPicking(false);
    model().setTab(AppID::claude);
    model().setSelected(PanelModel::newMarker); // a new thread without a project
    session->review().send();
    settle();
    EXPECT_FALSE(model().sending());
    EXPECT_TRUE(destination->sends.isEmpty());
    EXPECT_TRUE(destination->starts.isEmpty());
    EXPECT_TRUE(usage.isEmpty());
}

// However it is triggered, a second send while one runs (or waits to close) does nothing.
TEST_F(SessionReviewTest, OneDeliveryAtATime) {
    threads(AppID::kestrel, {AgentThread{"t1", AppID::kestrel, "Fix header"}});
    model().setTab(AppID::kestrel);
    model().setSelected(QStringLiteral("t1"));
    addComment("one");
    model().onSend();
    // Nothing has settled yet, so this call meets a delivery that is still under way.
    model().onSend();
    // Calling deliver() directly must not get round the rule either. This function never touches
    // the fake destination, so a second run would show up only in the count of send events at the
    // end.
    session->review().deliver("x", AppID::kestrel, false,
                              [](const PreparedPrompt&) { return SendOutcome::sent(); });
    settle();
    EXPECT_EQ(destination->sends.size(), 1);
    addComment("two");
    // The first delivery has finished, but its closing wait still counts as sending. The new
    // comment makes sure there would be something to send.
    model().onSend(); // during the 1.3 s wait
    settle();
    EXPECT_EQ(destination->sends.size(), 1);
    EXPECT_EQ(events("send").size(), 1);
}

TEST_F(SessionReviewTest, EmptyBatchAndSendWithoutSession) {
    threads(AppID::kestrel, {AgentThread{"t1", AppID::kestrel, "Fix header"}});
    model().setTab(AppID::kestrel);
    model().setSelected(QStringLiteral("t1"));
    session->showPanel(true);
    // Unlike the sends that are ignored for want of a target, an empty batch is reported: it sets
    // an error status and records a failed send event.
    session->review().send();
    settle();
    EXPECT_EQ(model().status(), "There are no comments yet.");
    EXPECT_TRUE(model().statusIsError());
    EXPECT_EQ(lastEvent("send")->props.value("error").toString(), "no_comments");
    EXPECT_TRUE(session->panels().panel()) << "the panel stays open";

    // From the menu, without a session: counters stay, the panel still hides.
    addComment("one");
    // The delivery itself succeeds, but the sent counters belong to a session and none was
    // started. Closing doesn't depend on one, and 1.4 s is just past the 1.3 s wait.
    session->review().send();
    settle();
    EXPECT_EQ(session->review().sentComments(), 0);
    EXPECT_FALSE(session->review().sent());
    fake.advance(1.4);
    EXPECT_FALSE(session->panels().panel());
}

TEST_F(SessionReviewTest, CopyPrompt) {
    session->review().copyPrompt();
    EXPECT_EQ(model().status(), "There are no comments yet.");
    EXPECT_TRUE(model().statusIsError());
    EXPECT_EQ(fake.fakePasteboard.plainText(), "") << "a failed copy leaves the pasteboard alone";

    addComment("Bigger");
    session->review().copyPrompt();
    ASSERT_TRUE(session->store().folder());
    EXPECT_EQ(model().status(),
              "Prompt copied. Its pictures are in " + session->store().folder()->toLocalFile() + ".");
    EXPECT_FALSE(model().statusIsError());
    EXPECT_TRUE(fake.fakePasteboard.plainText().contains("Bigger"));
    EXPECT_EQ(session->store().comments().size(), 1) << "copying keeps the batch";
    EXPECT_TRUE(usage.isEmpty()) << "copying records nothing";
    // The copied prompt refers to pictures in the folder, so copying marks the folder as used even
    // though nothing was sent.
    EXPECT_TRUE(session->store().folderUsed());
}

TEST_F(SessionReviewTest, ClearAndUndoTimings) {
    addComment("one");
    addComment("two");
    session->store().setOverallNote("note");
    session->review().clearAll();
    EXPECT_TRUE(session->store().comments().isEmpty());
    ASSERT_TRUE(model().undo());
    EXPECT_EQ(model().undo()->count, 2);
    EXPECT_EQ(model().undo()->started, fake.fakeClock.now());
    // Just inside the 6 s limit, undo brings back the comments and the overall note together.
    fake.advance(5.9);
    session->review().undoClear();
    EXPECT_EQ(session->store().comments().size(), 2);
    EXPECT_EQ(session->store().overallNote(), "note");
    EXPECT_FALSE(model().undo());

    session->review().clearAll();
    // The period is counted from the second clear, not the first: 6.05 s after it there is nothing
    // left to restore.
    fake.advance(6.05);
    EXPECT_FALSE(model().undo()) << "after 6 s the clear is final";
    EXPECT_FALSE(session->review().cleared());
    session->review().undoClear();
    EXPECT_TRUE(session->store().comments().isEmpty());

    // Two clears: the first batch is final when the second begins.
    addComment("a");
    // Only one batch can be put aside. Clearing "b" replaces "a" for good, so the undo brings back
    // "b" alone.
    session->review().clearAll();
    addComment("b");
    session->review().clearAll();
    session->review().undoClear();
    ASSERT_EQ(session->store().comments().size(), 1);
    EXPECT_EQ(session->store().comments()[0].text, "b");

    // A note alone is never put aside, but a pending clear is still made final.
    session->review().clearAll();
    session->store().setOverallNote("only a note");
    session->review().clearAll();
    EXPECT_FALSE(model().undo());
    EXPECT_FALSE(session->review().cleared());
    EXPECT_EQ(session->store().overallNote(), "only a note");
}

TEST_F(SessionReviewTest, ClearingDiscardsFilesUnlessThePromptUsedThem) {
    addComment("one");
    const QUrl shot = session->store().newShotURL();
    // Opening for writing creates the empty file, and the temporary object closes it at the end of
    // the statement.
    QFile(shot.toLocalFile()).open(QIODevice::WriteOnly);
    // The path is taken as text before the clear, so the check doesn't depend on what the store
    // says about its folder afterwards.
    const QString folder = session->store().folder()->toLocalFile();
    session->review().clearAll();
    EXPECT_TRUE(QFileInfo::exists(folder)) << "kept while undo is possible";
    // The files have to outlive the 6 s undo period, because restored comments would still need
    // their pictures.
    fake.advance(6.1);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(SessionReviewTest, ChooseFolder) {
    model().setTab(AppID::claude);
    session->review().chooseFolder();
    // The chooser is up and the call has returned: no modal loop, nothing picked yet.
    ASSERT_TRUE(fake.fakeDialogs.choosingFolder());
    ASSERT_TRUE(fake.fakeDialogs.lastFolderRequest);
    EXPECT_EQ(fake.fakeDialogs.lastFolderRequest->message, "Pick the folder the new session works in.");
    EXPECT_EQ(fake.fakeDialogs.lastFolderRequest->prompt, "Choose");
    EXPECT_EQ(fake.fakeDialogs.lastFolderRequest->startIn, home.path());
    EXPECT_FALSE(model().draft().project);
    // The panel stays live meanwhile: a tab change goes through.
    model().setTab(AppID::codex);
    model().setTab(AppID::claude);
    settle();
    // The trailing slash is dropped from the stored path, and the last part, "site", becomes the
    // project's name. The tab is back on Claude Code by now, and its draft receives the answer.
    ASSERT_TRUE(fake.fakeDialogs.answerFolder(home.path() + "/work/site/"));
    EXPECT_EQ(model().draft().project, (PickProject{"site", home.path() + "/work/site", std::nullopt}));
    EXPECT_TRUE(model().isNew());

    // Next time it starts in the draft's folder; cancelling changes nothing.
    session->review().chooseFolder();
    EXPECT_EQ(fake.fakeDialogs.lastFolderRequest->startIn, home.path() + "/work/site");
    ASSERT_TRUE(fake.fakeDialogs.answerFolder(std::nullopt));
    EXPECT_EQ(model().draft().project->name, "site");

    // Codex and Kestrel Code say "thread".
    model().setTab(AppID::codex);
    session->review().chooseFolder();
    EXPECT_EQ(fake.fakeDialogs.lastFolderRequest->message, "Pick the folder the new thread works in.");
}

TEST_F(SessionReviewTest, ReloadReadsTheTabCurrentWhenItRuns) {
    model().setTab(AppID::codex);
    model().onReload();
    // The reload is only queued at this point. Changing the tab before settle() shows that the tab
    // is read when the work runs, so Claude Code's threads are fetched and those of Codex are not.
    model().setTab(AppID::claude);
    settle();
    EXPECT_EQ(destination->threadReads, 1);
    EXPECT_TRUE(session->threads().threads().contains(AppID::claude));
    EXPECT_FALSE(session->threads().threads().contains(AppID::codex));
}

TEST_F(SessionReviewTest, CallbacksOutlivingTheControllerDoNothing) {
    // These must be copies taken before the reset, since model() reaches through the session.
    // Calling them afterwards must neither touch the destroyed controller nor start a thread read.
    const auto send = model().onSend;
    const auto edit = model().onEdit;
    const auto reload = model().onReload;
    session.reset();
    send();
    edit(QUuid::createUuid());
    reload();
    settle();
    EXPECT_EQ(destination->threadReads, 0);
}
