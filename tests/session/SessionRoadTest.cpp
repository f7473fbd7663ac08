// The road of one comment, from the double-tap to the agent thread, on the fakes.
#include "SessionTestSupport.h"

#include "core/Sender.h"

#include "session/ScreenCapturer.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace {

using Type = platform::InputEvent::Type;
// The modifier of the double-tap. The fixture's hold uses the option flag instead, so the two
// gestures do not mix.
constexpr quint64 cmd = platform::InputEvent::command;

class SessionRoadTest : public SessionFixture {
protected:
    // Plays two short presses of one key as flag changes, where flags of 0 mean the key is up
    // again. With t = 1 the presses run from 1.0 to 1.1 and from 1.2 to 1.25; the times travel in
    // the events, so the fake clock need not move.
    void doubleTap(double t) {
        send(platform::FakeGlobalInput::flagsChanged(55, cmd, t));
        send(platform::FakeGlobalInput::flagsChanged(55, 0, t + 0.1));
        send(platform::FakeGlobalInput::flagsChanged(55, cmd, t + 0.2));
        send(platform::FakeGlobalInput::flagsChanged(55, 0, t + 0.25));
        settle(); // the double-tap acts on a later main turn
    }

    // Marks the button with a click and returns the open card's model.
    CardModel* markButton() {
        // Placed before the key goes down, because the lookup started by the hold reads the
        // pointer there and then.
        fake.fakeScreens.pointerAt = QPointF(140, 165); // on the button already
        EXPECT_FALSE(holdKey(true)) << "modifier changes are never swallowed";
        // The hold starts a lookup at the pointer; the moves made while it runs wait, and
        // only the newest of them is looked up after it.
        ax.clearLog();
        for (QPointF p : {QPointF(150, 170), QPointF(160, 170), QPointF(170, 172)})
            EXPECT_FALSE(move(p)) << "moves are never swallowed";
        // Nothing has run the queues since the hold, so its lookup must still be outstanding here.
        EXPECT_TRUE(session->hover().lookupBusy());
        settle();
        EXPECT_EQ(ax.hitPoints(), (QList<QPointF>{QPointF(140, 165), QPointF(170, 172)}));
        // The button, the paragraph and the article, nested around the pointer; the innermost one
        // gets the highlight.
        EXPECT_EQ(session->hover().levels().size(), 3);
        EXPECT_EQ(session->overlay().state().hover->frame, button->frame);

        // Unlike moves and modifier changes, the press and release of a marking click are
        // swallowed. Both come at the same point, so they count as a click and not as a box.
        EXPECT_TRUE(press(QPointF(170, 172)));
        EXPECT_TRUE(release(QPointF(170, 172)));
        // Checked before settling: the highlight is already known, so the release sets the
        // rectangle at once and only the picture is still to come.
        EXPECT_EQ(session->selection().pending(), button->frame);
        EXPECT_FALSE(session->card().model()) << "the card waits for the picture";
        settle(); // the screenshot
        // Null if no card opened, so callers assert on it before use.
        return session->card().model();
    }

    // Sends the saved comments to thread "t1". The destination's list must hold that thread
    // beforehand, and the lists must have arrived before a thread is selected, hence the settle in
    // between.
    void reviewAndSend() {
        session->prepareReview();
        session->showPanel(true);
        settle(); // the thread lists
        // The fixture puts the same scripted destination behind every agent, so this tab, not the
        // recorded send, decides the name that the usage event reports.
        session->panelModel().setTab(AppID::kestrel);
        session->panelModel().setSelected(QStringLiteral("t1"));
        session->panelModel().onSend();
        EXPECT_TRUE(session->panelModel().sending());
        settle(); // prompt writer and destination
    }
};

} // namespace

