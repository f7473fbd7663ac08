#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// How keys are named on screen. Linux desktops name keys in words: "Ctrl", "Alt", "Shift"
// and "Super" for the modifiers, "Return", "Esc" or "Tab" for special keys, and write a
// shortcut as those names joined by "+" in the order Ctrl, Alt, Shift, Super, key
// ("Ctrl+Alt+Super+F"). Every hint, key cap, menu detail and message takes its key names
// from here, so the program never shows a key the keyboard does not have.
//
// Modifiers are the program's own bits (keycodes::shift, control, option, command): control
// is Ctrl, option is Alt, shift is Shift and command is the Super (logo) key.
namespace keynames {

enum class Side { either, left, right };

// "Ctrl", "Alt", "Shift", "Super" for one modifier bit, "Left Ctrl", "Right Alt", ... for
// one side of it; empty for any other bit.
QString modifier(quint64 flag, Side side = Side::either);

// The modifiers set in `modifiers`, named, in the desktops' order: Ctrl, Alt, Shift, Super.
// Other bits are ignored.
QStringList modifiers(quint64 modifiers);

// The name of a key that is not named by what it types ("Return", "Tab", "Space",
// "Backspace", "Esc", "Delete", "Home", "End", "Page Up", "Page Down", "Left", "F5", ...),
// by its key code; nothing for the other keys.
std::optional<QString> special(quint32 keyCode);

// The name of a pressed key: its special name, otherwise what it types without modifiers in
// capitals, "?" when it types nothing.
QString key(quint32 keyCode, const QString& charactersIgnoringModifiers);

// A global shortcut in text form: "Ctrl+Alt+Super+F", "Alt+Shift+Space".
QString shortcut(quint64 modifiers, const QString& key);

// A global shortcut as key caps, one cap per part: {"Ctrl", "Alt", "Super", "F"}.
QStringList caps(quint64 modifiers, const QString& key);

// An in-app shortcut as a hint beside its button or field. In-app shortcuts are Ctrl and a
// key here: "Ctrl ↩" (send), "Ctrl Z" (undo), "Ctrl N", "Ctrl [".
QString inApp(const QString& key);

// The keys that paste into a program: terminals paste with Ctrl+Shift+V, everything else
// with Ctrl+V.
QString paste(bool terminal);

} // namespace keynames
