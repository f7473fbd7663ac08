/*
 * Holds the panel's state, including each app's selected thread and new-thread draft, and saves
 * part of it in the platform defaults. The basic setters store a value and emit its signal;
 * operations such as startNew() and pick() prepare a changed copy of a map and hand it to them.
 * The constructor reads the saved selections and drafts back, so keys and JSON must stay the same
 * for writing and reading. The new-thread marker and the title live in memory only.
 */
#include "review/PanelModel.h"

#include "core/Settings.h"
#include "delivery/ClaudeCode.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

platform::Defaults& standard() {
    return sys::defaults().standard();
}

} // namespace

// ---- NewDraft ------------------------------------------------------------------------

QByteArray NewDraft::toJson() const {
    // A missing project is written as no key at all, which fromJson() accepts. The title is left
    // out, so it does not survive a restart.
    QJsonObject o;
    if (project)
        o.insert(QStringLiteral("project"), project->toJson());
    o.insert(QStringLiteral("openIn"), rawValue(openIn));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The result is all or nothing: a wrong type or an unknown "openIn" value rejects the whole draft
// instead of returning a half-filled one.
std::optional<NewDraft> NewDraft::fromJson(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue openIn = o.value(QStringLiteral("openIn"));
    if (!openIn.isString())
        return std::nullopt;
    const auto choice = fromRawValue<ClaudeOpenIn>(openIn.toString());
    if (!choice)
        return std::nullopt;
    NewDraft draft;
    draft.openIn = *choice;
    const QJsonValue project = o.value(QStringLiteral("project"));
    // An absent or null project means none has been picked yet. Another type, such as a number,
    // makes the data invalid.
    if (!project.isUndefined() && !project.isNull()) {
        if (!project.isObject())
            return std::nullopt;
        auto p = PickProject::fromJson(project.toObject());
        if (!p)
            return std::nullopt;
        draft.project = std::move(p);
    }
    return draft;
}

// ---- PanelModel ----------------------------------------------------------------------

bool PanelModel::claudeAppFound() {
    return ClaudeDestination::appURL().has_value();
}

PanelModel::PanelModel(QObject* parent) : PanelModel(&PanelModel::claudeAppFound, parent) {}

// drafts_ is filled by calling claudeApp_, so claudeApp_ must be declared before it in the class:
// members are initialised in declaration order, not in the order of this list.
PanelModel::PanelModel(ClaudeAppCheck claudeApp, QObject* parent)
    : QObject(parent), claudeApp_(std::move(claudeApp)), tab_(Prefs::shared().openingApp()),
      selections_(loadSelections()), drafts_(loadDrafts(claudeApp_())) {}

// Every assignment is announced, also one that keeps the value: observers re-read what
// they show, as they would for any published value.
#define PANEL_SETTER(Setter, Type, field, signal)                                                            \
    void PanelModel::Setter(Type value) {                                                                    \
        field = value;                                                                                       \
        Q_EMIT signal();                                                                                     \
    }

// The field is stored before the signal goes out, so a directly connected slot already reads the
// new value.
PANEL_SETTER(setExpanded, bool, expanded_, expandedChanged)
PANEL_SETTER(setSessionActive, bool, sessionActive_, sessionActiveChanged)
PANEL_SETTER(setQuery, const QString&, query_, queryChanged)
PANEL_SETTER(setTab, AppID, tab_, tabChanged)
PANEL_SETTER(setShowSettledIn, const QSet<AppID>&, showSettledIn_, showSettledInChanged)
PANEL_SETTER(setSelections, const Selections&, selections_, selectionsChanged)
PANEL_SETTER(setPicking, bool, picking_, pickingChanged)
PANEL_SETTER(setDrafts, const Drafts&, drafts_, draftsChanged)
PANEL_SETTER(setUndo, const std::optional<UndoToast>&, undo_, undoChanged)
PANEL_SETTER(setSending, bool, sending_, sendingChanged)
PANEL_SETTER(setStatus, const std::optional<QString>&, status_, statusChanged)
PANEL_SETTER(setStatusIsError, bool, statusIsError_, statusIsErrorChanged)

#undef PANEL_SETTER

std::optional<QString> PanelModel::selected() const {
    if (auto it = selections_.constFind(tab_); it != selections_.constEnd())
        return *it;
    return std::nullopt;
}

void PanelModel::setSelected(const std::optional<QString>& id) {
    Selections next = selections_;
    if (id)
        next.insert(tab_, *id);
    else
        next.remove(tab_);
    setSelections(next);
    // The marker is not saved, so the key keeps the last real thread. After selecting "a" and then
    // the marker, "a" is still stored, and resetNew() can return to it.
    if (!id)
        standard().remove(selectionKey(tab_));
    else if (*id != newMarker)
        standard().set(selectionKey(tab_), *id);
}

bool PanelModel::isNew() const {
    return selected() == newMarker;
}

NewDraft PanelModel::defaultDraft() const {
    NewDraft draft;
    draft.openIn = claudeApp_() ? ClaudeOpenIn::app : ClaudeOpenIn::terminal;
    return draft;
}

// A default draft is returned without being added to drafts_, so merely reading it neither emits a
// signal nor saves anything.
NewDraft PanelModel::draft() const {
    if (auto it = drafts_.constFind(tab_); it != drafts_.constEnd())
        return *it;
    return defaultDraft();
}

void PanelModel::setDraft(const NewDraft& draft, AppID app) {
    // Copied before setDrafts() replaces the map, since the comparison below needs the old project
    // and choice. An app without an earlier draft has nothing to compare with and is saved.
    std::optional<NewDraft> previous;
    if (auto it = drafts_.constFind(app); it != drafts_.constEnd())
        previous = *it;
    Drafts next = drafts_;
    next.insert(app, draft);
    setDrafts(next);
    if (previous && previous->project == draft.project && previous->openIn == draft.openIn)
        return; // only the title changed, and the title is never stored
    standard().set(draftKey(app), draft.toJson());
}

void PanelModel::startNew() {
    if (draft().project) {
        setSelected(newMarker);
        setPicking(false);
    } else {
        // The selection stays as it is until pick() supplies a project. The query is cleared
        // first, so slots that react to pickingChanged find an empty search.
        setQuery(QString());
        setPicking(true);
    }
}

void PanelModel::pick(const PickProject& project, AppID app) {
    NewDraft next = drafts_.contains(app) ? drafts_.value(app) : defaultDraft();
    next.project = project;
    // The draft goes in before the marker: observers of the selection then find the project
    // already there. Title and "open in" choice carry over from the earlier draft.
    setDraft(next, app);
    Selections selections = selections_;
    selections.insert(app, newMarker);
    setSelections(selections);
    // The pick may be for an app whose tab is not in front; the search and the picker of the
    // current tab are then left alone.
    if (app == tab_) {
        setQuery(QString());
        setPicking(false);
    }
}

// Does nothing unless the app is on the marker. Otherwise it goes back to the saved thread, or to
// no selection if none is saved, and clears the title but keeps the project for the next new
// thread.
void PanelModel::resetNew(AppID app) {
    if (selections_.value(app) != newMarker)
        return;
    Selections selections = selections_;
    if (auto stored = standard().stringValue(selectionKey(app)))
        selections.insert(app, *stored);
    else
        selections.remove(app);
    setSelections(selections);
    if (drafts_.contains(app)) {
        Drafts drafts = drafts_;
        drafts[app].title.clear();
        setDrafts(drafts);
    }
}

bool PanelModel::showSettled() const {
    return showSettledIn_.contains(tab_);
}

void PanelModel::setShowSettled(bool on) {
    QSet<AppID> apps = showSettledIn_;
    if (on)
        apps.insert(tab_);
    else
        apps.remove(tab_);
    setShowSettledIn(apps);
}

// One app uses the bare key and the others add their raw value. Changing either form would lose
// the selections already saved.
QString PanelModel::selectionKey(AppID app) {
    if (app == AppID::kestrel)
        return QStringLiteral("lastThreadID");
    return QStringLiteral("lastThreadID.") + rawValue(app);
}

QString PanelModel::draftKey(AppID app) {
    return QStringLiteral("newThread.") + rawValue(app);
}

PanelModel::Selections PanelModel::loadSelections() {
    Selections selections;
    for (AppID app : CaseList<AppID>::cases)
        if (auto id = standard().stringValue(selectionKey(app)))
            selections.insert(app, *id);
    return selections;
}

PanelModel::Drafts PanelModel::loadDrafts(bool claudeApp) {
    Drafts drafts;
    for (AppID app : CaseList<AppID>::cases) {
        const auto data = standard().dataValue(draftKey(app));
        if (!data)
            continue;
        auto draft = NewDraft::fromJson(*data);
        if (!draft)
            continue;
        // A saved choice of the desktop app cannot be kept when the app is not found. Only the
        // loaded copy changes here; the stored one stays until setDraft() next saves.
        if (!claudeApp)
            draft->openIn = ClaudeOpenIn::terminal;
        drafts.insert(app, *draft);
    }
    return drafts;
}
