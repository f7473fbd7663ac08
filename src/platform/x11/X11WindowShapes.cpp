#include "platform/x11/X11WindowShapes.h"

#include "platform/x11/XcbConnection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

namespace platform::x11 {

namespace {

xcb_connection_t* qtConnection() {
    // Asked on every shaped frame; the toolkit's connection lasts as long as its application.
    static QPointer<QGuiApplication> app;
    static xcb_connection_t* connection = nullptr;
    if (app != qGuiApp || !app) {
        app = qGuiApp;
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        connection = x11 ? x11->connection() : nullptr;
    }
    return connection;
}

// The window's region in device pixels, as X rectangles.
std::vector<xcb_rectangle_t> pixelRects(const QRegion& region, double scale) {
    std::vector<xcb_rectangle_t> out;
    out.reserve(size_t(region.rectCount()));
    for (const QRect& r : region) {
        const int left = int(std::floor(r.left() * scale)), top = int(std::floor(r.top() * scale));
        const int right = int(std::ceil((r.right() + 1) * scale)),
                  bottom = int(std::ceil((r.bottom() + 1) * scale));
        out.push_back(
            xcb_rectangle_t{qint16(left), qint16(top), quint16(right - left), quint16(bottom - top)});
    }
    return out;
}

// Gives the shape (none: the whole window). Sent at once unless `deferred`: a shape given
// while the window paints goes out with the painting, in the one write that flushing it
// makes.
void applyShape(QWindow* window, xcb_shape_kind_t kind, const std::optional<QRegion>& shape,
                bool deferred = false) {
    xcb_connection_t* c = qtConnection();
    if (!c || !window)
        return;
    const auto id = xcb_window_t(window->winId());
    if (!shape) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, kind, id, 0, 0, XCB_NONE);
    } else {
        const auto rects = pixelRects(*shape, window->devicePixelRatio());
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             quint32(rects.size()), rects.data());
    }
    if (!deferred)
        xcb_flush(c);
}

xcb_intern_atom_cookie_t ask(xcb_connection_t* c, const char* name) {
    return xcb_intern_atom(c, 0, quint16(qstrlen(name)), name);
}

xcb_atom_t answer(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    const auto reply = SNAGWISE_XCB_REPLY(c, intern_atom, cookie);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

const QString kwinService = QStringLiteral("org.kde.KWin");
const QString kwinPath = QStringLiteral("/Compositor");
const QString kwinInterface = QStringLiteral("org.kde.kwin.Compositing");

} // namespace

// The receiver of KWin's signal: the session bus calls slots of objects only.
class KWinCompositing : public QObject {
    Q_OBJECT
public:
    explicit KWinCompositing(std::function<void(bool)> toggled) : toggled_(std::move(toggled)) {}
public Q_SLOTS:
    void compositingToggled(bool active) { toggled_(active); }

private:
    std::function<void(bool)> toggled_;
};

X11WindowShapes::X11WindowShapes(const Connection& connection, Scheduler& scheduler)
    : connection_(connection), scheduler_(scheduler) {
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection.get())); it.rem;
         xcb_screen_next(&it), ++number)
        if (it.data == connection.screen())
            break;
    selection_ = "_NET_WM_CM_S" + QByteArray::number(number);
    compositing_ = ownerPresent();
}

X11WindowShapes::~X11WindowShapes() {
    stopListening();
    if (poll_)
        scheduler_.cancel(poll_);
}

bool X11WindowShapes::ownerPresent() const {
    xcb_connection_t* c = connection_.get();
    const auto reply = SNAGWISE_XCB_REPLY(
        c, get_selection_owner, xcb_get_selection_owner(c, connection_.atom(selection_.constData())));
    return reply && reply->owner != XCB_NONE;
}

bool X11WindowShapes::compositing() const {
    if (handlers_.empty())
        compositing_ = ownerPresent();
    return compositing_;
}

int X11WindowShapes::watchCompositing(std::function<void()> handler) {
    const bool first = handlers_.empty();
    handlers_[++lastWatch_] = std::move(handler);
    if (first) {
        if (!listen() && !poll_)
            poll_ = scheduler_.every(pollInterval, [this] { refresh(); });
        // Asked after the events were chosen: a change from here on comes as an event.
        owned_ = ownerPresent();
        kwinSuspended_ = false;
        compositing_ = owned_;
        followKWin();
    }
    return lastWatch_;
}

void X11WindowShapes::followKWin() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (kwin_ || !bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kwinService))
        return;
    kwin_ = std::make_unique<KWinCompositing>([this](bool active) { kwinToggled(active); });
    bus.connect(kwinService, kwinPath, kwinInterface, QStringLiteral("compositingToggled"), kwin_.get(),
                SLOT(compositingToggled(bool)));
    // Where it stands now, without waiting for it here.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kwinService, kwinPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kwinInterface << QStringLiteral("active");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, 2000), kwin_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, kwin_.get(),
                     [this](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<QDBusVariant> reply = *w;
                         if (!reply.isError())
                             kwinToggled(reply.value().variant().toBool());
                         w->deleteLater();
                     });
}

void X11WindowShapes::kwinToggled(bool active) {
    kwinSuspended_ = !active;
    update();
}

void X11WindowShapes::endWatch(int watch) {
    handlers_.erase(watch);
    if (!handlers_.empty())
        return;
    stopListening();
    if (poll_) {
        scheduler_.cancel(poll_);
        poll_ = 0;
    }
}

