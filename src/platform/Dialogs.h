#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace platform {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal alert; returns the index of the button chosen (0 = first).
    virtual int alert(const QString& title, const QString& text, const QStringList& buttons) = 0;
    // A small message with an OK button; returns at once and leaves the dialog on screen
    // until the user closes it.
    virtual void notice(const QString& title, const QString& text) = 0;
    // Opens a folder chooser above the program's floating windows, showing `message`,
    // starting in `startIn`, its accept button labelled `prompt`, and returns at once: no
    // modal loop runs, the program stays live. `done` gets the folder later, or nothing
    // when the chooser was cancelled; it is called once.
    virtual void chooseFolder(const QString& message, const QString& startIn, const QString& prompt,
                              std::function<void(std::optional<QString>)> done) = 0;
};

} // namespace platform
