/*
 * Asks the X server which windows are on screen and what each one is, and brings a process's
 * window forward on the strength of that list. The listing goes in stages: the root's children,
 * their state and rectangles, the client inside each frame, the client's properties, and last the
 * process ids still unknown. Within a stage the requests go out together before the first reply is
 * read, so many windows cost about one wait instead of one each. Replies come by cookie, and a
 * window that vanishes midway shows up as a null reply, which is read as "not there". The
 * remaining functions are single questions about a position, the tray's text colour or one pixel.
 */
#include "platform/x11/X11Windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <xcb/randr.h>
#include <xcb/res.h>

namespace platform::x11 {

namespace {

using PropertyCookie = xcb_get_property_cookie_t;

// Only queues the request; the wait comes in answer(). `longs` counts 32-bit units, so the default
// of 64 fetches up to 256 bytes, and 0 fetches no value, just whether the property exists.
PropertyCookie ask(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                   quint32 longs = 64) {
    return xcb_get_property(c, 0, w, prop, type, 0, longs);
}

// Blocks until the reply is in. The server reports a missing property as a successful reply of
// type none, so that is turned into null here and callers need one test. A property of another
// type than the one asked for still comes through, with no value bytes.
Reply<xcb_get_property_reply_t> answer(xcb_connection_t* c, PropertyCookie cookie) {
    auto r = SNAGWISE_XCB_REPLY(c, get_property, cookie);
    if (r && r->type == XCB_ATOM_NONE)
        r.reset();
    return r;
}

// The length is in bytes, hence the division: 8 bytes make two values. The values are copied, so
// the result outlives the reply. Missing properties and those not in 32-bit format give an empty
// list.
std::vector<quint32> cardinals(const Reply<xcb_get_property_reply_t>& r) {
    if (!r || r->format != 32)
        return {};
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(r.get()));
    return std::vector<quint32>(data, data + xcb_get_property_value_length(r.get()) / 4);
}

// The length is passed along because property data need not end in a zero byte. Zero bytes inside
// are kept, and topLevels relies on that to split WM_CLASS.
std::optional<QString> text(const Reply<xcb_get_property_reply_t>& r, bool utf8) {
    if (!r || r->format != 8)
        return std::nullopt;
    const char* data = static_cast<const char*>(xcb_get_property_value(r.get()));
    const int length = xcb_get_property_value_length(r.get());
    return utf8 ? QString::fromUtf8(data, length) : QString::fromLatin1(data, length);
}

struct Atoms {
    xcb_atom_t wmState, pid, netName, utf8, type, state, opacity;
    xcb_atom_t typeDesktop, typeDock, typeMenu, typeDropdown, typePopup, typeTooltip, typeNotification,
        typeCombo;
    xcb_atom_t stateAbove, stateHidden;
    explicit Atoms(const Connection& c)
        : wmState(c.atom("WM_STATE")), pid(c.atom("_NET_WM_PID")), netName(c.atom("_NET_WM_NAME")),
          utf8(c.atom("UTF8_STRING")), type(c.atom("_NET_WM_WINDOW_TYPE")), state(c.atom("_NET_WM_STATE")),
          opacity(c.atom("_NET_WM_WINDOW_OPACITY")), typeDesktop(c.atom("_NET_WM_WINDOW_TYPE_DESKTOP")),
          typeDock(c.atom("_NET_WM_WINDOW_TYPE_DOCK")), typeMenu(c.atom("_NET_WM_WINDOW_TYPE_MENU")),
          typeDropdown(c.atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU")),
          typePopup(c.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU")),
          typeTooltip(c.atom("_NET_WM_WINDOW_TYPE_TOOLTIP")),
          typeNotification(c.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION")),
          typeCombo(c.atom("_NET_WM_WINDOW_TYPE_COMBO")), stateAbove(c.atom("_NET_WM_STATE_ABOVE")),
          stateHidden(c.atom("_NET_WM_STATE_HIDDEN")) {}
};

// `window` stays 0 while clientsOf searches; its last loop fills in the frame itself where no
// managed window was found.
struct Client {
    xcb_window_t window = 0;
    bool managed = false; // carries WM_STATE: a window manager took it in
};

// Keeps the server's order, bottom to top. A window destroyed since the request gives an empty
// list.
std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_query_tree_cookie_t cookie) {
    auto tree = SNAGWISE_XCB_REPLY(c, query_tree, cookie);
    if (!tree)
        return {};
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(tree.get()));
}

// The client inside a root child: the child itself or a descendant (two levels down at
// most) that carries WM_STATE; the child itself, unmanaged, when none does (no window
// manager, or a window that bypasses it).
std::vector<Client> clientsOf(xcb_connection_t* c, const Atoms& atoms,
                              const std::vector<xcb_window_t>& frames) {
    // One entry per frame at the same index, which topLevels counts on when it pairs clients with
    // frames and rectangles.
    std::vector<Client> clients(frames.size());
    std::vector<PropertyCookie> own;
    std::vector<xcb_query_tree_cookie_t> trees;
    for (xcb_window_t f : frames) {
        own.push_back(ask(c, f, atoms.wmState, XCB_ATOM_ANY, 0));
        trees.push_back(xcb_query_tree(c, f));
    }
    std::vector<std::vector<xcb_window_t>> level(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const bool managed = bool(answer(c, own[i]));
        // Read even when the frame is itself managed: its tree was already asked for, and a reply
        // nobody takes stays queued in xcb.
        level[i] = children(c, trees[i]);
        if (managed)
            clients[i] = {frames[i], true};
    }
    // The first pass tests the frames' children, the second their grandchildren. With frame >
    // wrapper > client, the wrapper fails in the first pass and the client is found in the second.
    for (int depth = 0; depth < 2; ++depth) {
        std::vector<std::vector<PropertyCookie>> asks(frames.size());
        std::vector<std::vector<xcb_query_tree_cookie_t>> deeper(frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            if (clients[i].managed)
                continue;
            for (xcb_window_t w : level[i]) {
                asks[i].push_back(ask(c, w, atoms.wmState, XCB_ATOM_ANY, 0));
                // The second pass is the last, so asking for still deeper children would be
                // wasted.
                if (depth == 0)
                    deeper[i].push_back(xcb_query_tree(c, w));
            }
        }
        for (size_t i = 0; i < frames.size(); ++i) {
            std::vector<xcb_window_t> next;
            for (size_t k = 0; k < asks[i].size(); ++k) {
                // answer() stands first so that the reply is taken even after a client was found.
                // The first match stays, which is the lowest in stacking order at that level.
                if (answer(c, asks[i][k]) && !clients[i].managed)
                    clients[i] = {level[i][k], true};
                if (depth == 0) {
                    auto more = children(c, deeper[i][k]);
                    next.insert(next.end(), more.begin(), more.end());
                }
            }
            level[i] = std::move(next);
        }
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!clients[i].managed)
            clients[i].window = frames[i];
    }
    return clients;
}

// The monitors of the screen in pixels; the whole root when RandR does not say.
std::vector<QRect> monitors(const Connection& connection) {
    xcb_connection_t* c = connection.get();
    std::vector<QRect> out;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present) {
        if (auto reply =
                SNAGWISE_XCB_REPLY(c, randr_get_monitors, xcb_randr_get_monitors(c, connection.root(), 1))) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
                 xcb_randr_monitor_info_next(&it))
                out.emplace_back(it.data->x, it.data->y, it.data->width, it.data->height);
        }
    }
    // Without a screen either the list stays empty, and topLevels then counts no window as full
    // screen.
    const xcb_screen_t* s = connection.screen();
    if (out.empty() && s)
        out.emplace_back(0, 0, s->width_in_pixels, s->height_in_pixels);
    return out;
}