bool X11WindowShapes::listen() {
    if (events_)
        return true;
    // Events go to the connection that asked for them; the program's shared connection
    // has readers of its own, so this one is apart.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    // XFixes answers nothing before its version is asked; selection events came with 1.
    const auto version = ext && ext->present
                             ? Reply<xcb_xfixes_query_version_reply_t>(xcb_xfixes_query_version_reply(
                                   c, xcb_xfixes_query_version(c, 5, 0), nullptr))
                             : nullptr;
    const auto atom = SNAGWISE_XCB_REPLY(
        c, intern_atom, xcb_intern_atom(c, 0, quint16(selection_.size()), selection_.constData()));
    if (!version || version->major_version < 1 || !atom) {
        xcb_disconnect(c);
        return false;
    }
    // Window ids are the server's: the shared connection's root is this one's too.
    const xcb_window_t root = connection_.root();
    const auto checked =
        Error(xcb_request_check(c, xcb_xfixes_select_selection_input_checked(
                                       c, root, atom->atom,
                                       XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                           XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                           XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE)));
    if (checked) {
        xcb_disconnect(c);
        return false;
    }
    events_ = c;
    selectionNotify_ = quint8(ext->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    // The replies above may have brought events along that the socket no longer shows.
    readEvents();
    return true;
}

void X11WindowShapes::stopListening() {
    if (kwin_) {
        QDBusConnection::sessionBus().disconnect(kwinService, kwinPath, kwinInterface,
                                                 QStringLiteral("compositingToggled"), kwin_.get(),
                                                 SLOT(compositingToggled(bool)));
        kwin_.reset();
    }
    kwinSuspended_ = false;
    notifier_.reset();
    if (events_)
        xcb_disconnect(events_);
    events_ = nullptr;
}

void X11WindowShapes::readEvents() {
    if (!events_)
        return;
    std::optional<bool> present;
    while (auto* event = xcb_poll_for_event(events_)) {
        if ((event->response_type & 0x7f) == selectionNotify_)
            present = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event)->owner != XCB_NONE;
        std::free(event);
    }
    if (xcb_connection_has_error(events_)) {
        // The server went away under this connection: back to asking once a second.
        stopListening();
        if (!handlers_.empty() && !poll_)
            poll_ = scheduler_.every(pollInterval, [this] { refresh(); });
        return;
    }
    // The last event tells the owner as it is now.
    if (present)
        changed(*present);
}

void X11WindowShapes::refresh() {
    changed(ownerPresent());
}

void X11WindowShapes::changed(bool present) {
    owned_ = present;
    if (!present)
        kwinSuspended_ = false; // whoever comes next composites until told otherwise
    update();
}

void X11WindowShapes::update() {
    const bool now = owned_ && !kwinSuspended_;
    if (now == compositing_)
        return;
    compositing_ = now;
    notify(handlers_);
}

void X11WindowShapes::setShape(QWindow* window, const std::optional<QRegion>& shape) {
    applyShape(window, XCB_SHAPE_SK_BOUNDING, shape);
}

void X11WindowShapes::setPaintedShape(QWindow* window, const QRegion& shape) {
    xcb_connection_t* c = qtConnection();
    if (!c || !window)
        return;
    const auto id = xcb_window_t(window->winId());
    // The server tells the window of what a new shape shows while it does the request,
    // and the painting that follows in the same write covers it: told, the window would
    // wake and draw it once more. For that one request the window hears no exposure; one
    // that another client causes comes in a request of its own and still reaches it.
    auto it = eventMasks_.find(id);
    if (it == eventMasks_.end()) {
        // The events the window chose (Qt's own choice, made when it was created), asked once.
        const auto reply = SNAGWISE_XCB_REPLY(c, get_window_attributes, xcb_get_window_attributes(c, id));
        it = eventMasks_.emplace(id, reply ? reply->your_event_mask : 0u).first;
        if (!windowsGone_)
            windowsGone_ = std::make_unique<QObject>();
        QObject::connect(window, &QObject::destroyed, windowsGone_.get(),
                         [this, id] { eventMasks_.erase(id); });
    }
    const quint32 mask = it->second;
    const quint32 quiet = mask & ~quint32(XCB_EVENT_MASK_EXPOSURE);
    if (quiet != mask)
        xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &quiet);
    applyShape(window, XCB_SHAPE_SK_BOUNDING, shape, true);
    if (quiet != mask)
        xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
}

void X11WindowShapes::setInputShape(QWindow* window, const std::optional<QRegion>& shape) {
    applyShape(window, XCB_SHAPE_SK_INPUT, shape);
}

void X11WindowShapes::setPaintedInputShape(QWindow* window, const QRegion& shape) {
    applyShape(window, XCB_SHAPE_SK_INPUT, shape, true);
}

void X11WindowShapes::createUnshadowed(QWidget* window) {
    xcb_connection_t* c = qtConnection();
    if (!c || !window) {
        if (window)
            window->winId();
        return;
    }
    // Compositors draw no shadow under desktop windows (xcompmgr, picom's defaults); the
    // window manager never sees the type of a window that bypasses it. picom and
    // compton also read a switch of their own.
    if (unshadowed_.connection != c) {
        const auto type = ask(c, "_NET_WM_WINDOW_TYPE"), desktop = ask(c, "_NET_WM_WINDOW_TYPE_DESKTOP"),
                   noShadow = ask(c, "_COMPTON_SHADOW");
        unshadowed_ = {c, answer(c, type), answer(c, desktop), answer(c, noShadow)};
    }
    // With the server held, no compositor sees the new window before its type is set.
    xcb_grab_server(c);
    xcb_flush(c);
    const auto id = xcb_window_t(window->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, unshadowed_.type, XCB_ATOM_ATOM, 32, 1,
                        &unshadowed_.desktop);
    const quint32 off = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, unshadowed_.noShadow, XCB_ATOM_CARDINAL, 32, 1, &off);
    xcb_ungrab_server(c);
    xcb_flush(c);
}

} // namespace platform::x11

#include "X11WindowShapes.moc"