// Walks the whole way in order: tap, mark, save, review, send, and the delayed end of the session.
// Later steps rest on earlier ones, so the preconditions are asserts and the details are expects.
TEST_F(SessionRoadTest, OneCommentFromDoubleTapToTheAgentThread) {
    destination->list = {AgentThread{"t1", AppID::kestrel, "Fix header", "web", QStringLiteral("/src/web"),
                                     fake.fakeClock.now()}};
    // Without a running tap the double-tap would reach nobody.
    ASSERT_TRUE(session->startTap());
    doubleTap(1);
    ASSERT_TRUE(session->active());
    ASSERT_TRUE(session->panels().panel());
    EXPECT_FALSE(session->panelModel().expanded()) << "the session shows the pill";

    CardModel* card = markButton();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->number(), 1);
    EXPECT_EQ(card->crumb().size(), 3);
    EXPECT_TRUE(card->crumb().first().startsWith(QStringLiteral("button \u201cSave changes\u201d")));
    // Application and window title, as the mail window has no page address to show instead.
    EXPECT_EQ(card->place(), QStringLiteral("Mail \u00b7 Inbox"));
    EXPECT_FALSE(card->editing());

    // The blanks and the line break around the text are there to be trimmed on saving; the stored
    // text below has none.
    card->setText(QStringLiteral("  Make this bigger \n"));
    card->save();
    EXPECT_FALSE(session->card().model());
    EXPECT_FALSE(session->selection().pending());
    ASSERT_EQ(session->store().comments().size(), 1);
    // A copy, because a successful send empties the store and the picture's path is checked once
    // more after that.
    const FeedbackComment comment = session->store().comments().first();
    EXPECT_EQ(comment.text, "Make this bigger");
    EXPECT_EQ(comment.rect, button->frame);
    ASSERT_TRUE(comment.shotURL);
    // The picture covers the whole display, not just the button; the button's place in it is kept
    // separately in rect.
    EXPECT_EQ(comment.shotBounds, QRectF(0, 0, 1440, 900));
    EXPECT_TRUE(comment.thumbnail);
    EXPECT_EQ(comment.appName, "Mail");
    EXPECT_EQ(comment.windowTitle, "Inbox");
    EXPECT_EQ(comment.pid, appPid);
    ASSERT_TRUE(comment.element);
    // The picture is written in the background, so its file can be looked for only after this
    // wait.
    Sender::waitForSaves();
    EXPECT_TRUE(QFileInfo::exists(comment.shotURL->toLocalFile()));

    holdKey(false);
    reviewAndSend();
    ASSERT_EQ(destination->sends.size(), 1);
    EXPECT_EQ(destination->sends[0].threadID, "t1");
    EXPECT_TRUE(destination->sends[0].prompt.prompt.contains("Make this bigger"));
    EXPECT_EQ(destination->sends[0].prompt.crops.size(), 1);
    EXPECT_EQ(session->panelModel().status(), QStringLiteral("Sent to \u201cFix header\u201d."));
    EXPECT_FALSE(session->panelModel().statusIsError());
    EXPECT_TRUE(session->store().comments().isEmpty());
    EXPECT_FALSE(session->store().folder()) << "the next comment starts a new folder";
    EXPECT_TRUE(QFileInfo::exists(comment.shotURL->toLocalFile())) << "the pictures stay on disk";
    EXPECT_TRUE(session->panelModel().sending()) << "Send stays off through the wait";

    // The session outlives a successful send for a moment, so that its status can be read. It must
    // still be there at 1.2 and be gone at 1.2 + 0.15 = 1.35.
    fake.advance(1.2);
    EXPECT_TRUE(session->active());
    fake.advance(0.15);
    EXPECT_FALSE(session->active());
    EXPECT_FALSE(session->panels().panel());
    EXPECT_FALSE(session->panelModel().status());
    EXPECT_FALSE(session->panelModel().sending());

    // Read after the session has ended, so that both the send and the closing event have been
    // reported.
    const auto sendEvent = lastEvent("send");
    ASSERT_TRUE(sendEvent);
    EXPECT_EQ(sendEvent->props.value("destination").toString(), "kestrel");
    EXPECT_EQ(sendEvent->props.value("comments").toInt(), 1);
    EXPECT_EQ(sendEvent->props.value("screenshots").toInt(), 1);
    EXPECT_TRUE(sendEvent->props.value("ok").toBool());
    const auto endEvent = lastEvent("session_end");
    ASSERT_TRUE(endEvent);
    EXPECT_EQ(endEvent->props.value("comments").toInt(), 1) << "the sent comment counts";
    EXPECT_TRUE(endEvent->props.value("sent").toBool());
}

