// Where the floating panel goes, how it switches form, and the place remembered per display.
#include "SessionTestSupport.h"

#include "platform/Defaults.h"
#include "session/ReviewableWindows.h"

namespace {

// Checks where the panel is put, how it moves between the pill and the expanded review, and what
// is kept under "panelPositions". The tests drive the session, move the fake clock so that motions
// can end, and compare frames in the bottom-left space. Both forms share one anchor, the middle of
// the panel's bottom edge, so a change of form or content leaves that point in place unless a
// clamp steps in. Saved anchors go through the fixture's fake defaults, so an entry has to be
// written before the show that should use it.
class SessionPanelTest : public SessionFixture {
protected:
    platform::Defaults& defaults = fake.fakeDefaults.standard();

    // Two displays side by side, the second to the right (ids 1 and 2). In the bottom-left
    // space the second one's frame is (1440, 100, 1280, 800).
    void twoDisplays() {
        fake.fakeScreens.list.append(
            platform::Display{2, QRectF(1440, 0, 1280, 800), QRectF(1440, 0, 1280, 760), 1});
    }
    // A null rectangle stands for no panel, so a comparison fails instead of dereferencing null.
    // Calling this moves the fake clock a full second, so a test that looks at a running motion
    // must not use it.
    QRectF shownFrame() {
        fake.advance(1); // let the motion finish
        return session->panels().panel() ? session->panels().panel()->frame() : QRectF();
    }
};

} // namespace

// The main display is 1440 × 900 with a 25-point menu bar: in the bottom-left space its
// visible frame is (0, 0, 1440, 875).
TEST_F(SessionPanelTest, FirstShowSitsCentredAboveTheBottom) {
    // With nothing saved, the anchor is half the main display's width and 24 above its visible
    // bottom. A pill 200 wide then starts at 720 - 100 = 620.
    session->showPanel(false);
    EXPECT_EQ(session->panels().anchor(), QPointF(720, 24));
    EXPECT_EQ(shownFrame(), QRectF(620, 24, 200, 40));
    EXPECT_FALSE(session->panelModel().expanded());
    EXPECT_FALSE(
        ReviewableWindows::markedOnly().contains(ReviewableWindows::number(session->panels().panel())));
}

TEST_F(SessionPanelTest, FrameMarginsAndClamps) {
    session->showPanel(false);
    struct Case {
        const char* what;
        QPointF anchor;
        QSize size;
        QRectF frame;
    };
    // The x of a frame is the anchor minus half the width, held 8 inside the visible frame: 50 -
    // 100 = -50 becomes 8, and 1430 - 100 = 1330 becomes 1440 - 8 - 200 = 1232. Where two limits
    // conflict, the right and top ones win: 1440 - 8 - 1500 = -68 and 875 - 8 - 900 = -33.
    // Rounding goes outward: 30.25 to 70.25 becomes 30 to 71, hence the height of 41.
    const Case cases[] = {
        {"centred on the anchor", {720, 100}, {200, 40}, QRectF(620, 100, 200, 40)},
        {"held 8 from the left", {50, 100}, {200, 40}, QRectF(8, 100, 200, 40)},
        {"held 8 from the right", {1430, 100}, {200, 40}, QRectF(1232, 100, 200, 40)},
        {"held 8 above the bottom", {720, 2}, {200, 40}, QRectF(620, 8, 200, 40)},
        {"too tall: top 8 below the visible top", {720, 24}, {360, 900}, QRectF(540, -33, 360, 900)},
        {"wider than the screen: the right clamp wins", {720, 24}, {1500, 40}, QRectF(-68, 24, 1500, 40)},
        {"half points grow to whole ones", {720.5, 30.25}, {201, 40}, QRectF(620, 30, 201, 41)},
        {"off every screen: the main one", {5000, 5000}, {200, 40}, QRectF(1232, 827, 200, 40)},
    };
    auto* pill = static_cast<SizedView*>(session->panels().pillHost());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous row's place and panel go first, and the second lets the hiding finish. The
        // new place and size are then set before the show, which works out the anchor from them.
        defaults.remove("panelPositions");
        session->panels().hidePanel();
        fake.advance(1);
        defaults.set("panelPositions", QVariantMap{{"pill-1", PanelHost::pointText(c.anchor)}});
        pillSize = c.size;
        session->showPanel(false);
        if (c.anchor.x() > 2000)
            EXPECT_EQ(session->panels().anchor(), QPointF(720, 24))
                << "a saved place off the display is ignored";
        else
            EXPECT_EQ(session->panels().panelFrame(false), c.frame);
    }
    Q_UNUSED(pill);
    session->panels().hidePanel();
    EXPECT_EQ(session->panels().panelFrame(false), QRectF()) << "no host, no frame";
}

