/*
 * Checks the rules for starting a new thread in two layers: free functions that decide texts and
 * visibility from plain values, then the row and project picker driven through a shared panel
 * model. The widget tests set the model up, send clicks or keys to a widget, and read the outcome
 * back from the model, the widgets and the stored draft bytes. The fixture supplies fake settings,
 * so what was saved can be compared with what is only held in memory. Tests that need the row and
 * the picker to swap places put both in a small host window that follows the model's picking
 * state.
 */
#include "review/NewThread.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "review/ProjectPicker.h"
#include "style/Theme.h"
#include "support/Input.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using input::click;
using input::key;

// The image starts fully transparent, so a spot that no widget paints reads as alpha 0. The row
// background test relies on this to tell a plain row from a filled one.
QColor pixel(QWidget* w, QPointF at) {
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    return image.pixelColor(at.toPoint());
}

// Two calls with the same arguments give equal projects, so tests build the expected value afresh
// instead of keeping the first one.
PickProject project(const QString& name, std::optional<QString> id = std::nullopt) {
    return PickProject{name, QStringLiteral("/home/ab/src/") + name, std::move(id)};
}

class NewThreadTest : public ::testing::Test {
protected:
    // Member order matters: the fake must exist before the scope that installs it, and both before
    // the model. Destruction runs in reverse, so the model goes while the fake platform is still
    // in place.
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs::SharedScope prefs;
    bool claudeApp = false;
    // The lambda reads claudeApp each time it is called, so a test can change the flag after the
    // model has been built.
    PanelModel model{[this] { return claudeApp; }};

    NewThreadTest() { fake.fakeEnv.setHome(QStringLiteral("/home/ab")); }

    // A missing entry and an empty one both come back as empty bytes. A test that needs a draft to
    // be there must check for that separately.
    QByteArray stored(AppID app) {
        return fake.fakeDefaults.standard().dataValue(PanelModel::draftKey(app)).value_or(QByteArray());
    }
};

// The thread picker's list region in small: the row over the list, or the picker in its
// place while a project is being picked.
struct Host {
    // The window owns the row and the picker through its layout; the two pointers below are only
    // for access and are not deleted here.
    QWidget window;
    NewThreadRow* row;
    ProjectPicker* picker;

    explicit Host(PanelModel& model) {
        auto* layout = new QVBoxLayout(&window);
        row = new NewThreadRow(model);
        picker = new ProjectPicker(model);
        layout->addWidget(row);
        layout->addWidget(picker);
        auto follow = [this, &model] {
            row->setVisible(!model.picking());
            picker->setVisible(model.picking());
        };
        // The window is the connection's context, so the lambda, which holds this and the model by
        // reference, is disconnected when the window is destroyed.
        QObject::connect(&model, &PanelModel::pickingChanged, &window, follow);
        // The signal reports only later changes, so the first call sets the starting visibility by
        // hand.
        follow();
        window.resize(360, 340);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        // Lets pending show and layout events run, so that widget geometry is settled before a
        // test clicks at a computed point.
        QApplication::processEvents();
    }
};

} // namespace

TEST(NewThreadDecisions, TitleFieldPerTab) {
    struct Case {
        AppID tab;
        ClaudeOpenIn openIn;
        bool title;
    };
    // The open-in choice matters for one tab only: claude has a title field in the terminal but
    // not in the app. Kestrel has one either way and codex has none either way.
    const Case cases[] = {
        {AppID::kestrel, ClaudeOpenIn::app, true}, {AppID::kestrel, ClaudeOpenIn::terminal, true},
        {AppID::codex, ClaudeOpenIn::app, false},  {AppID::codex, ClaudeOpenIn::terminal, false},
        {AppID::claude, ClaudeOpenIn::app, false}, {AppID::claude, ClaudeOpenIn::terminal, true},
    };
    for (const Case& c : cases) {
        NewDraft draft;
        draft.openIn = c.openIn;
        EXPECT_EQ(showsTitleField(c.tab, draft), c.title)
            << rawValue(c.tab).toStdString() << " " << rawValue(c.openIn).toStdString();
    }
}

