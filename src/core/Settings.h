#pragma once
#include "core/Agents.h"
#include "core/RawValue.h"
#include "core/SharedScope.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

namespace platform {
class Defaults;
class LoginItem;
} // namespace platform

// How a session is started. Stored as its raw value (the case name).
enum class StartMode { doubleTap, shortcut, both };
template <> struct CaseList<StartMode> {
    static constexpr std::array cases{StartMode::doubleTap, StartMode::shortcut, StartMode::both};
};
QString rawValue(StartMode mode);

// The modifier whose double-tap starts a session. Stored as its raw value (the case name).
// X11 never reports the fn key (laptops handle it in the keyboard), so it is no tap key here:
// a stored "fn" reads as the default.
enum class TapKey { command, rightCommand, option, rightOption, control, shift };
template <> struct CaseList<TapKey> {
    static constexpr std::array cases{TapKey::command,     TapKey::rightCommand, TapKey::option,
                                      TapKey::rightOption, TapKey::control,      TapKey::shift};
};
QString rawValue(TapKey key);
// The virtual key codes that count as a press of the key (command: 54 and 55, ...).
QSet<int> keyCodes(TapKey key);
// The key's name as the desktop writes it: "Super", "Right Super", "Alt", "Right Alt",
// "Ctrl" or "Shift".
QString glyph(TapKey key);

// The modifier held down to point at elements. Stored as its raw value (the case name).
enum class HoldKey { option, control, command, shift };
template <> struct CaseList<HoldKey> {
    static constexpr std::array cases{HoldKey::option, HoldKey::control, HoldKey::command, HoldKey::shift};
};
QString rawValue(HoldKey key);
// The name shown for a hold key: "Alt", "Ctrl", "Super" or "Shift".
QString glyph(HoldKey key);

// A global keyboard shortcut: a virtual key code, the key-event modifier bits and the
// key's display name as made by keyName() when it was recorded.
struct Shortcut {
    // Key-event modifier bits (the program keeps the macOS values everywhere).
    static constexpr quint64 shift = 0x20000;
    static constexpr quint64 control = 0x40000;
    static constexpr quint64 option = 0x80000;
    static constexpr quint64 command = 0x100000;

    quint32 keyCode = 0;
    quint64 modifiers = 0;
    QString key{};

    bool operator==(const Shortcut&) const = default;

    // The modifiers as far as set, in the desktops' order Ctrl, Alt, Shift, Super, then the
    // key, joined by "+": "Ctrl+Alt+Super+F". Special keys are named from the key code, so a
    // shortcut recorded with an older key name still reads "Return", "Esc", ...
    QString display() const;
    // The modifiers as a Carbon hot-key mask: command 0x100, shift 0x200, option 0x800,
    // control 0x1000.
    quint32 carbonModifiers() const;
    // The key-cap texts: one cap per part of display(): "Ctrl", "Alt", "Shift", "Super" as far
    // as set, in that order, then the key.
    QStringList caps() const;

    // The display name of the key of a key-down event: a fixed name for special keys
    // ("Return", "Space", "F5", "Left", ...), otherwise the event's characters ignoring
    // modifiers in upper case, "?" when it has none.
    static QString keyName(quint32 keyCode, const QString& charactersIgnoringModifiers);

    // Stored form: compact JSON {"keyCode": n, "modifiers": n, "key": "..."}.
    QByteArray toJson() const;
    // Needs all three members with those types; other members are ignored.
    static std::optional<Shortcut> fromJson(const QByteArray& data);
};

// The program's settings. Every setting is loaded from the standard user defaults when
// the object is made and written back on every assignment, also one that does not change
// the value; values that cannot be read fall back to their defaults without a message.
// Each published property has a change signal, emitted on every assignment.
//
// Used on the main thread only.
//
// The application uses Prefs::shared(), made on first use from the current platform.
// Tests either make their own `Prefs prefs;` after installing a FakePlatform, or, when the
// code under test calls Prefs::shared(), hold a Prefs::SharedScope for the test so each
// test starts from a fresh instance made from its own fake defaults:
//     FakePlatform fake; PlatformScope scope(fake); Prefs::SharedScope prefs;
class Prefs : public QObject {
    Q_OBJECT
    Q_PROPERTY(StartMode startMode READ startMode WRITE setStartMode NOTIFY startModeChanged)
    Q_PROPERTY(TapKey tapKey READ tapKey WRITE setTapKey NOTIFY tapKeyChanged)
    Q_PROPERTY(double tapInterval READ tapInterval WRITE setTapInterval NOTIFY tapIntervalChanged)
    Q_PROPERTY(std::optional<Shortcut> startShortcut READ startShortcut WRITE setStartShortcut NOTIFY
                   startShortcutChanged)
    Q_PROPERTY(std::optional<Shortcut> reviewShortcut READ reviewShortcut WRITE setReviewShortcut NOTIFY
                   reviewShortcutChanged)
    Q_PROPERTY(HoldKey holdKey READ holdKey WRITE setHoldKey NOTIFY holdKeyChanged)
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY recordingChanged)
    Q_PROPERTY(QSet<AppID> hiddenApps READ hiddenApps WRITE setHiddenApps NOTIFY hiddenAppsChanged)
    Q_PROPERTY(AppID defaultApp READ defaultApp WRITE setDefaultApp NOTIFY defaultAppChanged)
    Q_PROPERTY(
        bool shareUsageStats READ shareUsageStats WRITE setShareUsageStats NOTIFY shareUsageStatsChanged)
    Q_PROPERTY(bool onboardingDone READ onboardingDone WRITE setOnboardingDone NOTIFY onboardingDoneChanged)
    Q_PROPERTY(QSet<AppID> installedApps READ installedApps NOTIFY installedAppsChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)

