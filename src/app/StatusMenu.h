#pragma once
#include "platform/StatusItem.h"
#include "popover/StatusAction.h"

#include <QList>
#include <QString>
#include <optional>

// The tray menu as plain data, rebuilt from the program's state each time it opens.
struct StatusMenuState {
    bool sessionActive = false;
    int comments = 0;
    QString startHint;
    std::optional<QString> reviewShortcut; // its display text
    bool accessibilityTrusted = true;
    bool screenCaptureGranted = true;
};

struct StatusMenuItem {
    platform::MenuEntry entry;
    StatusAction action = StatusAction::none;
};

QList<StatusMenuItem> statusMenu(const StatusMenuState& state);

// Creates the feedback root when it is missing (an error is ignored) and opens it in the
// file browser.
void openFeedbackFolder();