// The process of the client that made a window, as the X server knows it (X-Resource
// client ids); the server knows it only for clients on its own machine.
class ServerPids {
public:
    explicit ServerPids(xcb_connection_t* c) : c_(c) {
        const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
        present_ = res && res->present;
    }
    // `sent` false means there is no cookie to wait on; answer() then returns nothing at once.
    // topLevels passes such an empty Ask for windows whose process it already knows.
    struct Ask {
        bool sent = false;
        xcb_res_query_client_ids_cookie_t cookie{};
    };
    Ask ask(xcb_window_t window) const {
        if (!present_)
            return {};
        const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        return {true, xcb_res_query_client_ids(c_, 1, &spec)};
    }
    std::optional<qint64> answer(const Ask& ask) const {
        if (!ask.sent)
            return std::nullopt;
        auto reply = SNAGWISE_XCB_REPLY(c_, res_query_client_ids, ask.cookie);
        if (!reply)
            return std::nullopt;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
             xcb_res_client_id_value_next(&it)) {
            // `length` is in bytes, so less than 4 cannot hold a process id.
            if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || it.data->length < 4)
                continue;
            const quint32 pid = *xcb_res_client_id_value_value(it.data);
            if (pid > 0)
                return qint64(pid);
        }
        return std::nullopt;
    }

