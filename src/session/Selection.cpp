// Turning a click or a box into a pending comment, its screenshot and the comment card.
#include "session/Selection.h"

#include "core/Failures.h"
#include "core/Sender.h"
#include "core/Text.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/SafeFiles.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "session/HoverLookup.h"
#include "session/ScreenCapturer.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

QString trimmed(const QString& text) {
    return text.trimmed(); // white space and line breaks alike
}

} // namespace

// The store and the hover lookup are held by reference, so both must outlive this object.
Selection::Selection(FeedbackStore& store, HoverLookup& hover, Hooks hooks)
    : store_(store), hover_(hover), hooks_(std::move(hooks)) {}

Selection::~Selection() = default;

void Selection::changed() {
    if (hooks_.changed)
        hooks_.changed();
}

// The open card is committed before the new drag is noted, because closing it clears the pending
// mark and reports a change. The old box goes last, so a press without movement reaches release()
// with no box and counts as a click.
void Selection::press(QPointF at) {
    captured_ = true;
    commitCard();
    dragStart_ = at;
    dragRect_.reset();
}

bool Selection::drag(QPointF at) {
    if (!dragStart_)
        return false;
    const QPointF s = *dragStart_;
    // Taking the smaller corner and absolute differences keeps the size positive whichever way the
    // drag goes: a press at (300, 200) dragged to (250, 260) gives a box at (250, 200), 50 wide
    // and 60 high.
    dragRect_ = QRectF(std::min(s.x(), at.x()), std::min(s.y(), at.y()), std::abs(at.x() - s.x()),
                       std::abs(at.y() - s.y()));
    changed();
    return true;
}

bool Selection::release(QPointF at) {
    if (!captured_)
        return false;
    // The flag drops first, so a second release without a new press returns false and makes no
    // second comment.
    captured_ = false;
    if (dragStart_)
        finishSelection(at);
    dragStart_.reset();
    return true;
}

bool Selection::cancel() {
    if (!captured_)
        return false;
    captured_ = false;
    dragStart_.reset();
    dragRect_.reset();
    changed();
    return true;
}

void Selection::reset() {
    captured_ = false;
    // A selection still waiting for its picture belongs to the session that made it.
    pending_.reset();
    dragStart_.reset();
    dragRect_.reset();
    // Moving the number on makes a picture still under way carry an old one, so its callback
    // returns without opening a card, even if a new session has started by then.
    ++shotRequest_;
    // The card's window is kept between the comments of a session, not beyond it.
    card_.release();
}

void Selection::finishSelection(QPointF p) {
    const std::optional<QRectF> box = dragRect_;
    dragRect_.reset();
    // One side reaching the minimum is enough: 40 by 2 is a box, 5 by 5 is a click.
    const bool isBox = box && (box->width() >= boxMinimum || box->height() >= boxMinimum);
    QPointF probe = p;
    if (isBox) {
        probe = box->center();
    } else if (const AXLevel* level = hover_.selected(); level && level->frame.contains(p)) {
        // A click inside the highlighted level needs no new lookup. mid() starts the list at the
        // selected level, so the summary and the breadcrumb begin with what was highlighted.
        prepareComment(level->frame, hover_.levels().mid(hover_.index()), hover_.window());
        return;
    }

    // Nothing highlighted to go by: one fresh lookup at the probe point decides.
    QPointer<Selection> weak(this);
    // The answer may come after this object is gone, hence the weak pointer and the captured
    // copies of the point and the box.
    hover_.lookupOnce(probe, [weak, p, isBox, box](const HoverLookup::Lookup& found) {
        if (!weak)
            return;
        if (!isBox) {
            // With no level found, the fallback box is centred on the click: (500, 300) gives a
            // box from (420, 255), 160 by 90.
            if (found.levels.isEmpty())
                weak->prepareComment(QRectF(p.x() - fallbackWidth / 2, p.y() - fallbackHeight / 2,
                                            fallbackWidth, fallbackHeight),
                                     {}, found.window);
            else
                weak->prepareComment(found.levels.first().frame, found.levels, found.window);
            return;
        }
        qsizetype from = 0;
        // The first level that holds the whole box becomes the start of the list. The 2 points of
        // slack forgive a box drawn slightly outside: a level spanning x 101 to 201 still takes a
        // box starting at x 100. If no level holds the box, `from` stays 0 and the full list is
        // kept.
        for (qsizetype i = 0; i < found.levels.size(); ++i)
            if (found.levels[i].frame.adjusted(-2, -2, 2, 2).contains(*box)) {
                from = i;
                break;
            }
        weak->prepareComment(*box, found.levels.mid(from), found.window);
    });
}