// Without permission to capture the screen the road stays open: the card, the saved comment and
// the sent prompt all come through, only without a picture.
TEST_F(SessionRoadTest, AFailedCaptureShowsItsMessageAndTheCommentGoesWithoutPicture) {
    destination->list = {AgentThread{"t1", AppID::kestrel, "Fix header"}};
    fake.fakeScreenCapture.granted = false;
    session->start();
    CardModel* card = markButton();
    ASSERT_TRUE(card) << "the card opens without a picture";
    // The message takes the line that otherwise names the application and window.
    EXPECT_EQ(card->place(), ScreenCapturer::noPermissionMessage);
    card->setText(QStringLiteral("Wrong colour"));
    card->save();
    ASSERT_EQ(session->store().comments().size(), 1);
    const FeedbackComment comment = session->store().comments().first();
    EXPECT_FALSE(comment.shotURL);
    EXPECT_FALSE(comment.thumbnail);
    // A null rectangle, since no display was captured.
    EXPECT_EQ(comment.shotBounds, QRectF());

    holdKey(false);
    reviewAndSend();
    ASSERT_EQ(destination->sends.size(), 1);
    EXPECT_TRUE(destination->sends[0].prompt.crops.isEmpty());
    EXPECT_TRUE(destination->sends[0].prompt.prompt.contains("Wrong colour"));
    // The event counts pictures, not comments: one comment went out here, with 0 screenshots.
    EXPECT_EQ(lastEvent("send")->props.value("screenshots").toInt(), 0);
    fake.advance(1.4);
    EXPECT_FALSE(session->active());
}

TEST_F(SessionRoadTest, AScreenshotThatCannotBeSavedKeepsTheCommentAndSaysWhy) {
    destination->list = {AgentThread{"t1", AppID::kestrel, "Fix header"}};
    session->start();
    CardModel* card = markButton();
    ASSERT_TRUE(card);
    // By the time the picture is written its folder is a file: the write fails, as on a
    // full disk, with the system's reason.
    const QString folder = session->store().ensureFolder().toLocalFile();
    // Done while the card is open and before saving: ensureFolder has already settled which folder
    // the comment uses, so the write goes to this very path.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    card->setText(QStringLiteral("Wrong colour"));
    card->save();
    Sender::waitForSaves();
    // Opening a path below a plain file fails with ENOTDIR. Taking the text from strerror keeps
    // the test independent of the system's wording.
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    ASSERT_EQ(session->store().comments().size(), 1);
    // The failure is noted on the stored comment some time after the write. The store is read anew
    // on each try, since a copy taken earlier would not change.
    ASSERT_TRUE(waitFor([&] { return session->store().comments().first().shotError.has_value(); }));
    const FeedbackComment comment = session->store().comments().first();
    EXPECT_EQ(comment.text, "Wrong colour") << "the comment is kept";
    EXPECT_EQ(comment.shotError, reason);
    EXPECT_FALSE(comment.thumbnail) << "no picture goes out, so none is shown";

    session->selection().edit(comment.id);
    ASSERT_TRUE(session->card().model());
    EXPECT_EQ(session->card().model()->place(), "Picture not saved: " + reason + ".");
    // Cancelling an edit leaves the comment as it was, so it is still there to be sent.
    session->card().model()->cancel();

    // Room again: the prompt is written, says why the picture is missing, and is sent.
    ASSERT_TRUE(QFile::remove(folder));
    // The blocking file is gone, but the prompt is written into this folder, so it has to exist
    // again.
    ASSERT_TRUE(QDir().mkdir(folder));
    holdKey(false);
    reviewAndSend();
    ASSERT_EQ(destination->sends.size(), 1);
    EXPECT_TRUE(destination->sends[0].prompt.prompt.contains(
        "1. Wrong colour\n   (No picture: it could not be saved: " + reason + ".)\n"));
    EXPECT_TRUE(destination->sends[0].prompt.crops.isEmpty());
}

// Differs from a failed write in its timing: the folder is needed while saving, so the reason is
// on the comment at once, with no wait, and the comment gets no picture path at all.
TEST_F(SessionRoadTest, ACommentWhoseFolderCannotBeMadeSaysWhyItHasNoPicture) {
    destination->list = {AgentThread{"t1", AppID::kestrel, "Fix header"}};
    session->start();
    CardModel* card = markButton();
    ASSERT_TRUE(card);
    QFile blocker(Sender::root().toLocalFile()); // a file where the feedback root goes
    // Opening a directory for writing would fail, so this also shows that marking the button has
    // not yet created the feedback root.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    card->setText(QStringLiteral("Wrong colour"));
    card->save();
    ASSERT_EQ(session->store().comments().size(), 1);
    const FeedbackComment comment = session->store().comments().first();
    EXPECT_FALSE(comment.shotURL);
    EXPECT_FALSE(comment.thumbnail);
    EXPECT_EQ(comment.shotError, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
}
