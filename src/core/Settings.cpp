/*
 * Holds the program's settings in memory, loads them from a defaults store and writes them back,
 * and turns the enums and shortcuts in them into stored text, key codes and display names. The
 * constructor fills the fields, replacing what it cannot read with a fallback. After that the
 * setters for stored settings go through one template that updates the field, the store and the
 * listeners in that order. The recording flag and the installed apps live in memory only, and
 * launch at login is asked of the login item. The hints and app lists are worked out from the
 * fields on each call.
 */
#include "core/Settings.h"

#include "platform/Defaults.h"
#include "platform/KeyCodes.h"
#include "platform/KeyNames.h"
#include "platform/LoginItem.h"
#include "platform/Platform.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>

// The setter hands this text to the defaults and loadEnum reads it back, so a changed spelling
// turns a value stored earlier into an unknown one and the fallback is used.
QString rawValue(StartMode mode) {
    switch (mode) {
    case StartMode::doubleTap:
        return QStringLiteral("doubleTap");
    case StartMode::shortcut:
        return QStringLiteral("shortcut");
    case StartMode::both:
        return QStringLiteral("both");
    }
    // The switch has no default, so a compiler can warn about a case left out; only a value
    // outside the enum gets here.
    return {};
}

QString rawValue(TapKey key) {
    switch (key) {
    case TapKey::command:
        return QStringLiteral("command");
    case TapKey::rightCommand:
        return QStringLiteral("rightCommand");
    case TapKey::option:
        return QStringLiteral("option");
    case TapKey::rightOption:
        return QStringLiteral("rightOption");
    case TapKey::control:
        return QStringLiteral("control");
    case TapKey::shift:
        return QStringLiteral("shift");
    }
    return {};
}

// A key without a side takes both physical keys, a right-hand one just its own: command accepts 54
// and 55, rightCommand only 54.
QSet<int> keyCodes(TapKey key) {
    switch (key) {
    case TapKey::command:
        return {54, 55};
    case TapKey::rightCommand:
        return {54};
    case TapKey::option:
        return {58, 61};
    case TapKey::rightOption:
        return {61};
    case TapKey::control:
        return {59, 62};
    case TapKey::shift:
        return {56, 60};
    }
    return {};
}

QString glyph(TapKey key) {
    using keynames::Side;
    switch (key) {
    case TapKey::command:
        return keynames::modifier(keycodes::command);
    case TapKey::rightCommand:
        return keynames::modifier(keycodes::command, Side::right);
    case TapKey::option:
        return keynames::modifier(keycodes::option);
    case TapKey::rightOption:
        return keynames::modifier(keycodes::option, Side::right);
    case TapKey::control:
        return keynames::modifier(keycodes::control);
    case TapKey::shift:
        return keynames::modifier(keycodes::shift);
    }
    return {};
}

QString glyph(HoldKey key) {
    switch (key) {
    case HoldKey::option:
        return keynames::modifier(keycodes::option);
    case HoldKey::control:
        return keynames::modifier(keycodes::control);
    case HoldKey::command:
        return keynames::modifier(keycodes::command);
    case HoldKey::shift:
        return keynames::modifier(keycodes::shift);
    }
    // A value outside the enum is shown as option, the same key the constructor falls back to,
    // rather than as an empty name.
    return keynames::modifier(keycodes::option);
}

QString rawValue(HoldKey key) {
    switch (key) {
    case HoldKey::option:
        return QStringLiteral("option");
    case HoldKey::control:
        return QStringLiteral("control");
    case HoldKey::command:
        return QStringLiteral("command");
    case HoldKey::shift:
        return QStringLiteral("shift");
    }
    return {};
}

// ---------------------------------------------------------------------------------------

QString Shortcut::display() const {
    // Built from caps(), so the joined text and the separate key caps cannot differ.
    return caps().join(QLatin1Char('+'));
}

QStringList Shortcut::caps() const {
    // A name found for the key code wins over the stored one; the stored key is used only when the
    // code has no special name.
    return keynames::caps(modifiers, keynames::special(keyCode).value_or(key));
}