void Selection::prepareComment(QRectF rect, QList<AXLevel> levels, std::optional<ScreenWindow> window) {
    hover_.clear();
    // The mark is set before the picture is requested, since the callback opens a card only while
    // a mark is pending.
    pending_ = rect;
    changed();
    const quint64 request = ++shotRequest_;
    QPointer<Selection> weak(this);
    ScreenCapturer::shot(
        rect.center(), rect, [weak, request, rect, levels, window](ScreenCapturer::Result result) {
            // The weak pointer is tested first because the other tests go through it.
            // sessionActive is called without a check, so the hooks must supply it. If requests 4
            // and 5 are both under way, only the result of 5 passes.
            if (!weak || !weak->hooks_.sessionActive() || !weak->pending_ || weak->shotRequest_ != request)
                return; // a later selection, or the end of the session, made this picture moot
            if (result.shot)
                weak->openCard(rect, levels, window, result.shot, std::nullopt);
            else
                weak->openCard(rect, levels, window, std::nullopt, result.errorMessage());
        });
}

QString Selection::placeLine(const std::optional<QString>& app, const std::optional<QString>& page) {
    QStringList parts;
    if (app && !app->isEmpty())
        parts << *app;
    if (page && !page->isEmpty())
        parts << *page;
    return parts.join(QStringLiteral(" \u00b7 "));
}

QStringList Selection::crumb(const QList<AXLevel>& levels) {
    QStringList lines;
    // The first level is kept even when it is not meaningful, so a non-empty list gives at least
    // one line. With five levels of which the second, fourth and fifth are meaningful, the lines
    // come from the first, second and fourth.
    for (qsizetype i = 0; i < levels.size() && lines.size() < 3; ++i) {
        const AXLevel& level = levels[i];
        if (i > 0 && !level.meaningful)
            continue;
        QString line = level.role;
        if (level.name && !level.name->isEmpty()) {
            line += QStringLiteral(" \u201c") + shortened(*level.name, 36) + QStringLiteral("\u201d");
        }
        lines << line;
    }
    return lines;
}

void Selection::openCard(const QRectF& rect, const QList<AXLevel>& levels,
                         const std::optional<ScreenWindow>& window, const std::optional<Shot>& shot,
                         const std::optional<QString>& shotError) {
    const ElementInfo::Summary summary = ElementInfo::summary(levels);
    QString place;
    // A missing picture does not stop the comment: the card still opens, with the reason where the
    // place would be.
    if (shotError) {
        place = *shotError;
    } else {
        std::optional<QString> page = summary.url;
        if (!page && window)
            page = window->title;
        place = placeLine(window ? window->appName : std::nullopt, page);
    }
    // A new card shows the number its comment will get at the end of the list: with two saved
    // comments it is 3.
    auto* model = new CardModel(int(store_.comments().size()) + 1, crumb(levels), place, false);
    QPointer<Selection> weak(this);
    QPointer<CardModel> weakModel(model);
    // The callback holds its own copies of the mark, levels, window and picture, because the hover
    // state was cleared long before the user saves. The model is held weakly, so the callback does
    // not keep alive the object that stores it.
    model->onSave = [weak, weakModel, rect, levels, window, shot](const QString& text) {
        if (weak)
            weak->saveNew(weakModel, text, rect, levels, window, shot);
    };
    model->onCancel = [weak] {
        if (weak)
            weak->closeCard();
    };
    card_.open(model, rect);
}

