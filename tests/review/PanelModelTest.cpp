/*
 * Checks how PanelModel keeps its selections, drafts, search text and picker flag in memory, and
 * which of those reach the stored defaults. A test puts raw values into the fake platform's
 * defaults and then builds a model to see what loads, or calls a setter and reads the stored key
 * back. The two sides differ on purpose: the marker for a new thread and a draft's title exist in
 * the model but are not written. Whether the Claude app is installed also decides how a draft
 * loads, so a test settles that before it builds the model.
 */
#include "review/PanelModel.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

const QString claudeBundle = QStringLiteral("com.anthropic.claudefordesktop");

class PanelModelTest : public ::testing::Test {
protected:
    // The order of these members matters, since they are built from top to bottom and destroyed in
    // reverse. The fake has to exist before the scope that installs it, and the shared preferences
    // are created inside that scope; defaults is a reference into the fake and owns nothing.
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs::SharedScope prefs;
    platform::Defaults& defaults = fake.fakeDefaults.standard();

    // An entry in the fake's table of app locations is what makes the app count as installed. A
    // test may flip this while a model is alive, because the default draft is worked out again at
    // each reading.
    void claudeApp(bool present) {
        if (present)
            fake.fakeWorkspace.appLocations.insert(claudeBundle,
                                                   QStringLiteral("/usr/share/applications/claude"));
        else
            fake.fakeWorkspace.appLocations.remove(claudeBundle);
    }
    // The path follows from the name, so project("web") gives "/src/web". Two calls with one name
    // therefore differ in nothing but the identifier, which the draft test uses to show that the
    // identifier takes part in the comparison.
    static PickProject project(const QString& name, std::optional<QString> id = std::nullopt) {
        return PickProject{name, QStringLiteral("/src/") + name, std::move(id)};
    }
};

} // namespace

TEST_F(PanelModelTest, StartsFromTheSettingsAndStoredSelections) {
    // The preference and the three stored values have to be in place before the model is built, as
    // the test looks at what a new model starts with.
    Prefs::shared().setDefaultApp(AppID::kestrel);
    defaults.set("lastThreadID", QStringLiteral("k-1"));
    defaults.set("lastThreadID.claude", QStringLiteral("term:abc"));
    defaults.set("lastThreadID.codex", 42); // not a text: nothing selected
    PanelModel model;
    EXPECT_FALSE(model.expanded());
    EXPECT_FALSE(model.sessionActive());
    EXPECT_EQ(model.tab(), Prefs::shared().openingApp());
    // Codex has no entry at all, rather than an empty one: its stored 42 is skipped, and the other
    // two keys still load.
    EXPECT_EQ(model.selections(),
              (PanelModel::Selections{{AppID::kestrel, "k-1"}, {AppID::claude, "term:abc"}}));
    EXPECT_TRUE(model.drafts().isEmpty());
    EXPECT_FALSE(model.undo());
    EXPECT_FALSE(model.status());
}

TEST_F(PanelModelTest, SelectionKeysAndTheWriteRuleOfSelected) {
    EXPECT_EQ(PanelModel::selectionKey(AppID::kestrel), "lastThreadID");
    EXPECT_EQ(PanelModel::selectionKey(AppID::codex), "lastThreadID.codex");
    EXPECT_EQ(PanelModel::selectionKey(AppID::claude), "lastThreadID.claude");

    PanelModel model;
    model.setTab(AppID::codex);
    model.setSelected(QStringLiteral("t-7"));
    EXPECT_EQ(defaults.stringValue("lastThreadID.codex"), "t-7");
    // Selecting the marker leaves "t-7" under the key. That leftover is what resetNew() later goes
    // back to, so writing or clearing the key here would lose the user's last thread.
    model.setSelected(PanelModel::newMarker);
    EXPECT_TRUE(model.isNew());
    EXPECT_EQ(defaults.stringValue("lastThreadID.codex"), "t-7") << "the marker is never stored";
    // No selection differs from the marker: it removes the key, so the next launch starts with
    // nothing selected in this tab.
    model.setSelected(std::nullopt);
    EXPECT_FALSE(model.selected());
    EXPECT_FALSE(defaults.contains("lastThreadID.codex"));
    EXPECT_FALSE(defaults.contains("lastThreadID")) << "other tabs untouched";
}

