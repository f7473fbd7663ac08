#pragma once
#include "controls/LineText.h"
#include "delivery/Destinations.h"
#include "review/DestinationLine.h"
#include "review/PanelModel.h"
#include "review/PanelView.h"
#include "review/UndoToast.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <QWidget>
#include <optional>

class CommentRow;
class FeedbackStore;
class QuietButton;
class SWSpinner;
class ThreadPickerView;
class UndoToastView;
class Prefs;
class QScrollArea;
class QShortcut;
class QVBoxLayout;
class ThreadStore;
namespace review {
class GrowingTextField;
class SymbolButton;
} // namespace review

// The expanded face of the floating panel: header, comment list, overall note, thread
// picker and footer with the destination (or the last send's status), Copy and Send.
// 360 points wide, as tall as its content. It keeps no state of its own: everything comes
// from the model and the stores, and every button acts through the model's callbacks.
class ExpandedPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 360;
    static constexpr int listMaxHeight = 260;

    ExpandedPanel(PanelModel& model, FeedbackStore& store, ThreadStore& threads, Prefs& prefs,
                  QWidget* parent = nullptr);

    // ---- What the panel decides, from the model and the stores as they are now.
    // The tab's selected thread when it is a listed thread (not the new-thread marker).
    static std::optional<AgentThread> selectedThread(const PanelModel& model, const ThreadStore& threads);
    // A destination is chosen: a listed thread, or the marker with a draft project; never
    // while the project picker is open.
    static bool ready(const PanelModel& model, const ThreadStore& threads);
    static bool sendDisabled(const PanelModel& model, const FeedbackStore& store, const ThreadStore& threads);
    // The user pastes the prompt: a Claude Code thread that cannot take it directly.
    static bool pastes(const PanelModel& model, const ThreadStore& threads);
    static QString sendTitle(const PanelModel& model, const FeedbackStore& store, const ThreadStore& threads);
    static DestinationLine::Target target(const PanelModel& model, const ThreadStore& threads);

    // ---- Its parts.
    DragHandle* titleGroup() const { return title_; }
    LiveDot* liveDot() const { return dot_; }
    CountBadge* badge() const { return badge_; }
    QuietButton* clearButton() const { return clear_; }
    StyledButton* addButton() const { return add_; }
    review::SymbolButton* closeButton() const { return close_; }
    QScrollArea* commentList() const { return list_; }
    // The rows in the store's order.
    QList<CommentRow*> rows() const;
    QWidget* emptyState() const { return empty_; }
    LineText* emptyTitle() const { return emptyTitle_; }
    UndoToastView* undoToast() const { return toast_; }
    review::GrowingTextField* noteField() const { return note_; }
    ThreadPickerView* threadPicker() const { return picker_; }
    QWidget* statusText() const { return status_; }
    DestinationLine* destinationLine() const { return destination_; }
    StyledButton* copyButton() const { return copy_; }
    StyledButton* sendButton() const { return send_; }
    SWSpinner* sendSpinner() const { return spinner_; }
    QShortcut* sendShortcut() const { return sendShortcut_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeComments();
    QWidget* makeNote();
    QWidget* makeFooter();
    void syncRows();
    void fitList();
    void refresh();
    void trySend();
    void placeSpinner();

    PanelModel& model_;
    FeedbackStore& store_;
    ThreadStore& threads_;
    Prefs& prefs_;

    DragHandle* title_ = nullptr;
    LiveDot* dot_ = nullptr;
    QPointer<CountBadge> badge_;
    QuietButton* clear_ = nullptr;
    StyledButton* add_ = nullptr;
    review::SymbolButton* close_ = nullptr;

    QScrollArea* list_ = nullptr;
    QWidget* listContent_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    QHash<QUuid, QPointer<CommentRow>> rowsById_;
    bool rowsBehind_ = false; // the rows wait for the store's comments (the face is hidden)
    QWidget* empty_ = nullptr;
    QVBoxLayout* emptyColumn_ = nullptr;
    LineText* emptyTitle_ = nullptr;
    QWidget* toastSlot_ = nullptr;
    UndoToastView* toast_ = nullptr;

    review::GrowingTextField* note_ = nullptr;
    ThreadPickerView* picker_ = nullptr;

    QWidget* status_ = nullptr;
    DestinationLine* destination_ = nullptr;
    StyledButton* copy_ = nullptr;
    StyledButton* send_ = nullptr;
    SWSpinner* spinner_ = nullptr;
    QShortcut* sendShortcut_ = nullptr;
};