void Selection::saveNew(CardModel* model, const QString& text, const QRectF& rect,
                        const QList<AXLevel>& levels, const std::optional<ScreenWindow>& window,
                        const std::optional<Shot>& shot) {
    const QString t = trimmed(text);
    // Blank text, or a model already gone, stores nothing; the card still closes below.
    if (!t.isEmpty() && model) {
        FeedbackComment comment;
        comment.id = QUuid::createUuid();
        comment.text = t;
        comment.rect = rect;
        if (shot) {
            try {
                const QUrl file = store_.newShotURL();
                QPointer<Selection> weak(this);
                // A failed write is reported by the comment's id, not its position, since
                // positions shift when comments are removed.
                Sender::save(shot->image, file, [weak, id = comment.id](const QString& reason) {
                    if (weak)
                        weak->store_.setShotError(id, reason);
                });
                // Reached only if the file name was obtained and the save call did not throw;
                // otherwise the comment has no picture address or thumbnail.
                comment.shotURL = file;
                comment.shotBounds = shot->bounds;
                comment.thumbnail = Sender::thumbnail(rect, *shot);
            } catch (const SystemError& e) {
                // No folder for the picture: the comment is kept without it, and says why.
                comment.shotError = e.domain() == SystemError::Domain::posix
                                        ? platform::files::errorText(int(e.code()))
                                        : e.message();
            } catch (const std::exception&) {
                // No file name: the comment is kept without its picture.
            }
        }
        const ElementInfo::Summary summary = ElementInfo::summary(levels);
        comment.element = summary.text;
        comment.url = summary.url;
        if (window) {
            comment.appName = window->appName;
            comment.windowTitle = window->title;
            // A pid of 0 means the owner is unknown, so the comment's field is left unset.
            if (window->pid > 0)
                comment.pid = window->pid;
        }
        comment.createdAt = sys::clock().now();
        store_.append(comment);
    }
    closeCard();
}

void Selection::closeCard() {
    // The card and the mark are both gone before the change is reported, so a listener never sees
    // one without the other.
    card_.close();
    pending_.reset();
    changed();
}

void Selection::commitCard() {
    CardModel* model = card_.model();
    if (!model)
        return;
    // Only a new comment is dropped when blank. A blank edit goes on to onSave, which removes the
    // saved comment.
    if (!model->editing() && trimmed(model->text()).isEmpty()) {
        closeCard();
        return;
    }
    if (model->onSave)
        model->onSave(model->text());
}

void Selection::edit(const QUuid& id) {
    auto position = [this, &id] {
        const auto& comments = store_.comments();
        for (qsizetype i = 0; i < comments.size(); ++i)
            if (comments[i].id == id)
                return i;
        return qsizetype(-1);
    };
    if (position() < 0)
        return;
    // This can append a comment or remove one. If the open card edits the first comment and was
    // emptied, a comment at index 2 moves to index 1; if it edits this very comment, the second
    // search finds nothing.
    commitCard();
    // Committing may have changed the list; find the comment again.
    const qsizetype index = position();
    if (index < 0)
        return;
    // A copy, so the card is built from values that later changes to the store cannot touch.
    const FeedbackComment comment = store_.comments()[index];
    QStringList crumbLines;
    // Undoes the joined form into breadcrumb lines: "Button › in Toolbar" gives "Button" and
    // "Toolbar".
    if (comment.element)
        crumbLines = comment.element->split(QStringLiteral(" \u203a in "));
    const std::optional<QString> page = comment.url ? comment.url : comment.windowTitle;
    const QString place =
        comment.shotError ? shotErrorText(*comment.shotError) : placeLine(comment.appName, page);
    auto* model = new CardModel(int(index) + 1, crumbLines, place, true);
    model->setText(comment.text);
    QPointer<Selection> weak(this);
    // Saving goes by id, so the right comment is changed even if its index moves while the card is
    // open. Emptying the text deletes the comment.
    model->onSave = [weak, id](const QString& text) {
        if (!weak)
            return;
        const QString t = trimmed(text);
        if (t.isEmpty())
            weak->store_.remove(id);
        else
            weak->store_.update(id, t);
        weak->closeCard();
    };
    model->onCancel = [weak] {
        if (weak)
            weak->closeCard();
    };
    card_.open(model, comment.rect);
}