private:
    xcb_connection_t* c_;
    bool present_ = false;
};

} // namespace

// The result runs front to back. Unmapped, input-only and minimised windows are left out; desktop
// windows stay in, marked as such. It is a series of questions, not one atomic picture, so windows
// can change between the stages.
QList<TopLevel> topLevels(const Connection& connection) {
    xcb_connection_t* c = connection.get();
    const Atoms atoms(connection);
    const std::vector<xcb_window_t> all = children(c, xcb_query_tree(c, connection.root()));

    // Mapped root children and their rectangles.
    std::vector<xcb_get_window_attributes_cookie_t> attrs;
    std::vector<xcb_get_geometry_cookie_t> geoms;
    for (xcb_window_t w : all) {
        attrs.push_back(xcb_get_window_attributes(c, w));
        geoms.push_back(xcb_get_geometry(c, w));
    }
    std::vector<xcb_window_t> frames;
    std::vector<QRect> rects;
    std::vector<bool> overrideRedirect;
    for (size_t i = 0; i < all.size(); ++i) {
        auto a = SNAGWISE_XCB_REPLY(c, get_window_attributes, attrs[i]);
        auto g = SNAGWISE_XCB_REPLY(c, get_geometry, geoms[i]);
        // A null reply means the window went away after the tree was read. Input-only windows have
        // no pixels to show.
        if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        // These three lists grow together, past the same skipped windows, so one index names the
        // same window in each of them and in `clients`.
        frames.push_back(all[i]);
        // X gives the size without the border but the position of the border's outer corner: a
        // width of 100 with a border of 2 covers 104 pixels.
        rects.emplace_back(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
        overrideRedirect.push_back(a->override_redirect);
    }
    const std::vector<Client> clients = clientsOf(c, atoms, frames);
    const std::vector<QRect> screens = monitors(connection);
    const ServerPids serverPids(c);

    struct Asks {
        PropertyCookie pid, netName, name, wmClass, type, state, opacity, frameOpacity;
    };
    std::vector<Asks> asks;
    for (size_t i = 0; i < frames.size(); ++i) {
        const xcb_window_t w = clients[i].window;
        // Properties sit on the client, not on the window manager's frame. Opacity is asked of
        // both, since either may carry it.
        asks.push_back({ask(c, w, atoms.pid, XCB_ATOM_CARDINAL, 1), ask(c, w, atoms.netName, atoms.utf8, 256),
                        ask(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 256),
                        ask(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64),
                        ask(c, w, atoms.type, XCB_ATOM_ATOM, 16), ask(c, w, atoms.state, XCB_ATOM_ATOM, 16),
                        ask(c, w, atoms.opacity, XCB_ATOM_CARDINAL, 1),
                        ask(c, frames[i], atoms.opacity, XCB_ATOM_CARDINAL, 1)});
    }
    std::vector<std::pair<TopLevel, ServerPids::Ask>> found;
    for (size_t i = 0; i < frames.size(); ++i) {
        TopLevel t;
        t.window = clients[i].window;
        t.frame = frames[i];
        t.pixels = rects[i];
        // A missing or zero id leaves `pid` unset, which is what triggers the question to the
        // server further down.
        if (auto pid = cardinals(answer(c, asks[i].pid)); !pid.empty() && pid[0] > 0)
            t.pid = qint64(pid[0]);
        t.name = text(answer(c, asks[i].netName), true);
        auto plainName = text(answer(c, asks[i].name), false);
        if (!t.name)
            t.name = plainName;
        if (auto wmClass = text(answer(c, asks[i].wmClass), false)) {
            // Instance and class, each ending in a zero byte; the class names the program.
            const QStringList parts = wmClass->split(QChar(0));
            // "xterm", zero, "XTerm", zero splits into "xterm", "XTerm" and an empty rest, giving
            // "XTerm". With no class, the instance is used.
            const QString name = parts.value(1).isEmpty() ? parts.value(0) : parts.value(1);
            if (!name.isEmpty())
                t.className = name;
        }
        auto opacity = cardinals(answer(c, asks[i].opacity));
        auto frameOpacity = cardinals(answer(c, asks[i].frameOpacity));
        if (opacity.empty())
            opacity = frameOpacity;
        // The full 32-bit range maps to 0 to 1, so 0x7fffffff is about 0.5. Without the property
        // on client or frame, `alpha` keeps its default.
        if (!opacity.empty())
            t.alpha = double(opacity[0]) / double(0xffffffffu);
        const auto types = cardinals(answer(c, asks[i].type));
        const auto states = cardinals(answer(c, asks[i].state));
        auto has = [](const std::vector<quint32>& list, xcb_atom_t a) {
            return a != XCB_ATOM_NONE && std::find(list.begin(), list.end(), a) != list.end();
        };
        // Skipped only here, after all eight replies were taken, so none is left queued.
        if (has(states, atoms.stateHidden))
            continue; // minimised
        t.desktop = has(types, atoms.typeDesktop);
        const bool menu = has(types, atoms.typeMenu) || has(types, atoms.typeDropdown) ||
                          has(types, atoms.typePopup) || has(types, atoms.typeCombo);
        // A window that bypasses the window manager and holds no window the manager took
        // in is the program's own menu, popover or drag image. Window managers that frame
        // in override-redirect windows (i3, icewm, awesome) hold a managed client inside.
        const bool unmanaged = overrideRedirect[i] && !clients[i].managed;
        // True once the window covers any one monitor completely; a 1920x1050 window on a
        // 1920x1080 monitor does not.
        const bool fullScreen =
            std::any_of(screens.begin(), screens.end(), [&](const QRect& s) { return t.pixels.contains(s); });
        // The order decides: tooltips and notifications often bypass the window manager too, and
        // must be caught before the `unmanaged` test makes them popups. Likewise a dock that is
        // also kept above gets 20, not 3.
        if (has(types, atoms.typeTooltip) || has(types, atoms.typeNotification))
            t.layer = 101;
        else if (has(types, atoms.typeDock))
            t.layer = 20;
        else if (menu || unmanaged) {
            // A menu covers what lies under it wherever it opens; one over a whole screen
            // is a locker or another program's overlay, not something pointed at.
            t.popup = !fullScreen;
            t.layer = fullScreen ? 101 : 8;
        } else if (has(states, atoms.stateAbove))
            t.layer = 3;
        // Tk, Motif, plain Xlib programs and remote clients set no _NET_WM_PID.
        const ServerPids::Ask pidAsk = t.pid ? ServerPids::Ask{} : serverPids.ask(t.window);
        found.emplace_back(std::move(t), pidAsk);
    }
    QList<TopLevel> out;
    for (auto& [t, pidAsk] : found) {
        // The questions were all sent in the loop above, so the waiting is shared. `pid` stays
        // unset when the server cannot tell either.
        if (!t.pid)
            t.pid = serverPids.answer(pidAsk);
        out.prepend(t); // the root lists its children bottom to top
    }
    return out;
}

// Takes the frontmost ordinary window of the process; desktops, popups and anything at layer 101
// do not qualify. True means the request was sent, not that the window manager obeyed.
bool activateProcess(const Connection& connection, qint64 pid) {
    const QList<TopLevel> windows = topLevels(connection);
    auto it = std::find_if(windows.begin(), windows.end(), [&](const TopLevel& t) {
        return t.pid == pid && !t.desktop && !t.popup && t.layer < 101;
    });
    if (it == windows.end())
        return false;
    xcb_connection_t* c = connection.get();
    const xcb_atom_t supported = connection.atom("_NET_SUPPORTING_WM_CHECK");
    const bool windowManager =
        connection.property(connection.root(), supported, XCB_ATOM_WINDOW, 1).has_value();
    if (windowManager) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = it->window;
        message.type = connection.atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2; // from a pager: the user asked for it
        message.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root with the substructure masks because that is where a window manager
        // listens; the message itself names the client.
        xcb_send_event(c, 0, connection.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        const quint32 above = XCB_STACK_MODE_ABOVE;
        // With no window manager, the raise goes to the root's child, as only that is stacked
        // against other programs' windows, while the focus goes to the client inside.
        xcb_configure_window(c, it->frame, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, it->window, XCB_CURRENT_TIME);
    }
    // Nothing above waits for a reply, so without this the requests could linger in xcb's buffer.
    connection.flush();
    return true;
}

// Translates the window's own origin, so it is right however deeply the window is nested. The
// result is divided by `scale` and rounded: pixel 301 at scale 2 becomes 151.
std::optional<QPoint> rootPosition(const Connection& connection, quint32 window, double scale) {
    const auto reply =
        SNAGWISE_XCB_REPLY(connection.get(), translate_coordinates,
                           xcb_translate_coordinates(connection.get(), window, connection.root(), 0, 0));
    if (!reply)
        return std::nullopt;
    // A zero or negative scale counts as 1, which keeps the division defined.
    const double s = scale > 0 ? scale : 1.0;
    return QPoint(int(std::lround(reply->dst_x / s)), int(std::lround(reply->dst_y / s)));
}

} // namespace platform::x11