// What a stored draft loads as, with and without the Claude desktop app.
TEST_F(PanelModelTest, StoredDraftsTable) {
    struct Case {
        const char* stored;
        bool claude;
        // Empty when the stored text is refused as a whole. A refused text gives no partial draft,
        // even if some of its fields are readable.
        std::optional<NewDraft> loads;
    };
    // The expected result for the first row. The second row stores the same text without the app
    // installed, so its project survives while the choice falls back from app to terminal.
    const NewDraft withProject{PickProject{"web", "/src/web", "K9"}, "", ClaudeOpenIn::app};
    const Case cases[] = {
        {R"({"openIn":"app","project":{"name":"web","path":"/src/web","kestrelID":"K9"}})", true,
         withProject},
        {R"({"openIn":"app","project":{"name":"web","path":"/src/web","kestrelID":"K9"}})", false,
         NewDraft{withProject.project, "", ClaudeOpenIn::terminal}},
        {R"({"openIn":"terminal"})", true, NewDraft{std::nullopt, "", ClaudeOpenIn::terminal}},
        {R"({"openIn":"app","title":"typed before quitting","extra":1})", true,
         NewDraft{std::nullopt, "", ClaudeOpenIn::app}},
        {R"({"openIn":"app","project":{"name":"web","path":"/src/web"}})", true,
         NewDraft{PickProject{"web", "/src/web", std::nullopt}, "", ClaudeOpenIn::app}},
        {R"({"project":{"name":"web","path":"/src/web"}})", true, std::nullopt},   // no openIn
        {R"({"openIn":"window"})", true, std::nullopt},                            // unknown choice
        {R"({"openIn":"app","project":{"name":"web"}})", true, std::nullopt},      // no path
        {R"({"openIn":"app","project":{"path":"/src/web"}})", true, std::nullopt}, // no name
        {R"({"openIn":"app","project":"web"})", true, std::nullopt},               // not an object
        {R"(not json)", true, std::nullopt},
        {R"([1,2])", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        claudeApp(c.claude);
        defaults.set("newThread.codex", QByteArray(c.stored));
        // A new model for each row, because the stored value is overwritten in place and a model
        // from an earlier row would still hold its own draft.
        PanelModel model;
        model.setTab(AppID::codex);
        if (c.loads) {
            ASSERT_TRUE(model.drafts().contains(AppID::codex));
            EXPECT_EQ(model.drafts().value(AppID::codex), *c.loads);
        } else {
            EXPECT_FALSE(model.drafts().contains(AppID::codex));
            EXPECT_EQ(model.draft(),
                      (NewDraft{std::nullopt, "", c.claude ? ClaudeOpenIn::app : ClaudeOpenIn::terminal}))
                << "the default draft stands in";
            // Refusing a text must not erase or rewrite it. Reading the default draft just before
            // this would have replaced the bytes if draft() stored what it returns.
            EXPECT_EQ(defaults.dataValue("newThread.codex"), QByteArray(c.stored))
                << "the stored value stays";
        }
    }
}

TEST_F(PanelModelTest, DefaultDraftFollowsTheClaudeApp) {
    claudeApp(false);
    PanelModel model;
    EXPECT_EQ(model.draft().openIn, ClaudeOpenIn::terminal);
    claudeApp(true);
    EXPECT_EQ(model.draft().openIn, ClaudeOpenIn::app) << "worked out afresh for every default draft";
    EXPECT_FALSE(model.draft().project);
    EXPECT_TRUE(model.drafts().isEmpty()) << "reading does not store";
}

TEST_F(PanelModelTest, SetDraftWritesOnlyWhenProjectOrOpenInChange) {
    PanelModel model;
    int published = 0;
    QObject::connect(&model, &PanelModel::draftsChanged, [&published] { ++published; });
    const QString key = PanelModel::draftKey(AppID::claude);
    EXPECT_EQ(key, "newThread.claude");

    // This draft has no project and no title, yet it is written, since there is no earlier draft
    // of this app to compare it with.
    model.setDraft(NewDraft{std::nullopt, "", ClaudeOpenIn::terminal}, AppID::claude);
    EXPECT_TRUE(defaults.contains(key)) << "the first draft of an app is always written";
    EXPECT_EQ(defaults.dataValue(key), QByteArray(R"({"openIn":"terminal"})"));

    // Removing the key behind the model's back turns it into a detector: if it is there again
    // after the next setDraft(), that call wrote. The model still compares against its own draft
    // in memory, not against the defaults.
    defaults.remove(key);
    model.setDraft(NewDraft{std::nullopt, "Fix the header", ClaudeOpenIn::terminal}, AppID::claude);
    EXPECT_FALSE(defaults.contains(key)) << "a title alone writes nothing";
    EXPECT_EQ(model.drafts().value(AppID::claude).title, "Fix the header");
    EXPECT_EQ(published, 2) << "but is published";

    // The title stays the same and the project goes from none to "web", so the project alone
    // causes this write. The title is still left out of the stored object, as the last check of
    // this block shows.
    model.setDraft(NewDraft{project("web", "K1"), "Fix the header", ClaudeOpenIn::terminal}, AppID::claude);
    ASSERT_TRUE(defaults.contains(key));
    const QJsonObject stored = QJsonDocument::fromJson(*defaults.dataValue(key)).object();
    EXPECT_EQ(stored.value("openIn").toString(), "terminal");
    EXPECT_EQ(stored.value("project").toObject().value("kestrelID").toString(), "K1");
    EXPECT_FALSE(stored.contains("title"));

    defaults.remove(key);
    model.setDraft(NewDraft{project("web", "K1"), "", ClaudeOpenIn::app}, AppID::claude);
    EXPECT_TRUE(defaults.contains(key)) << "a new open-in choice is written";
    defaults.remove(key);
    // Name, path and open-in choice equal those of the previous draft; the one difference is the
    // identifier, which goes from "K1" to none.
    model.setDraft(NewDraft{project("web"), "", ClaudeOpenIn::app}, AppID::claude);
    EXPECT_TRUE(defaults.contains(key)) << "a project that lost its identifier differs";

    // Round trip: the title is not kept across launches.
    model.setDraft(NewDraft{project("api"), "typed", ClaudeOpenIn::app}, AppID::claude);
    // Needed before the second model is built: without the app, the stored choice would load as
    // terminal and the comparison below would fail for a reason unrelated to the title.
    claudeApp(true);
    PanelModel next;
    EXPECT_EQ(next.drafts().value(AppID::claude), (NewDraft{project("api"), "", ClaudeOpenIn::app}));
}

TEST_F(PanelModelTest, StartNewPickAndResetNew) {
    PanelModel model;
    model.setTab(AppID::codex);
    model.setSelected(QStringLiteral("t-1"));
    model.setQuery("abc");
    // With no project in the Codex draft there is nothing to start a thread in, so the selection
    // stays on "t-1" until pick() supplies one. The search is emptied because the same text would
    // now filter projects.
    model.startNew();
    EXPECT_TRUE(model.picking()) << "no project yet: the picker opens";
    EXPECT_EQ(model.query(), "");
    EXPECT_EQ(model.selected(), "t-1");

    // A pick for another tab leaves this tab's picker and search alone.
    model.setQuery("we");
    // The pick still takes full effect for Claude: its selection becomes the marker, though
    // nothing is stored for it.
    model.pick(project("api"), AppID::claude);
    EXPECT_TRUE(model.picking());
    EXPECT_EQ(model.query(), "we");
    EXPECT_EQ(model.selections().value(AppID::claude), PanelModel::newMarker);
    EXPECT_FALSE(defaults.contains("lastThreadID.claude"));

    model.pick(project("web"), AppID::codex);
    EXPECT_FALSE(model.picking());
    EXPECT_EQ(model.query(), "");
    EXPECT_TRUE(model.isNew());
    EXPECT_EQ(model.draft().project, project("web"));
    EXPECT_EQ(defaults.stringValue("lastThreadID.codex"), "t-1") << "the marker is not stored";

    NewDraft titled = model.draft();
    titled.title = "Header";
    model.setDraft(titled, AppID::codex);
    // The way back runs through the defaults: the marker was never written over "t-1", so the
    // stored value is still the thread selected before. The title is dropped and the project kept,
    // ready for the next new thread.
    model.resetNew(AppID::codex);
    EXPECT_EQ(model.selected(), "t-1") << "the stored thread is selected again";
    EXPECT_EQ(model.draft().title, "");
    EXPECT_EQ(model.draft().project, project("web"));

    // With a project, startNew selects the marker and closes the picker.
    model.setPicking(true);
    // The picker was opened by hand just before, so finding it closed afterwards proves that
    // startNew() closed it.
    model.startNew();
    EXPECT_TRUE(model.isNew());
    EXPECT_FALSE(model.picking());

    // resetNew with a real thread selected changes nothing, not even the title.
    model.setSelected(QStringLiteral("t-2"));
    titled.title = "Keep";
    model.setDraft(titled, AppID::codex);
    model.resetNew(AppID::codex);
    EXPECT_EQ(model.selected(), "t-2");
    EXPECT_EQ(model.draft().title, "Keep");

    // Nothing stored: the marker gives way to no selection.
    model.resetNew(AppID::claude);
    // Claude's marker comes from the pick() made earlier for that tab. With no stored thread to
    // return to, the entry is removed instead of being left on the marker.
    EXPECT_FALSE(model.selections().contains(AppID::claude));
}

TEST_F(PanelModelTest, ShowSettledIsPerTab) {
    PanelModel model;
    model.setTab(AppID::codex);
    model.setShowSettled(true);
    model.setTab(AppID::claude);
    EXPECT_FALSE(model.showSettled());
    model.setShowSettled(true);
    // Switching on and off again shows that the tab leaves the set; the final comparison would
    // fail if Claude stayed in it.
    model.setShowSettled(false);
    model.setTab(AppID::codex);
    EXPECT_TRUE(model.showSettled());
    EXPECT_EQ(model.showSettledIn(), QSet<AppID>{AppID::codex});
}