TEST_F(SessionPanelTest, SavedAnchorPerDisplay) {
    twoDisplays();
    const platform::Display main = fake.fakeScreens.list[0], second = fake.fakeScreens.list[1];
    EXPECT_FALSE(session->panels().savedAnchor(main));
    // A key is "pill-" and the display's id, its value the text "{x, y}". Points are in the space
    // all displays share, so those of the second display begin at x = 1440.
    defaults.set("panelPositions", QVariantMap{{"pill-1", "{300, 200}"}, {"pill-2", "{2000, 150}"}});
    EXPECT_EQ(session->panels().savedAnchor(main), QPointF(300, 200));
    EXPECT_EQ(session->panels().savedAnchor(second), QPointF(2000, 150));
    // The first point would suit the second display but is past the main one's right edge at 1440.
    // The other has a fitting x, yet 50 is below the second display's bottom at y = 100.
    defaults.set("panelPositions", QVariantMap{{"pill-1", "{2000, 150}"}, {"pill-2", "{2000, 50}"}});
    EXPECT_FALSE(session->panels().savedAnchor(main)) << "a point outside the display's frame";
    EXPECT_FALSE(session->panels().savedAnchor(second));
    defaults.set("panelPositions", QVariantMap{{"pill-1", "garbage"}});
    EXPECT_FALSE(session->panels().savedAnchor(main));
    // One value that isn't text spoils the whole dictionary, even though the main display's own
    // entry is well formed.
    defaults.set("panelPositions", QVariantMap{{"pill-1", "{300, 200}"}, {"other", 5}});
    EXPECT_FALSE(session->panels().savedAnchor(main)) << "not a dictionary of texts";
    defaults.set("panelPositions", QStringLiteral("{300, 200}"));
    EXPECT_FALSE(session->panels().savedAnchor(main));
    EXPECT_EQ(PanelHost::pointFromText(PanelHost::pointText(QPointF(12.75, -3))), QPointF(12.75, -3));
}

TEST_F(SessionPanelTest, ADraggedPlaceIsRememberedForItsDisplay) {
    twoDisplays();
    defaults.set("panelPositions", QVariantMap{{"pill-2", "{2000, 150}"}, {"keep", "me"}});
    session->showPanel(false);
    // The show's motion has to end first, so that the frame set next counts as a drag.
    shownFrame();
    // The user drags the pill; frames set by motions are never stored.
    session->panels().panel()->setFrame(QRectF(100, 300, 200, 40), true);
    const auto stored = defaults.dictionaryValue("panelPositions");
    ASSERT_TRUE(stored);
    // The anchor is stored, not the frame's corner: x is 100 + 200 / 2 = 200 and y is the bottom
    // edge, 300.
    EXPECT_EQ(stored->value("pill-1").toString(), PanelHost::pointText(QPointF(200, 300)));
    EXPECT_EQ(stored->value("keep").toString(), "me") << "other entries are kept";
    EXPECT_EQ(stored->value("pill-2").toString(), "{2000, 150}");

    session->panels().hidePanel();
    fake.advance(1);
    session->showPanel(false);
    EXPECT_EQ(shownFrame(), QRectF(100, 300, 200, 40)) << "the pointer is on the main display";

    session->panels().hidePanel();
    fake.advance(1);
    // The show goes to the display under the pointer, and x = 1600 is past the main display's
    // 1440, so the "pill-2" entry applies.
    fake.fakeScreens.pointerAt = QPointF(1600, 400);
    session->showPanel(false);
    EXPECT_EQ(session->panels().anchor(), QPointF(2000, 150)) << "the second display's own place";
}