TEST(NewThreadDecisions, TextsPerTab) {
    EXPECT_EQ(restingHelp(AppID::kestrel), "Start a new thread (Ctrl N)");
    EXPECT_EQ(restingHelp(AppID::codex), "Start a new thread (Ctrl N)");
    EXPECT_EQ(restingHelp(AppID::claude), "Start a new session (Ctrl N)");
    EXPECT_EQ(projectListHeading(AppID::kestrel), "RECENT PROJECTS");
    EXPECT_EQ(projectListHeading(AppID::codex), "RECENT FOLDERS");
    EXPECT_EQ(projectListHeading(AppID::claude), "RECENT FOLDERS");
    EXPECT_EQ(emptyProjectsText(""), "None yet.");
    EXPECT_EQ(emptyProjectsText("x"), "No match.");
    EXPECT_EQ(emptyProjectsText("  "), "No match.") << "spaces are search text too";
    // The second argument tells whether the desktop app is there; both the claude tab and the app
    // are needed.
    EXPECT_TRUE(showsOpenIn(AppID::claude, true));
    EXPECT_FALSE(showsOpenIn(AppID::claude, false));
    EXPECT_FALSE(showsOpenIn(AppID::kestrel, true));
    EXPECT_FALSE(showsOpenIn(AppID::codex, true));
}

TEST(NewThreadDecisions, ShortenPath) {
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    // The home prefix must end at a slash. "/home/ab/x" loses its first 8 characters and becomes
    // "~/x", while in "/home/abc/x" the next character is "c", so the path stays whole. An empty
    // home needs its own rule, because "/usr/bin" begins with an empty prefix followed by a slash
    // and would otherwise turn into "~/usr/bin".
    const Case cases[] = {
        {"/home/ab/src/app", "/home/ab", "~/src/app"},
        {"/home/ab/x", "/home/ab", "~/x"},
        {"/home/ab", "/home/ab", "/home/ab"}, // home itself stays in full
        {"/home/ab/", "/home/ab", "~/"},
        {"/home/abc/x", "/home/ab", "/home/abc/x"}, // a sibling sharing the prefix
        {"/srv/work", "/home/ab", "/srv/work"},
        {"/usr/bin", "", "/usr/bin"}, // no home folder known
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortenPath(c.path, c.home), c.shown) << c.path << " in " << c.home;
}

TEST_F(NewThreadTest, FacesPerTab) {
    struct Case {
        AppID tab;
        ClaudeOpenIn openIn;
        bool title;
    };
    const Case cases[] = {
        {AppID::kestrel, ClaudeOpenIn::terminal, true},
        {AppID::codex, ClaudeOpenIn::terminal, false},
        {AppID::claude, ClaudeOpenIn::app, false},
        {AppID::claude, ClaudeOpenIn::terminal, true},
    };
    // One row serves all the cases, so it has to follow every model change and keep nothing from
    // the case before.
    NewThreadRow row(model);
    row.resize(360, row.sizeHint().height());
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.tab).toStdString() + " " + rawValue(c.openIn).toStdString());
        model.setTab(c.tab);
        // Selecting a real thread puts the row back to rest after the previous case left the
        // new-thread marker selected.
        model.setSelected(QStringLiteral("t-1"));
        EXPECT_FALSE(row.picked());
        EXPECT_TRUE(row.titleField()->isHidden());
        EXPECT_EQ(row.toolTip(), restingHelp(c.tab));

        NewDraft draft;
        draft.project = project("app");
        draft.openIn = c.openIn;
        model.setDraft(draft, c.tab);
        EXPECT_FALSE(row.picked()) << "a real thread is selected: the row rests, showing the project";
        EXPECT_EQ(restingDetail(model.draft()), "app");

        model.setSelected(PanelModel::newMarker);
        EXPECT_TRUE(row.picked());
        EXPECT_EQ(!row.titleField()->isHidden(), c.title);
        EXPECT_TRUE(row.toolTip().isEmpty());
        if (c.title) {
            // The limit is the current size hint, since the height set before the loop came from a
            // hint taken before any tab or draft was set.
            EXPECT_LE(row.titleField()->geometry().bottom(), row.sizeHint().height())
                << "the field is inside the row";
        }
    }
    EXPECT_EQ(restingDetail(NewDraft{}), "pick a project");
}