// Translates bit by bit and drops any modifier bit not tested here. The default start shortcut's
// 0x1C0000 holds command, option and control, which gives 0x100 + 0x800 + 0x1000 = 0x1900.
quint32 Shortcut::carbonModifiers() const {
    quint32 mask = 0;
    if (modifiers & command)
        mask |= 0x100;
    if (modifiers & shift)
        mask |= 0x200;
    if (modifiers & option)
        mask |= 0x800;
    if (modifiers & control)
        mask |= 0x1000;
    return mask;
}

QString Shortcut::keyName(quint32 keyCode, const QString& charactersIgnoringModifiers) {
    return keynames::key(keyCode, charactersIgnoringModifiers);
}

QByteArray Shortcut::toJson() const {
    // QJsonValue has no constructor for unsigned integers, so without the casts the call would be
    // ambiguous.
    const QJsonObject o{{QStringLiteral("keyCode"), qint64(keyCode)},
                        {QStringLiteral("modifiers"), qint64(modifiers)},
                        {QStringLiteral("key"), key}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

namespace {
// A JSON number that is a whole number within [0, limit]; JSON numbers are doubles, so
// anything beyond 2^53 cannot be told apart and is refused.
std::optional<quint64> wholeNumber(const QJsonValue& v, quint64 limit) {
    if (!v.isDouble())
        return std::nullopt;
    const double x = v.toDouble();
    constexpr double exact = 9007199254740992.0; // 2^53
    // The checks come before the cast because converting a double outside the integer's range is
    // undefined. -1 and 3.5 are refused, 3.0 passes. For the largest quint64 limit, double(limit)
    // rounds up to 2^64, so there the 2^53 bound is the one that counts.
    if (!std::isfinite(x) || x < 0 || x != std::floor(x) || x > exact || x > double(limit))
        return std::nullopt;
    return quint64(x);
}
} // namespace

std::optional<Shortcut> Shortcut::fromJson(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // The limit makes the narrowing cast below lossless: 4294967296 is refused here instead of
    // wrapping round to key code 0.
    const auto keyCode = wholeNumber(o.value(QStringLiteral("keyCode")), std::numeric_limits<quint32>::max());
    const auto modifiers =
        wholeNumber(o.value(QStringLiteral("modifiers")), std::numeric_limits<quint64>::max());
    const QJsonValue key = o.value(QStringLiteral("key"));
    if (!keyCode || !modifiers || !key.isString())
        return std::nullopt;
    return Shortcut{quint32(*keyCode), *modifiers, key.toString()};
}

// ---------------------------------------------------------------------------------------

namespace {
// These names are the keys in the defaults store; renaming one leaves the value saved under the
// old name unread.
const QString kStartMode = QStringLiteral("startMode");
const QString kTapKey = QStringLiteral("tapKey");
const QString kTapInterval = QStringLiteral("tapInterval");
const QString kStartShortcut = QStringLiteral("startShortcut");
const QString kReviewShortcut = QStringLiteral("reviewShortcut");
const QString kHoldKey = QStringLiteral("holdKey");
const QString kHiddenApps = QStringLiteral("hiddenApps");
const QString kDefaultApp = QStringLiteral("defaultApp");
const QString kShareUsageStats = QStringLiteral("shareUsageStats");
const QString kOnboardingDone = QStringLiteral("onboardingDone");

constexpr double defaultTapInterval = 0.3;
// Longer than this is no double-tap any more; such a value can only come from a damaged
// or hand-edited store.
constexpr double longestTapInterval = 5.0;

// A missing value and a text that matches no case both end in the fallback.
template <class E> E loadEnum(const platform::Defaults& d, const QString& key, E fallback) {
    const auto text = d.stringValue(key);
    return text ? fromRawValue<E>(*text).value_or(fallback) : fallback;
}

// The static inside the function is made on first call. Returning the pointer by reference lets
// shared() fill it and resetShared() empty it.
std::unique_ptr<Prefs>& sharedInstance() {
    static std::unique_ptr<Prefs> instance;
    return instance;
}
} // namespace

// 0x1C0000 is control 0x40000 + option 0x80000 + command 0x100000.
const Shortcut Prefs::defaultStartShortcut{3, 0x1C0000, QStringLiteral("F")};
const Shortcut Prefs::defaultReviewShortcut{1, 0x1C0000, QStringLiteral("S")};

Prefs& Prefs::shared() {
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<Prefs>();
    return *instance;
}

// Destroys the object, so a reference obtained from shared() earlier must not be used afterwards.
void Prefs::resetShared() {
    sharedInstance().reset();
}

Prefs::Prefs(QObject* parent) : Prefs(sys::defaults().standard(), *Platform::current().loginItem, parent) {}

// Both services are kept by reference and must outlive this object. The fields are assigned
// directly, not through the setters, so loading writes nothing back and emits no signal.
Prefs::Prefs(platform::Defaults& defaults, platform::LoginItem& loginItem, QObject* parent)
    : QObject(parent), d_(defaults), loginItem_(loginItem) {
    startMode_ = loadEnum(d_, kStartMode, StartMode::both);
    tapKey_ = loadEnum(d_, kTapKey, TapKey::command);
    const double interval = d_.doubleValue(kTapInterval).value_or(defaultTapInterval);
    // Zero, negative, non-finite and overlong intervals are replaced, not clamped: 0.25 is kept,
    // while 7 becomes 0.3 and not 5.
    tapInterval_ = std::isfinite(interval) && interval > 0 && interval <= longestTapInterval
                       ? interval
                       : defaultTapInterval;
    holdKey_ = loadEnum(d_, kHoldKey, HoldKey::option);
    startShortcut_ = load(kStartShortcut, defaultStartShortcut);
    reviewShortcut_ = load(kReviewShortcut, defaultReviewShortcut);
    for (const QVariant& item : d_.arrayValue(kHiddenApps).value_or(QVariantList{})) {
        // Bad entries are skipped one at a time, so an unknown app name does not lose the rest of
        // the list.
        if (item.typeId() != QMetaType::QString)
            continue;
        if (auto app = fromRawValue<AppID>(item.toString()))
            hiddenApps_.insert(*app);
    }
    defaultApp_ = loadEnum(d_, kDefaultApp, AppID::kestrel);
    shareUsageStats_ = d_.boolValue(kShareUsageStats).value_or(true);
    onboardingDone_ = d_.boolValue(kOnboardingDone).value_or(false);
}

// Three stored states matter: no value gives the fallback, empty data gives no shortcut, and data
// that fromJson refuses gives the fallback again.
std::optional<Shortcut> Prefs::load(const QString& key, const Shortcut& fallback) const {
    const auto data = d_.dataValue(key);
    if (!data)
        return fallback;
    if (data->isEmpty())
        return std::nullopt; // the user cleared the shortcut
    return Shortcut::fromJson(*data).value_or(fallback);
}

// What the defaults store for a shortcut: its JSON, or empty data for none.
static QByteArray shortcutData(const std::optional<Shortcut>& shortcut) {
    // Empty data stands for a cleared shortcut because load() reads an absent value as the
    // default, which would bring the shortcut back at the next start.
    return shortcut ? shortcut->toJson() : QByteArray();
}

template <typename T>
void Prefs::keep(T& field, T value, const QString& key, const QVariant& stored, void (Prefs::*changed)()) {
    // The signal comes last, so a listener that reads the getter or the store already finds the
    // new value.
    field = std::move(value);
    d_.set(key, stored);
    Q_EMIT(this->*changed)();
}

void Prefs::setStartMode(StartMode mode) {
    keep(startMode_, mode, kStartMode, rawValue(mode), &Prefs::startModeChanged);
}

void Prefs::setTapKey(TapKey key) {
    keep(tapKey_, key, kTapKey, rawValue(key), &Prefs::tapKeyChanged);
}

void Prefs::setTapInterval(double seconds) {
    keep(tapInterval_, seconds, kTapInterval, seconds, &Prefs::tapIntervalChanged);
}

void Prefs::setStartShortcut(std::optional<Shortcut> shortcut) {
    // Made before the call because the order in which arguments are evaluated is not fixed;
    // serialised beside the std::move, the shortcut might already have lost its key text.
    const QByteArray data = shortcutData(shortcut);
    keep(startShortcut_, std::move(shortcut), kStartShortcut, data, &Prefs::startShortcutChanged);
}

void Prefs::setReviewShortcut(std::optional<Shortcut> shortcut) {
    const QByteArray data = shortcutData(shortcut);
    keep(reviewShortcut_, std::move(shortcut), kReviewShortcut, data, &Prefs::reviewShortcutChanged);
}

void Prefs::setHoldKey(HoldKey key) {
    keep(holdKey_, key, kHoldKey, rawValue(key), &Prefs::holdKeyChanged);
}

void Prefs::setRecording(bool on) {
    // Bypasses keep() since nothing is stored; a new instance starts with false.
    recording_ = on;
    Q_EMIT recordingChanged();
}

void Prefs::setHiddenApps(QSet<AppID> apps) {
    QStringList names;
    for (AppID app : apps)
        names.append(rawValue(app));
    // A QSet has no fixed iteration order; sorting makes equal sets store the same list.
    std::sort(names.begin(), names.end());
    keep(hiddenApps_, std::move(apps), kHiddenApps, QVariantList(names.begin(), names.end()),
         &Prefs::hiddenAppsChanged);
}

void Prefs::setDefaultApp(AppID app) {
    keep(defaultApp_, app, kDefaultApp, rawValue(app), &Prefs::defaultAppChanged);
}

void Prefs::setShareUsageStats(bool on) {
    keep(shareUsageStats_, on, kShareUsageStats, on, &Prefs::shareUsageStatsChanged);
}

void Prefs::setOnboardingDone(bool done) {
    keep(onboardingDone_, done, kOnboardingDone, done, &Prefs::onboardingDoneChanged);
}

bool Prefs::launchAtLogin() const {
    // Asked afresh on each call, with no cached copy; any status other than enabled reads as
    // false.
    return loginItem_.status() == platform::LoginItem::Status::enabled;
}

void Prefs::setLaunchAtLogin(bool on) {
    // Registering may throw; a std::exception ends here as a log line, so the signal below is
    // still sent.
    try {
        if (on)
            loginItem_.registerApp();
        else
            loginItem_.unregisterApp();
    } catch (const std::exception& e) {
        sys::logLine(QStringLiteral("launch at login: ") + QString::fromUtf8(e.what()),
                     platform::LogLevel::warning);
    }
    // Told after the attempt, so whoever reads launchAtLogin on this signal sees the
    // login item's real state, also after a failure.
    Q_EMIT launchAtLoginChanged();
}

QList<AppID> Prefs::visibleApps() const {
    QList<AppID> apps;
    for (AppID app : allCases<AppID>())
        if (installedApps_.contains(app) && !hiddenApps_.contains(app))
            apps.append(app);
    // When hiding leaves nothing, the first installed app is returned although it is hidden, so
    // callers can rely on at least one entry.
    if (!apps.isEmpty())
        return apps;
    for (AppID app : allCases<AppID>())
        if (installedApps_.contains(app))
            return {app};
    return {AppID::kestrel};
}

AppID Prefs::openingApp() const {
    const QList<AppID> apps = visibleApps();
    // Calling first() relies on visibleApps() not returning an empty list.
    return apps.contains(defaultApp_) ? defaultApp_ : apps.first();
}

// In the mode for both, a cleared shortcut leaves only the double-tap part; in shortcut mode it
// leaves the empty text.
QString Prefs::startHint() const {
    QStringList parts;
    if (startMode_ != StartMode::shortcut)
        parts.append(glyph(tapKey_) + QStringLiteral(" twice"));
    if (startMode_ != StartMode::doubleTap && startShortcut_)
        parts.append(startShortcut_->display());
    return parts.join(QStringLiteral(" or "));
}

QString Prefs::startTitle() const {
    // The mode for both also lands here, so the title names just the double-tap where startHint()
    // gives both ways.
    if (startMode_ != StartMode::shortcut)
        return QStringLiteral("Double-tap ") + glyph(tapKey_);
    if (!startShortcut_)
        return QStringLiteral("Press the shortcut");
    return QStringLiteral("Press ") + startShortcut_->display();
}

void Prefs::setInstalledApps(QSet<AppID> apps) {
    // Unlike the setters that use keep(), an equal set returns early without a signal, so repeated
    // checks of the installed apps do not disturb listeners.
    if (apps == installedApps_)
        return;
    installedApps_ = std::move(apps);
    Q_EMIT installedAppsChanged();
}