public:
    static const Shortcut defaultStartShortcut;  // Ctrl+Alt+Super+F
    static const Shortcut defaultReviewShortcut; // Ctrl+Alt+Super+S

    // The one instance, made on first use from the current platform.
    static Prefs& shared();
    // Drops the shared instance; the next shared() makes a new one. For tests.
    static void resetShared();
    // Resets the shared instance on entry and on exit, so a test neither sees nor leaves one.
    using SharedScope = SharedInstanceScope<Prefs>;

    // Loads from the given defaults; the login item serves launchAtLogin.
    Prefs(platform::Defaults& defaults, platform::LoginItem& loginItem, QObject* parent = nullptr);
    // Loads from the current platform's standard defaults.
    explicit Prefs(QObject* parent = nullptr);

    StartMode startMode() const { return startMode_; }
    void setStartMode(StartMode mode);
    TapKey tapKey() const { return tapKey_; }
    void setTapKey(TapKey key);
    double tapInterval() const { return tapInterval_; } // seconds
    void setTapInterval(double seconds);
    std::optional<Shortcut> startShortcut() const { return startShortcut_; }
    void setStartShortcut(std::optional<Shortcut> shortcut);
    std::optional<Shortcut> reviewShortcut() const { return reviewShortcut_; }
    void setReviewShortcut(std::optional<Shortcut> shortcut);
    HoldKey holdKey() const { return holdKey_; }
    void setHoldKey(HoldKey key);
    // True while a shortcut recorder captures keys; never stored.
    bool recording() const { return recording_; }
    void setRecording(bool on);
    QSet<AppID> hiddenApps() const { return hiddenApps_; }
    void setHiddenApps(QSet<AppID> apps);
    AppID defaultApp() const { return defaultApp_; }
    void setDefaultApp(AppID app);
    bool shareUsageStats() const { return shareUsageStats_; }
    void setShareUsageStats(bool on);
    bool onboardingDone() const { return onboardingDone_; }
    void setOnboardingDone(bool done);
    // The agent applications found installed on this machine. The destinations find them
    // (Destinations::checkInstalled); none until they have been asked.
    QSet<AppID> installedApps() const { return installedApps_; }

    // Whether the login-item service reports the program enabled. Setting it registers or
    // unregisters; a failure is logged and nothing else changes.
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool on);

    // Installed and not hidden, in case order; never empty (the first installed app, or
    // Kestrel Code when none is installed).
    QList<AppID> visibleApps() const;
    // The review panel's first tab: defaultApp when visible, else the first visible app.
    AppID openingApp() const;
    // How a session is started, e.g. "Super twice or Ctrl+Alt+Super+F".
    QString startHint() const;
    // How a session is started, in words: "Double-tap " and the tap key, or "Press " and the
    // start shortcut ("Press the shortcut" when there is none).
    QString startTitle() const;
    // Takes the installed applications the destinations found; publishes only a real change.
    void setInstalledApps(QSet<AppID> apps);

Q_SIGNALS:
    void startModeChanged();
    void tapKeyChanged();
    void tapIntervalChanged();
    void startShortcutChanged();
    void reviewShortcutChanged();
    void holdKeyChanged();
    void recordingChanged();
    void hiddenAppsChanged();
    void defaultAppChanged();
    void shareUsageStatsChanged();
    void onboardingDoneChanged();
    void installedAppsChanged();
    void launchAtLoginChanged();

private:
    std::optional<Shortcut> load(const QString& key, const Shortcut& fallback) const;
    // Keeps a new value, writes what the defaults store for it and tells the listeners.
    template <typename T>
    void keep(T& field, T value, const QString& key, const QVariant& stored, void (Prefs::*changed)());

    platform::Defaults& d_;
    platform::LoginItem& loginItem_;
    StartMode startMode_ = StartMode::both;
    TapKey tapKey_ = TapKey::command;
    double tapInterval_ = 0.3;
    std::optional<Shortcut> startShortcut_;
    std::optional<Shortcut> reviewShortcut_;
    HoldKey holdKey_ = HoldKey::option;
    bool recording_ = false;
    QSet<AppID> hiddenApps_;
    AppID defaultApp_ = AppID::kestrel;
    bool shareUsageStats_ = true;
    bool onboardingDone_ = false;
    QSet<AppID> installedApps_;
};
