#pragma once

// What the tray menu's items and the popover's buttons ask of the application. Both hand
// it to the one place that carries it out (AppDelegate::perform).
enum class StatusAction {
    none, // separators
    toggleSession,
    review,
    clearComments,
    openSettingsPermissions,
    openSettings,
    openFolder,
    showWelcome,
    checkForUpdates,
    quit,
};
