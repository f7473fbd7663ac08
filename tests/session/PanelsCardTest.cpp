#include "platform/fake/FakePlatform.h"
#include "session/CommentCard.h"
#include "session/PanelsTestSupport.h"
#include "support/Input.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class PanelsCard : public ::testing::Test {
protected:
    QuietWindows quiet;
    FakePlatform fake;
    PlatformScope scope{fake};
    QStringList saved;
    int cancels = 0;

    CardModel* makeModel(QStringList crumb = {}, QString place = {}, bool editing = false) {
        auto* model = new CardModel(3, std::move(crumb), std::move(place), editing);
        model->onSave = [this](const QString& text) { saved.append(text); };
        model->onCancel = [this] { ++cancels; };
        return model;
    }
};

} // namespace

TEST_F(PanelsCard, ReturnSavesShiftReturnAddsALineEscapeCancels) {
    CardModel* model = makeModel();
    CommentCardView view(model);
    CommentTextView* field = view.textView();
    EXPECT_FALSE(field->hint()->isHidden());
    EXPECT_EQ(field->hint()->text(), "What should change?");
    EXPECT_EQ(field->hint()->palette().color(field->hint()->foregroundRole()), QColor(168, 157, 148));

    input::type(field, "ab");
    EXPECT_EQ(model->text(), "ab");
    // Typed text is in the text colour; the palette's text colour is the caret's accent.
    QTextCursor typed(field->document());
    typed.setPosition(1);
    EXPECT_EQ(typed.charFormat().foreground().color(), QColor(43, 36, 32));
    EXPECT_TRUE(field->hint()->isHidden());
    input::key(field, Qt::Key_Return, Qt::ShiftModifier);
    input::type(field, "c");
    EXPECT_EQ(model->text(), "ab\nc");
    EXPECT_TRUE(saved.isEmpty());

    input::key(field, Qt::Key_Return);
    EXPECT_EQ(saved, QStringList{"ab\nc"});
    EXPECT_EQ(field->toPlainText(), "ab\nc"); // Return never types a line

    input::key(field, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(saved.size(), 1);

    // The model's text flows back into the field, and the placeholder returns.
    model->setText(QString());
    EXPECT_EQ(field->toPlainText(), "");
    EXPECT_FALSE(field->hint()->isHidden());
    delete model;
}

TEST_F(PanelsCard, BreadcrumbTexts) {
    const auto empty = breadcrumbRuns({});
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0].text, "Your comment");
    const auto three = breadcrumbRuns({"AXButton \"Save\"", "AXGroup", "AXWindow"});
    ASSERT_EQ(three.size(), 2);
    EXPECT_EQ(three[0].text, "AXButton \"Save\"");
    EXPECT_EQ(three[1].text, "  ›  AXGroup  ›  AXWindow");
    EXPECT_NE(three[0].color, three[1].color); // accent first, lighter text after
    EXPECT_TRUE(three[0].font.bold() || three[0].font.weight() > QFont::Normal);
}

TEST_F(PanelsCard, PlaceLineAndDeleteButtonOnlyWhenAsked) {
    CardModel* plain = makeModel();
    CommentCardView without(plain);
    without.adjustSize();
    EXPECT_EQ(without.placeLine(), nullptr);
    EXPECT_EQ(without.deleteButton(), nullptr);
    EXPECT_NE(without.saveButton(), nullptr);
    EXPECT_EQ(without.width(), CommentCardView::cardWidth);

    CardModel* edited = makeModel({"AXButton"}, "Safari — example.com", true);
    edited->setText("old");
    CommentCardView with(edited);
    with.adjustSize();
    ASSERT_NE(with.placeLine(), nullptr);
    ASSERT_NE(with.deleteButton(), nullptr);
    // The place line pushes the field down.
    EXPECT_GT(with.textView()->mapTo(&with, QPoint()).y(), without.textView()->mapTo(&without, QPoint()).y());
    EXPECT_GT(with.sizeHint().height(), without.sizeHint().height());

    QMetaObject::invokeMethod(with.deleteButton(), "click");
    EXPECT_EQ(saved, QStringList{""});
    EXPECT_EQ(edited->text(), "");
    QMetaObject::invokeMethod(with.saveButton(), "click");
    EXPECT_EQ(saved.size(), 2);
    delete plain;
    delete edited;
}