TEST_F(SessionPanelTest, SwitchingFormsAndToggling) {
    session->start();
    shownFrame();
    session->togglePanel(); // collapsed: prepares the review, then expands
    EXPECT_TRUE(session->panelModel().expanded());
    EXPECT_TRUE(session->panels().reviewHost()->isVisible());
    EXPECT_EQ(shownFrame(), QRectF(540, 24, 360, 400)) << "grows upward from the shared anchor";
    EXPECT_EQ(destination->threadReads, 3) << "the review was prepared: every visible app's threads";
    // The mark follows the form, not the window's existence: the panel is in the marked set while
    // expanded and leaves it on collapsing.
    EXPECT_TRUE(
        ReviewableWindows::markedOnly().contains(ReviewableWindows::number(session->panels().panel())));

    session->togglePanel(); // back to the pill during a session
    EXPECT_FALSE(session->panelModel().expanded());
    EXPECT_EQ(shownFrame(), QRectF(620, 24, 200, 40));
    EXPECT_FALSE(
        ReviewableWindows::markedOnly().contains(ReviewableWindows::number(session->panels().panel())));

    // Without a session the expanded review closes instead of collapsing.
    session->end();
    fake.advance(1);
    session->showPanel(true);
    shownFrame();
    session->togglePanel();
    EXPECT_FALSE(session->panels().panel());
    EXPECT_FALSE(session->panelModel().expanded());
}

TEST_F(SessionPanelTest, ExpandingDuringTheShowStartsFromItsTarget) {
    session->showPanel(false);
    fake.advance(0.1); // the pill's show still runs
    ASSERT_TRUE(session->panels().panel()->motion());
    // The frame is between two places at this moment. The review has to take its position from
    // where the pill was heading, or the shared anchor would depend on when the user expands.
    session->showPanel(true);
    EXPECT_TRUE(session->panelModel().expanded());
    EXPECT_EQ(shownFrame(), QRectF(540, 24, 360, 400));
}

TEST_F(SessionPanelTest, ContentChangesReFitThePanel) {
    session->showPanel(true);
    shownFrame();
    // The fitting size changes before the status does, so the re-fit that follows finds 500. The
    // bottom stays at 24 and the extra 100 goes to the top.
    static_cast<SizedView*>(session->panels().reviewHost())->setFitting(QSize(360, 500));
    session->panelModel().setStatus(QStringLiteral("Sent."));
    fake.advance(1);
    EXPECT_EQ(session->panels().panel()->frame(), QRectF(540, 24, 360, 500));

    // During a show the motion is retargeted rather than restarted.
    session->panels().hidePanel();
    fake.advance(1);
    session->showPanel(true);
    fake.advance(0.1);
    static_cast<SizedView*>(session->panels().reviewHost())->setFitting(QSize(360, 300));
    session->panels().relayoutPanel();
    // Advancing by a second here would finish the motion whose target is checked next.
    settle();
    ASSERT_TRUE(session->panels().panel()->motion());
    EXPECT_EQ(session->panels().panel()->motion()->target(), QRectF(540, 24, 360, 300));
}

TEST_F(SessionPanelTest, HidingWhileAClearAwaitsItsUndoMakesItFinal) {
    session->showPanel(true);
    FeedbackComment one;
    one.text = "one";
    session->store().append(one);
    session->review().clearAll();
    ASSERT_TRUE(session->panelModel().undo());
    // Hiding ends the chance to undo at once, with no time passing on the fake clock.
    session->panels().hidePanel();
    EXPECT_FALSE(session->review().cleared());
    EXPECT_FALSE(session->panelModel().undo());
    session->review().undoClear();
    EXPECT_TRUE(session->store().comments().isEmpty()) << "too late to undo";
    EXPECT_FALSE(ReviewableWindows::markedOnly().contains(0));
}
