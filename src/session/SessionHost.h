#pragma once
#include <functional>

// What the application delegate drives of the marking session. The session controller
// implements it; the delegate sits above and only sees this.
// The marking session (the session controller with its store, tap and panel model).
class SessionHost {
public:
    virtual ~SessionHost() = default;
    virtual bool active() const = 0;
    virtual void start() = 0;
    virtual void end() = 0;
    virtual void prepareReview() = 0;
    virtual void showPanel(bool expanded) = 0;
    // The review panel is expanded (not the pill).
    virtual bool panelExpanded() const = 0;
    // Starts the event tap; true while it runs.
    virtual bool startTap() = 0;
    virtual int commentCount() const = 0;
    // Empties the batch at once, deleting its folder unless a prompt was prepared from it.
    virtual void clearComments() = 0;
    // Called after every change of the session's active flag / the store's comments.
    virtual void onActiveChanged(std::function<void()> handler) = 0;
    virtual void onCommentsChanged(std::function<void()> handler) = 0;
};
