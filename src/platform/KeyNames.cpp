/*
 * Builds the on-screen names of keys and shortcuts from the program's modifier bits and key codes.
 * modifier names a single bit and modifiers fixes the order of several; caps appends the key to
 * that list, and shortcut joins the caps with "+". Callers get the key part from key, which
 * prefers the fixed names in special to the typed characters.
 */
#include "platform/KeyNames.h"

#include "platform/KeyCodes.h"

namespace keynames {

// The flag is compared as a whole, so two bits together, such as 0x60000, give an empty name; a
// set of bits belongs in modifiers().
QString modifier(quint64 flag, Side side) {
    QString name;
    if (flag == keycodes::control)
        name = QStringLiteral("Ctrl");
    else if (flag == keycodes::option)
        name = QStringLiteral("Alt");
    else if (flag == keycodes::shift)
        name = QStringLiteral("Shift");
    else if (flag == keycodes::command)
        name = QStringLiteral("Super");
    // An unknown bit stays empty even when a side is asked for, instead of becoming a bare "Left
    // ".
    if (name.isEmpty() || side == Side::either)
        return name;
    return (side == Side::left ? QStringLiteral("Left ") : QStringLiteral("Right ")) + name;
}

QStringList modifiers(quint64 bits) {
    QStringList names;
    // The order of this list is the order on screen, not that of the bit values: 0x60000 gives
    // Ctrl, Shift, and 0xA0000 gives Alt, Shift.
    for (quint64 flag : {keycodes::control, keycodes::option, keycodes::shift, keycodes::command})
        if (bits & flag)
            names << modifier(flag);
    return names;
}

std::optional<QString> special(quint32 keyCode) {
    switch (keyCode) {
    case keycodes::returnKey:
        return QStringLiteral("Return");
    case keycodes::tab:
        return QStringLiteral("Tab");
    case keycodes::space:
        return QStringLiteral("Space");
    case keycodes::deleteKey:
        return QStringLiteral("Backspace");
    case keycodes::escape:
        return QStringLiteral("Esc");
    case 76:
        return QStringLiteral("Enter"); // the keypad's
    case 114:
        return QStringLiteral("Insert");
    case 115:
        return QStringLiteral("Home");
    case 116:
        return QStringLiteral("Page Up");
    case 117:
        return QStringLiteral("Delete");
    case 119:
        return QStringLiteral("End");
    case 121:
        return QStringLiteral("Page Down");
    case 123:
        return QStringLiteral("Left");
    case 124:
        return QStringLiteral("Right");
    case 125:
        return QStringLiteral("Down");
    case 126:
        return QStringLiteral("Up");
    case 122:
        return QStringLiteral("F1");
    case 120:
        return QStringLiteral("F2");
    case 99:
        return QStringLiteral("F3");
    case 118:
        return QStringLiteral("F4");
    case 96:
        return QStringLiteral("F5");
    case 97:
        return QStringLiteral("F6");
    case 98:
        return QStringLiteral("F7");
    case 100:
        return QStringLiteral("F8");
    case 101:
        return QStringLiteral("F9");
    case 109:
        return QStringLiteral("F10");
    case 103:
        return QStringLiteral("F11");
    case 111:
        return QStringLiteral("F12");
    case 105:
        return QStringLiteral("F13");
    case 107:
        return QStringLiteral("F14");
    case 113:
        return QStringLiteral("F15");
    case 106:
        return QStringLiteral("F16");
    case 64:
        return QStringLiteral("F17");
    case 79:
        return QStringLiteral("F18");
    case 80:
        return QStringLiteral("F19");
    case 90:
        return QStringLiteral("F20");
    default:
        return std::nullopt;
    }
}

QString key(quint32 keyCode, const QString& charactersIgnoringModifiers) {
    // Special names come first because some of these keys do carry characters: Return has a
    // carriage return and Backspace 0x7f, neither of which can be shown.
    if (auto name = special(keyCode))
        return *name;
    // Reached by keys without text or a special name, such as the volume keys.
    if (charactersIgnoringModifiers.isEmpty())
        return QStringLiteral("?");
    return charactersIgnoringModifiers.toUpper();
}

// Option and command (0x180000) with "F" give "Alt+Super+F"; without modifiers the result is the
// key alone, with no "+".
QString shortcut(quint64 bits, const QString& key) {
    return caps(bits, key).join(QLatin1Char('+'));
}

QStringList caps(quint64 bits, const QString& key) {
    return modifiers(bits) << key;
}

// The key is used as given and set off by a space, unlike the "+" of shortcut().
QString inApp(const QString& key) {
    return modifier(keycodes::control) + QLatin1Char(' ') + key;
}

QString paste(bool terminal) {
    // For a terminal the bits are 0x40000 | 0x20000, which gives "Ctrl+Shift+V"; otherwise Shift
    // adds nothing and the result is "Ctrl+V".
    return shortcut(keycodes::control | (terminal ? keycodes::shift : 0), QStringLiteral("V"));
}

} // namespace keynames