namespace platform::x11 {

// The tray's owner publishes its colours on its own window, so the selection leads to the window
// and the window to the colour. Nothing is returned when no tray runs or it gives no colours.
std::optional<QColor> trayTextColour(const Connection& connection) {
    xcb_connection_t* c = connection.get();
    int screen = 0;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem;
         xcb_screen_next(&it), ++screen)
        if (it.data->root == connection.root())
            break;
    // Each screen has its own tray selection, numbered by the screen's place in the setup:
    // "_NET_SYSTEM_TRAY_S0" for the first.
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    const auto owner = SNAGWISE_XCB_REPLY(c, get_selection_owner,
                                          xcb_get_selection_owner(c, connection.atom(selection.constData())));
    if (!owner || owner->owner == XCB_NONE)
        return std::nullopt;
    // Twelve cardinals of 16-bit channels: the normal colour first, then error, warning
    // and success.
    const auto colours =
        connection.property(owner->owner, connection.atom("_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 12);
    // Three values, 12 bytes, are enough; the other nine are not used.
    if (!colours || colours->size() < qsizetype(3 * sizeof(quint32)))
        return std::nullopt;
    const auto* v = reinterpret_cast<const quint32*>(colours->constData());
    // Clamped before multiplying so that an oversized value cannot wrap around. 0xffff gives 255
    // and 0x8000 gives 127.
    auto channel = [](quint32 x) { return int(std::min<quint32>(x, 0xffff) * 255 / 0xffff); };
    return QColor(channel(v[0]), channel(v[1]), channel(v[2]));
}

std::optional<QColor> screenColour(const Connection& connection, QPoint at, double scale) {
    xcb_connection_t* c = connection.get();
    const QPoint px = (QPointF(at) * scale).toPoint();
    const xcb_screen_t* s = connection.screen();
    // The server refuses an image that reaches outside the root, so such points end here. With
    // scale 1.5, (100, 50) is pixel (150, 75).
    if (!s || px.x() < 0 || px.y() < 0 || px.x() >= s->width_in_pixels || px.y() >= s->height_in_pixels)
        return std::nullopt;
    const auto image = SNAGWISE_XCB_REPLY(c, get_image,
                                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection.root(),
                                                        qint16(px.x()), qint16(px.y()), 1, 1, ~0u));
    // Shallower screens pack their pixels differently, so the byte order used below would not
    // hold.
    if (!image || image->depth < 24 || xcb_get_image_data_length(image.get()) < 4)
        return std::nullopt;
    const uchar* d = xcb_get_image_data(image.get()); // blue, green, red, unused
    return QColor(d[2], d[1], d[0]);
}

} // namespace platform::x11