TEST_F(PanelsCard, OpenGrowsTheCardBesideTheRectangleAndFocusesIt) {
    CardController cards;
    cards.open(makeModel(), QRectF(100, 100, 200, 100));
    FloatingPanel* panel = cards.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->level(), CardController::level);
    EXPECT_TRUE(panel->isVisible());
    ASSERT_NE(panel->motion(), nullptr);
    EXPECT_EQ(panel->motion()->kind().type, PanelMotion::Kind::show);
    EXPECT_EQ(panel->motion()->kind().anchor, Motion::Anchor::top);
    EXPECT_DOUBLE_EQ(panel->motion()->duration(), CardController::openDuration);
    fake.advance(0.7);
    EXPECT_EQ(panel->motion(), nullptr);
    // 14 points right of the rectangle, top edges aligned (bottom-left space: y = 900 − 100 − h).
    EXPECT_EQ(panel->frame().left(), 314);
    EXPECT_EQ(panel->frame().top(), 900 - 100 - panel->frame().height());
    EXPECT_EQ(panel->frame().width(), CommentCardView::cardWidth);
    EXPECT_DOUBLE_EQ(panel->restRadius(), CardController::radius);
    // The field takes the typing.
    EXPECT_EQ(panel->focusWidget(), cards.view()->textView());
}

TEST_F(PanelsCard, OpeningASecondCardClosesTheFirst) {
    CardController cards;
    cards.open(makeModel(), QRectF(100, 100, 200, 100));
    fake.advance(0.7);
    QPointer<FloatingPanel> first = cards.panel();
    cards.open(makeModel(), QRectF(400, 400, 50, 50));
    ASSERT_TRUE(first);
    ASSERT_NE(first->motion(), nullptr);
    EXPECT_EQ(first->motion()->kind().type, PanelMotion::Kind::hide);
    EXPECT_DOUBLE_EQ(first->motion()->duration(), CardController::closeDuration);
    EXPECT_NE(cards.panel(), first.data());
    EXPECT_DOUBLE_EQ(cards.panel()->motion()->duration(), CardController::openDuration);
    fake.advance(0.5);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Kept hidden for the next card once out; released when the session ends.
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(cards.keptWindow(), first.data());
    cards.release();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first); // released after its hide

    cards.close();
    EXPECT_EQ(cards.panel(), nullptr);
    EXPECT_EQ(cards.model(), nullptr);
    cards.close(); // nothing open: nothing happens
}

// The next card opens in the window the last one hid in, and shows and behaves exactly as
// one in a new window: its own content only, an empty field with the keyboard, its own
// place, the pointer taken again, and its hide.
TEST_F(PanelsCard, AKeptWindowOpensTheNextCardAsANewWindowWould) {
    CardController cards;
    QPointer<CardModel> firstModel = makeModel({"AXButton"}, "Safari — example.com", true);
    cards.open(firstModel, QRectF(100, 100, 200, 100));
    fake.advance(0.7);
    input::type(cards.view()->textView(), "first");
    QPointer<FloatingPanel> window = cards.panel();
    QPointer<CommentCardView> firstView = cards.view();
    cards.close();
    fake.advance(0.5);
    ASSERT_EQ(cards.keptWindow(), window.data());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstModel) << "the hidden window holds on to the last comment";
    EXPECT_FALSE(firstView);

    // What a card of the same kind opens as in a window of its own.
    const QRectF near(600, 500, 80, 40);
    CardController fresh;
    fresh.open(makeModel(), near);
    fake.advance(0.7);
    const QRectF freshFrame = fresh.panel()->frame();
    fresh.close();
    fake.advance(0.5);

    CardModel* model = makeModel();
    cards.open(model, near);
    ASSERT_EQ(cards.panel(), window.data());
    EXPECT_EQ(cards.keptWindow(), nullptr);
    ASSERT_NE(window->motion(), nullptr);
    EXPECT_EQ(window->motion()->kind().type, PanelMotion::Kind::show);
    EXPECT_EQ(window->motion()->kind().anchor, fresh.anchor());
    EXPECT_FALSE(window->shell()->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_FALSE(window->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    fake.advance(0.7);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->frame(), freshFrame);
    EXPECT_EQ(window->shell()->contentViews(), QList<QWidget*>{cards.view()});
    EXPECT_EQ(cards.view()->placeLine(), nullptr);
    EXPECT_EQ(cards.view()->deleteButton(), nullptr);
    CommentTextView* field = cards.view()->textView();
    EXPECT_EQ(window->focusWidget(), field);
    EXPECT_EQ(field->toPlainText(), "");
    EXPECT_FALSE(field->hint()->isHidden());
    input::type(field, "b");
    EXPECT_EQ(model->text(), "b");
    input::key(field, Qt::Key_Return);
    EXPECT_EQ(saved, QStringList{"b"});

    cards.close();
    ASSERT_NE(window->motion(), nullptr);
    EXPECT_EQ(window->motion()->kind().type, PanelMotion::Kind::hide);
    EXPECT_DOUBLE_EQ(window->motion()->duration(), CardController::closeDuration);
    fake.advance(0.5);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(cards.keptWindow(), window.data());
}

