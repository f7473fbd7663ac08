#pragma once
#include "platform/Screens.h"
#include "review/PanelModel.h"
#include "session/FloatingPanel.h"

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Hosts the floating panel. Owns the panel window with its two faces (the collapsed pill
// and the expanded review panel, made by the session's view factory), their switch, the
// panel's place on screen (its anchor) and the place the user dragged it to, remembered
// per display in "panelPositions". The session controller shows, hides and toggles it and
// re-fits it when the content changes, for itself and for the review actions.
//
// Main thread only. Panel frames and the anchor are in the bottom-left space. The panel
// model's expanded flag says which face shows; this keeps it in step with the window.
class PanelHost : public QObject {
public:
    // Makes the view hosted for one face; its size hint is the size the panel is given.
    using ViewFactory = std::function<QWidget*(PanelMode)>;

    static constexpr int panelLevel = 26;
    static constexpr double panelMargin = 8;
    static constexpr double panelLift = 24;
    static constexpr double pillHeightFallback = 38;

    struct Hooks {
        ViewFactory makeView;
        std::function<void()> beforeHide; // a cleared batch waiting for its undo becomes final
    };

    PanelHost(PanelModel& model, Hooks hooks);
    ~PanelHost() override;
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    FloatingPanel* panel() const { return panel_; }
    QWidget* pillHost() const { return pillHost_; }
    QWidget* reviewHost() const { return reviewHost_; }
    std::optional<QPointF> anchor() const { return anchor_; }

    void showPanel(bool expanded);
    void hidePanel();
    void switchPanel(bool expanded);
    QRectF panelFrame(bool expanded) const;
    // Re-fits the panel to its face on a later turn of the main queue, once the views
    // have the new state.
    void relayoutPanel();
    void panelMoved();
    // Gives the keyboard to the expanded panel.
    void focusExpanded();
    std::optional<QPointF> savedAnchor(const platform::Display& screen) const;
    FloatingPanel* makePanel(bool expanded);

    // The key of a display's entry in "panelPositions".
    static QString positionKey(quint32 displayID);
    // The point as "{x, y}", and back; nothing for text of another form.
    static QString pointText(QPointF point);
    static std::optional<QPointF> pointFromText(const QString& text);

private:
    double pillRadius() const;

    PanelModel& model_;
    Hooks hooks_;
    QPointer<FloatingPanel> panel_;
    QPointer<QWidget> pillHost_;
    QPointer<QWidget> reviewHost_;
    std::optional<QPointF> anchor_;
    // Set while this moves the panel itself: frames set by animations are never stored.
    bool movingPanel_ = false;
    QMetaObject::Connection moveObserver_;
};
