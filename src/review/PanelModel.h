#pragma once
#include "core/Agents.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

// The two faces of the floating panel: the collapsed session bar and the expanded review
// panel. Each hosted panel view is made with one of them (PanelView::Mode).
enum class PanelMode { pill, review };

// The draft of a new thread for one agent application.
struct NewDraft {
    std::optional<PickProject> project{};
    QString title{}; // typed in the picker; never stored
    ClaudeOpenIn openIn = ClaudeOpenIn::terminal;

    bool operator==(const NewDraft&) const = default;

    // The stored form: compact JSON {"project": {...}, "openIn": "app"|"terminal"}; the
    // project only when there is one, the title never.
    QByteArray toJson() const;
    // Needs "openIn" with one of its two values; a "project" must have "name" and "path".
    // The title comes back empty.
    static std::optional<NewDraft> fromJson(const QByteArray& data);
};
Q_DECLARE_METATYPE(NewDraft)

// A clear that can still be undone: how many comments were put aside, and when.
struct UndoToast {
    int count = 0;
    QDateTime started{};

    bool operator==(const UndoToast&) const = default;
};
Q_DECLARE_METATYPE(UndoToast)

// The observable state of the pill and the review panel. The views read and write it; the
// session controller owns the one instance, fills its callbacks and writes the session's
// side (expanded, sessionActive, tab, undo, sending, status). The last thread of each tab
// and each tab's draft (project and open-in choice) are kept in the standard user
// defaults. Main thread only.
class PanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(bool sessionActive READ sessionActive WRITE setSessionActive NOTIFY sessionActiveChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(AppID tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(
        QSet<AppID> showSettledIn READ showSettledIn WRITE setShowSettledIn NOTIFY showSettledInChanged)
    Q_PROPERTY(Selections selections READ selections WRITE setSelections NOTIFY selectionsChanged)
    Q_PROPERTY(bool picking READ picking WRITE setPicking NOTIFY pickingChanged)
    Q_PROPERTY(Drafts drafts READ drafts WRITE setDrafts NOTIFY draftsChanged)
    Q_PROPERTY(std::optional<UndoToast> undo READ undo WRITE setUndo NOTIFY undoChanged)
    Q_PROPERTY(bool sending READ sending WRITE setSending NOTIFY sendingChanged)
    Q_PROPERTY(std::optional<QString> status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(bool statusIsError READ statusIsError WRITE setStatusIsError NOTIFY statusIsErrorChanged)

public:
    using Selections = QMap<AppID, QString>;
    using Drafts = QMap<AppID, NewDraft>;

    // The selection that means "start a new thread from the tab's draft". Never stored.
    static inline const QString newMarker = QStringLiteral("+new");

    // Whether the Claude desktop app is on this machine; decides the default open-in place.
    using ClaudeAppCheck = std::function<bool()>;
    // The check through Claude Code's destination.
    static bool claudeAppFound();
    // This model's check, asked afresh on every call (the app can be installed or removed
    // while the program runs).
    bool hasClaudeApp() const { return claudeApp_(); }

    // Reads the stored selections and drafts; `tab` starts at the settings' opening app.
    explicit PanelModel(QObject* parent = nullptr);
    explicit PanelModel(ClaudeAppCheck claudeApp, QObject* parent = nullptr);

    bool expanded() const { return expanded_; }
    void setExpanded(bool on);
    bool sessionActive() const { return sessionActive_; }
    void setSessionActive(bool on);
    const QString& query() const { return query_; }
    void setQuery(const QString& text);
    AppID tab() const { return tab_; }
    void setTab(AppID app);
    const QSet<AppID>& showSettledIn() const { return showSettledIn_; }
    void setShowSettledIn(const QSet<AppID>& apps);
    const Selections& selections() const { return selections_; }
    void setSelections(const Selections& selections);
    bool picking() const { return picking_; }
    void setPicking(bool on);
    const Drafts& drafts() const { return drafts_; }
    void setDrafts(const Drafts& drafts);
    const std::optional<UndoToast>& undo() const { return undo_; }
    void setUndo(const std::optional<UndoToast>& toast);
    bool sending() const { return sending_; }
    void setSending(bool on);
    const std::optional<QString>& status() const { return status_; }
    void setStatus(const std::optional<QString>& text);
    bool statusIsError() const { return statusIsError_; }
    void setStatusIsError(bool on);

    // The callbacks the views call; each does nothing until the owner sets it.
    std::function<void()> onToggle = [] {};
    std::function<void()> onStart = [] {};
    std::function<void()> onEnd = [] {};
    std::function<void()> onSend = [] {};
    std::function<void()> onCopy = [] {};
    std::function<void(const QUuid&)> onEdit = [](const QUuid&) {};
    std::function<void()> onReload = [] {};
    std::function<void()> onChooseFolder = [] {};
    std::function<void()> onClear = [] {};
    std::function<void()> onUndo = [] {};

    // The current tab's selection. Writing stores a thread identifier under the tab's key
    // (the new-thread marker is never stored); writing nothing removes the key.
    std::optional<QString> selected() const;
    void setSelected(const std::optional<QString>& id);
    // The current tab's selection is the new-thread marker.
    bool isNew() const;
    // The current tab's draft, or the default draft (which reading does not store).
    NewDraft draft() const;
    // No project, no title, open in the desktop app when it is found, else in a terminal.
    NewDraft defaultDraft() const;
    // Sets the app's draft; stores it unless only the title changed.
    void setDraft(const NewDraft& draft, AppID app);
    // A new thread on the current tab: selects the marker when the draft has a project,
    // otherwise opens the project picker with an empty search.
    void startNew();
    // A project chosen for a new thread of an app.
    void pick(const PickProject& project, AppID app);
    // After a delivery to a new thread: the app's stored thread is selected again and its
    // draft's title cleared. Nothing happens unless the app's selection is the marker.
    void resetNew(AppID app);
    // Whether settled threads are listed on the current tab.
    bool showSettled() const;
    void setShowSettled(bool on);

    // "lastThreadID" for Kestrel Code, "lastThreadID.<raw value>" for the others.
    static QString selectionKey(AppID app);
    // "newThread.<raw value>".
    static QString draftKey(AppID app);
    static Selections loadSelections();
    // Drafts that fail to decode are skipped (their stored value stays). Without the Claude
    // desktop app every loaded draft opens in a terminal.
    static Drafts loadDrafts(bool claudeApp);

Q_SIGNALS:
    void expandedChanged();
    void sessionActiveChanged();
    void queryChanged();
    void tabChanged();
    void showSettledInChanged();
    void selectionsChanged();
    void pickingChanged();
    void draftsChanged();
    void undoChanged();
    void sendingChanged();
    void statusChanged();
    void statusIsErrorChanged();

private:
    ClaudeAppCheck claudeApp_;
    bool expanded_ = false;
    bool sessionActive_ = false;
    QString query_;
    AppID tab_;
    QSet<AppID> showSettledIn_;
    Selections selections_;
    bool picking_ = false;
    Drafts drafts_;
    std::optional<UndoToast> undo_;
    bool sending_ = false;
    std::optional<QString> status_;
    bool statusIsError_ = false;
};