// The session's end lets the window go, also one still hiding then; a card opened after
// gets a window of its own.
TEST_F(PanelsCard, ReleaseLetsTheHiddenAndTheHidingWindowGo) {
    CardController cards;
    cards.open(makeModel(), QRectF(100, 100, 200, 100));
    fake.advance(0.7);
    QPointer<FloatingPanel> hiding = cards.panel();
    cards.close();
    fake.advance(0.1);
    cards.release(); // mid-hide
    fake.advance(0.5);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(hiding);
    EXPECT_EQ(cards.keptWindow(), nullptr);

    cards.open(makeModel(), QRectF(100, 100, 200, 100));
    fake.advance(0.7);
    QPointer<FloatingPanel> next = cards.panel();
    ASSERT_TRUE(next);
    cards.close();
    fake.advance(0.5);
    EXPECT_EQ(cards.keptWindow(), next.data()) << "kept again after the release";
}

TEST_F(PanelsCard, RendersTheCard) {
    CardModel* model = makeModel({"AXButton \"Send\"", "AXGroup", "AXWebArea"}, "Safari — example.com", true);
    model->setText("Make this button larger");
    FloatingPanel panel(CardController::level);
    auto* view = new CommentCardView(model, panel.shell());
    const QSize size = view->sizeHint();
    panel.shell()->setCornerRadius(CardController::radius);
    panel.setFrame(QRectF(100, 100, size.width(), size.height()), true);
    panel.show();
    const QImage image = panel.grab().toImage();
    const QString dir = qEnvironmentVariable("SNAGWISE_RENDER_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath("card.png"));
    // Inside the text field the box is white; the shell around it is the panel colour.
    const QPoint inField = view->textView()->mapTo(&panel, QPoint(200, 50));
    EXPECT_EQ(image.pixelColor(inField * image.devicePixelRatio()), QColor(Qt::white));
    const QPoint onShell = panel.shell()->mapTo(&panel, QPoint(size.width() / 2, 4));
    EXPECT_EQ(image.pixelColor(onShell * image.devicePixelRatio()), QColor(255, 252, 248));
    // The rounded corner cuts the shell: its very corner pixel shows no panel colour.
    const QPoint corner = panel.shell()->mapTo(&panel, QPoint(0, 0));
    EXPECT_NE(image.pixelColor(corner * image.devicePixelRatio()).rgb(), QColor(255, 252, 248).rgb());
    delete model;

    // Midway through opening: a capsule uncovering the content, feathered at its sides.
    CardController cards;
    cards.open(makeModel({"AXButton"}), QRectF(100, 100, 200, 100));
    fake.advance(0.25);
    const QImage opening = cards.panel()->grab().toImage();
    if (!dir.isEmpty())
        opening.save(QDir(dir).filePath("card-opening.png"));
}