TEST_F(NewThreadTest, ChangeReopensThePickerKeepingTheChoice) {
    model.setTab(AppID::codex);
    model.pick(project("app"), AppID::codex);
    NewThreadRow row(model);
    row.resize(360, row.sizeHint().height());
    ASSERT_TRUE(row.picked());
    // Seeds the search so that the empty query checked below shows that the click cleared it.
    model.setQuery(QStringLiteral("left over"));
    click(&row, row.changeRect().center());
    EXPECT_TRUE(model.picking());
    EXPECT_EQ(model.query(), "");
    EXPECT_TRUE(model.isNew());
    EXPECT_EQ(model.draft().project, project("app"));
}

TEST_F(NewThreadTest, RestingClickAndCommandN) {
    Host host(model);
    ASSERT_EQ(QApplication::activeWindow(), &host.window);
    model.setTab(AppID::kestrel);
    model.setQuery(QStringLiteral("abc"));

    // No project yet: Ctrl+N opens the picker on an empty search.
    key(host.row, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(model.picking());
    EXPECT_EQ(model.query(), "");
    // Opening the picker this way leaves no thread selected, unlike the step with a draft project,
    // which selects the marker.
    EXPECT_FALSE(model.selected());

    // While the picker is open Ctrl+N does nothing.
    model.setQuery(QStringLiteral("q"));
    key(host.picker, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(model.picking());
    // Opening the picker clears the search, as the first step showed, so a surviving "q" proves
    // that the key did not open it again.
    EXPECT_EQ(model.query(), "q");

    // With a draft project Ctrl+N selects the new-thread marker.
    model.setPicking(false);
    model.setDraft(NewDraft{project("app"), {}, ClaudeOpenIn::terminal}, AppID::kestrel);
    model.setSelected(QStringLiteral("t-1"));
    key(host.row, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(model.isNew());
    EXPECT_FALSE(model.picking());
    EXPECT_TRUE(host.row->picked());

    // A click on the resting row does the same as Ctrl+N.
    model.setSelected(QStringLiteral("t-1"));
    click(host.row, host.row->restingRect().center());
    EXPECT_TRUE(model.isNew());
}

TEST_F(NewThreadTest, BackAndEscapeCloseThePickerWithAnEmptySearch) {
    Host host(model);
    model.setTab(AppID::codex);
    model.setDraft(NewDraft{project("app"), {}, ClaudeOpenIn::terminal}, AppID::codex);
    model.setSelected(QStringLiteral("t-1"));
    // Taken after the draft is set, so the later comparison isolates what closing the picker
    // writes.
    const QByteArray before = stored(AppID::codex);

    for (int viaEscape = 0; viaEscape < 2; ++viaEscape) {
        SCOPED_TRACE(viaEscape ? "Escape" : "Back");
        model.setPicking(true);
        model.setQuery(QStringLiteral("abc"));
        // The host shows the picker when picking turns on; without that, the back click would go
        // to a hidden widget.
        ASSERT_TRUE(host.picker->isVisible());
        if (viaEscape)
            key(host.picker, Qt::Key_Escape);
        else
            click(host.picker, host.picker->backRect().center());
        EXPECT_FALSE(model.picking());
        EXPECT_EQ(model.query(), "");
        EXPECT_EQ(model.selected(), "t-1");
        EXPECT_EQ(model.draft().project, project("app"));
        EXPECT_EQ(stored(AppID::codex), before);
    }
}

TEST_F(NewThreadTest, OpenInRowOnlyForClaudeWithTheDesktopApp) {
    struct Case {
        AppID tab;
        bool app;
        bool shown;
    };
    const Case cases[] = {
        {AppID::claude, true, true},
        {AppID::claude, false, false},
        {AppID::codex, true, false},
        {AppID::kestrel, true, false},
    };
    ProjectPicker picker(model);
    picker.resize(360, 292);
    for (const Case& c : cases) {
        // The flag is set before the tab because the tab change is what leads the picker to look
        // again. The first two cases keep the same tab and differ only in the flag, so the open-in
        // row must also go when the tab value stays equal.
        claudeApp = c.app;
        model.setTab(c.tab);
        EXPECT_EQ(picker.openIn() != nullptr, c.shown) << rawValue(c.tab).toStdString() << " app " << c.app;
    }

    claudeApp = true;
    model.setTab(AppID::codex);
    model.setTab(AppID::claude);
    // Fetched only after the switch to claude, because the pointer is null on tabs without the
    // row.
    QWidget* openIn = picker.openIn();
    ASSERT_TRUE(openIn);
    EXPECT_EQ(openIn->width(), 170);
    // The cast is unchecked: it holds only while the picker builds this row from a
    // MiniSegmentedBase.
    auto* segmented = static_cast<MiniSegmentedBase*>(openIn);
    EXPECT_EQ(segmented->titles(), (QStringList{"Claude app", "Terminal"}));
    EXPECT_EQ(segmented->selectedIndex(), 0) << "the default draft opens in the found app";

    click(segmented, segmented->segmentRects()[1].center());
    EXPECT_EQ(model.draft().openIn, ClaudeOpenIn::terminal);
    EXPECT_EQ(segmented->selectedIndex(), 1);
    // The open-in choice is saved at once, under the claude tab's own key.
    const auto storedDraft = NewDraft::fromJson(stored(AppID::claude));
    ASSERT_TRUE(storedDraft);
    EXPECT_EQ(storedDraft->openIn, ClaudeOpenIn::terminal);
    // The header, the open-in row and the heading sit above the list.
    EXPECT_GT(picker.scrollArea()->y(), openIn->geometry().bottom());
}

TEST_F(NewThreadTest, EmptyListTexts) {
    ProjectPicker picker(model);
    picker.setProjects({});
    EXPECT_EQ(picker.list()->emptyText(), "None yet.");
    model.setQuery(QStringLiteral("   "));
    EXPECT_EQ(picker.list()->emptyText(), "No match.");
    model.setQuery(QStringLiteral("zz"));
    EXPECT_EQ(picker.list()->emptyText(), "No match.");
    // The query is still "zz", yet the text disappears: it is shown only when the list handed over
    // is empty, and the query merely selects which text.
    picker.setProjects({project("app")});
    EXPECT_EQ(picker.list()->emptyText(), "");
}

TEST_F(NewThreadTest, CurrentProjectRowHasTheFieldBackground) {
    model.setTab(AppID::codex);
    model.setDraft(NewDraft{project("b"), {}, ClaudeOpenIn::terminal}, AppID::codex);
    ProjectPicker picker(model);
    // The third project shares its name with the current one but not its path, so matching by name
    // alone would mark two rows.
    picker.setProjects({project("a"), project("b"), PickProject{"b", "/elsewhere/b", std::nullopt}});
    picker.resize(360, 292);
    ProjectList* list = picker.list();
    // The list is never shown here, so it is given its full height by hand; otherwise the sampled
    // rows could lie outside the rendered image.
    list->resize(360, list->sizeHint().height());
    EXPECT_FALSE(list->isCurrent(0));
    EXPECT_TRUE(list->isCurrent(1));
    EXPECT_FALSE(list->isCurrent(2)) << "same name, other path";

    // Samples 4 pixels inside the left edge of the row's hit area at half height, where a fill
    // shows away from its corners.
    auto background = [&](int index) {
        const QRectF r = PickRow::hitRect(list->rowRect(index));
        return pixel(list, QPointF(r.left() + 4, r.center().y()));
    };
    EXPECT_EQ(background(1), Theme::field());
    EXPECT_EQ(background(0).alpha(), 0);
    EXPECT_EQ(background(2).alpha(), 0);
    // "Choose folder…" follows the rule, below every project.
    EXPECT_GT(list->chooseFolder()->y(), list->rowRect(2).bottom());
    EXPECT_TRUE(list->chooseFolder()->look().accent);
}

TEST_F(NewThreadTest, ClickOnAProjectPicksIt) {
    Host host(model);
    model.setTab(AppID::codex);
    // With no draft project, starting a new thread opens the picker instead of going straight to
    // the marker.
    model.startNew();
    ASSERT_TRUE(model.picking());
    model.setQuery(QStringLiteral("ap"));
    host.picker->setProjects({project("api"), project("app")});
    QApplication::processEvents();
    ProjectList* list = host.picker->list();
    // Guards the click below: row 1 must lie inside the list once the layout has run.
    ASSERT_GT(list->height(), list->rowRect(1).bottom());

    // Rows count from 0, so this is "app", not "api".
    click(list, list->rowRect(1).center());
    EXPECT_FALSE(model.picking());
    EXPECT_EQ(model.query(), "");
    EXPECT_TRUE(model.isNew());
    EXPECT_EQ(model.draft().project, project("app"));
    const auto storedDraft = NewDraft::fromJson(stored(AppID::codex));
    ASSERT_TRUE(storedDraft);
    EXPECT_EQ(storedDraft->project, project("app"));
    EXPECT_TRUE(host.row->isVisible());
    EXPECT_TRUE(host.row->picked());
}

TEST_F(NewThreadTest, ChooseFolderCallsTheOwner) {
    int asked = 0;
    model.onChooseFolder = [&] { ++asked; };
    ProjectPicker picker(model);
    picker.resize(360, 292);
    picker.list()->resize(360, picker.list()->sizeHint().height());
    PickRow* row = picker.list()->chooseFolder();
    // The point is in the row's own coordinates, since the click is sent to that row and not to
    // the list.
    click(row, row->rect().center());
    EXPECT_EQ(asked, 1);
}

TEST_F(NewThreadTest, TypingATitleStoresNothing) {
    Host host(model);
    model.setTab(AppID::kestrel);
    model.pick(project("app", QStringLiteral("k-9")), AppID::kestrel);
    QApplication::processEvents();
    QLineEdit* field = host.row->titleField();
    ASSERT_TRUE(field->isVisible());
    const QByteArray before = stored(AppID::kestrel);
    // Picking has already stored a draft; if nothing were stored, the unchanged check at the end
    // would compare two empty values and prove little.
    ASSERT_FALSE(before.isEmpty());

    field->setFocus();
    // Sends one key event per character. The text carries the letter and the key code is left
    // unknown, as the field inserts the event's text.
    for (QChar c : QStringLiteral("Fix"))
        key(field, Qt::Key_unknown, Qt::NoModifier, QString(c));
    EXPECT_EQ(model.draft().title, "Fix");
    EXPECT_EQ(field->text(), "Fix");
    EXPECT_EQ(field->cursorPosition(), 3) << "the caret stays at the end while typing";
    // The title reaches the draft in memory while the stored bytes stay as they were after the
    // pick.
    EXPECT_EQ(stored(AppID::kestrel), before);
    EXPECT_EQ(model.draft().project, project("app", QStringLiteral("k-9")));
}
