#pragma once
#include "platform/x11/XcbConnection.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <array>
#include <memory>
#include <optional>
#include <variant>

class QSocketNotifier;

namespace platform::x11 {

// One value a settings manager publishes: an integer, a string, or a colour (red, blue,
// green, alpha, in the order the manager writes them).
using XSettingValue = std::variant<qint32, QByteArray, std::array<quint16, 4>>;

// The settings in an _XSETTINGS_SETTINGS property, by name; none when the data is not
// such a property (too short, a length running past the end, an unknown value type).
std::optional<QHash<QByteArray, XSettingValue>> parseXSettings(const QByteArray& data);

// The desktop's settings as its settings manager publishes them over XSETTINGS (the GNOME,
// Xfce, MATE and Cinnamon settings daemons, xsettingsd): the property of the window that
// owns _XSETTINGS_S<n>, read on its own connection and followed as the manager changes it,
// quits or is replaced. Main thread.
class XSettings : public QObject {
public:
    // Null without a display.
    static std::unique_ptr<XSettings> open();
    ~XSettings() override;

    // Whether a settings manager runs on the screen.
    bool managerRunning();
    // A setting's integer value; none when no manager runs or it does not publish one.
    std::optional<qint32> integer(const QByteArray& name);

private:
    explicit XSettings(std::unique_ptr<Connection> connection);
    // Takes what the server has sent so far; cheap when nothing came.
    void drain();
    void handle(const xcb_generic_event_t* event);
    // Finds the manager again and reads its settings.
    void follow();
    void read();

    std::unique_ptr<Connection> c_;
    xcb_atom_t selection_ = 0, property_ = 0, manager_ = 0;
    xcb_window_t owner_ = 0;
    QHash<QByteArray, XSettingValue> values_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace platform::x11
