#include "platform/atspi/AtspiAccessibility.h"

#include "platform/atspi/AtspiWindows.h"

#include "platform/linux/GObjectRef.h"

#include <QProcess>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QRect>
#include <algorithm>
#include <atspi/atspi.h>
#include <optional>

namespace platform::atspi {

namespace {

// libatspi keeps process-wide state: one lock for every call into it, recursive because
// releasing an element (which takes it) can happen while it is held.
std::recursive_mutex& atspiLock() {
    static std::recursive_mutex lock;
    return lock;
}

struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() {
        if (error)
            g_error_free(error);
    }
    GError** out() {
        if (error)
            g_clear_error(&error);
        return &error;
    }
    explicit operator bool() const { return error != nullptr; }
};

QString takeString(gchar* s) {
    if (!s)
        return {};
    QString out = QString::fromUtf8(s);
    g_free(s);
    return out;
}

// An AT-SPI object, with what has been read of it so far (a lookup reads several
// attributes that come from the same calls).
class Element : public AXElement {
public:
    // Takes the reference. offset moves the element's frames from the coordinates its
    // window reports into the screen's, in the window's units; ratio is the device pixels
    // of one such unit (2 for GTK under GDK_SCALE=2, which reports logical pixels).
    Element(AtspiAccessible* object, qint64 pid, QPoint offset = {}, double ratio = 1)
        : object(object), pid(pid), offset(offset), ratio(ratio) {}
    ~Element() override {
        std::lock_guard<std::recursive_mutex> hold(atspiLock());
        if (object)
            g_object_unref(object);
    }
    // A window that reports its frames relative to itself is asked in its own terms.
    AtspiCoordType coordinates() const {
        return offset.isNull() ? ATSPI_COORD_TYPE_SCREEN : ATSPI_COORD_TYPE_WINDOW;
    }
    AtspiAccessible* object;
    qint64 pid;
    QPoint offset;
    double ratio;
    std::optional<int> role;
    std::optional<QHash<QString, QString>> attributes;
    std::optional<std::optional<QRect>> extents;
};

Element* elementOf(const AXElementRef& ref) {
    auto* e = dynamic_cast<Element*>(ref.get());
    return e && e->object ? e : nullptr;
}

// Children read of one element at most: a list of thousands of rows is not walked.
constexpr int maxChildren = 512;
// Going down by children's frames, where the point query does not, may take this long.
constexpr qint64 descentBudgetMs = 150;

QRect screenExtents(AtspiAccessible* object, AtspiCoordType coordinates = ATSPI_COORD_TYPE_SCREEN) {
    GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(object));
    if (!component)
        return {};
    GErrorHolder err;
    AtspiRect* r = atspi_component_get_extents(component.get(), coordinates, err.out());
    QRect out;
    if (r && !err)
        out = QRect(r->x, r->y, r->width, r->height);
    if (r)
        g_free(r);
    return out;
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    if (!states)
        return false;
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

} // namespace

QString AtspiAccessibility::roleName(int role) {
    switch (AtspiRole(role)) {
    case ATSPI_ROLE_APPLICATION:
        return QStringLiteral("AXApplication");
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
        return QStringLiteral("AXWindow");
    case ATSPI_ROLE_MENU_BAR:
        return QStringLiteral("AXMenuBar");
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
        return QStringLiteral("AXWebArea");
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
        return QStringLiteral("AXStaticText");
    case ATSPI_ROLE_PUSH_BUTTON:
        return QStringLiteral("AXButton");
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return QStringLiteral("AXToggleButton"); // "toggle button", not a check box
    case ATSPI_ROLE_CHECK_BOX:
        return QStringLiteral("AXCheckBox");
    case ATSPI_ROLE_RADIO_BUTTON:
        return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
        return QStringLiteral("AXTextField");
    case ATSPI_ROLE_COMBO_BOX:
        return QStringLiteral("AXPopUpButton");
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
        return QStringLiteral("AXList");
    case ATSPI_ROLE_LIST_ITEM:
        return QStringLiteral("AXListItem");
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU:
        return QStringLiteral("AXMenu");
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
        return QStringLiteral("AXMenuItem");
    case ATSPI_ROLE_LINK:
        return QStringLiteral("AXLink");
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
        return QStringLiteral("AXImage");
    case ATSPI_ROLE_HEADING:
        return QStringLiteral("AXHeading");
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_BLOCK_QUOTE:
    case ATSPI_ROLE_ARTICLE:
    case ATSPI_ROLE_LANDMARK:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_STATUS_BAR:
    case ATSPI_ROLE_FOOTER:
    case ATSPI_ROLE_HEADER:
        return QStringLiteral("AXGroup");
    case ATSPI_ROLE_SLIDER:
        return QStringLiteral("AXSlider");
    case ATSPI_ROLE_SCROLL_BAR:
        return QStringLiteral("AXScrollBar");
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
        return QStringLiteral("AXScrollArea");
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
        return QStringLiteral("AXTable");
    case ATSPI_ROLE_TREE:
        return QStringLiteral("AXOutline");
    case ATSPI_ROLE_TABLE_ROW:
    case ATSPI_ROLE_TREE_ITEM:
        return QStringLiteral("AXRow");
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
        return QStringLiteral("AXCell");
    case ATSPI_ROLE_TOOL_BAR:
        return QStringLiteral("AXToolbar");
    case ATSPI_ROLE_PAGE_TAB:
        return QStringLiteral("AXTab");
    case ATSPI_ROLE_PAGE_TAB_LIST:
        return QStringLiteral("AXTabGroup");
    case ATSPI_ROLE_PROGRESS_BAR:
        return QStringLiteral("AXProgressIndicator");
    case ATSPI_ROLE_SPLIT_PANE:
        return QStringLiteral("AXSplitGroup");
    case ATSPI_ROLE_TOOL_TIP:
        return QStringLiteral("AXHelpTag");
    default:
        break;
    }
    // Anything else by its AT-SPI name: "color chooser" becomes "AXColorChooser".
    const QString words = takeString(atspi_role_get_name(AtspiRole(role)));
    QString out = QStringLiteral("AX");
    for (const QString& w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out += w.left(1).toUpper() + w.mid(1);
    return out == QLatin1String("AX") ? QStringLiteral("AXUnknown") : out;
}

bool AtspiAccessibility::presentationalChildren(int role) {
    switch (AtspiRole(role)) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_PAGE_TAB:
        return true;
    default:
        return false;
    }
}

struct AtspiAccessibility::Impl {
    GMainContext* context = nullptr;
    double scale = 1;
    double globalTimeout = 0;
    QHash<qint64, double> appTimeouts;
    QHash<qint64, AtspiAccessible*> apps; // referenced
    QElapsedTimer sinceScan;
    bool statusOn = false;

    ~Impl() {
        for (AtspiAccessible* a : apps)
            g_object_unref(a);
        if (context)
            g_main_context_unref(context);
    }

    // Signals the accessibility bus sent meanwhile (cache updates); never left to pile up.
    void drain() {
        while (g_main_context_iteration(context, FALSE)) {
        }
    }

    void applyTimeout(qint64 pid) {
        const double seconds = appTimeouts.value(pid, globalTimeout);
        const int ms = seconds > 0 ? std::max(1, int(seconds * 1000)) : 800; // libatspi's default
        atspi_set_timeout(ms, ms);
    }

    void scanApps() {
        for (AtspiAccessible* a : apps)
            g_object_unref(a);
        apps.clear();
        sinceScan.start();
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop)
            return;
        GObjectRef<AtspiAccessible> hold(desktop);
        GErrorHolder err;
        const int n = atspi_accessible_get_child_count(desktop, err.out());
        for (int i = 0; i < n; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, err.out());
            if (!app)
                continue;
            const guint pid = atspi_accessible_get_process_id(app, err.out());
            if (err || pid == 0 || apps.contains(pid))
                g_object_unref(app);
            else
                apps.insert(pid, app);
        }
    }

    QRect extents(Element& e) {
        if (!e.extents) {
            e.extents = std::optional<QRect>();
            GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(e.object));
            if (component) {
                GErrorHolder err;
                AtspiRect* r = atspi_component_get_extents(component.get(), e.coordinates(), err.out());
                if (r && !err)
                    e.extents = QRect(r->x, r->y, r->width, r->height).translated(e.offset);
                if (r)
                    g_free(r);
            }
        }
        return e.extents->value_or(QRect());
    }

    std::optional<int> role(Element& e) {
        if (!e.role) {
            GErrorHolder err;
            const AtspiRole r = atspi_accessible_get_role(e.object, err.out());
            if (err)
                return std::nullopt;
            e.role = int(r);
        }
        return e.role;
    }

    const QHash<QString, QString>& attributes(Element& e) {
        if (!e.attributes) {
            e.attributes = QHash<QString, QString>();
            GErrorHolder err;
            if (GHashTable* table = atspi_accessible_get_attributes(e.object, err.out())) {
                GHashTableIter it;
                gpointer key, value;
                g_hash_table_iter_init(&it, table);
                while (g_hash_table_iter_next(&it, &key, &value))
                    e.attributes->insert(QString::fromUtf8(static_cast<const char*>(key)),
                                         QString::fromUtf8(static_cast<const char*>(value)));
                g_hash_table_unref(table);
            }
        }
        return *e.attributes;
    }

    bool topLevel(Element& e) {
        GErrorHolder err;
        GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(e.object, err.out()));
        if (!parent)
            return true;
        GErrorHolder err2;
        return atspi_accessible_get_role(parent.get(), err2.out()) == ATSPI_ROLE_APPLICATION;
    }

    // Role and subrole in the program's names. Landmarks and dialogs inside a page are
    // groups with a subrole, as web pages present them.
    std::pair<QString, QString> roles(Element& e) {
        const std::optional<int> r = role(e);
        if (!r)
            return {};
        const QString xml = attributes(e).value(QStringLiteral("xml-roles"));
        if (xml == QLatin1String("navigation"))
            return {QStringLiteral("AXGroup"), QStringLiteral("AXLandmarkNavigation")};
        if (xml == QLatin1String("main"))
            return {QStringLiteral("AXGroup"), QStringLiteral("AXLandmarkMain")};
        if (xml == QLatin1String("banner"))
            return {QStringLiteral("AXGroup"), QStringLiteral("AXLandmarkBanner")};
        const bool dialog = *r == ATSPI_ROLE_DIALOG || *r == ATSPI_ROLE_ALERT ||
                            xml == QLatin1String("dialog") || xml == QLatin1String("alertdialog");
        if (dialog && !topLevel(e))
            return {QStringLiteral("AXGroup"), QStringLiteral("AXApplicationDialog")};
        if (*r == ATSPI_ROLE_PASSWORD_TEXT)
            return {roleName(*r), QStringLiteral("AXSecureTextField")};
        return {roleName(*r), {}};
    }

    AXRead textValue(Element& e) {
        if (role(e) == int(ATSPI_ROLE_PASSWORD_TEXT))
            return {AXError::noValue, {}}; // never read out a password
        GErrorHolder err;
        if (GObjectRef<AtspiText> text{atspi_accessible_get_text_iface(e.object)}) {
            const int count = atspi_text_get_character_count(text.get(), err.out());
            if (err)
                return {AXError::cannotComplete, {}};
            const std::optional<QString> s =
                visibleText(takeString(atspi_text_get_text(text.get(), 0, std::min(count, 1000), err.out())));
            if (!s)
                return {AXError::noValue, {}};
            return {AXError::success, AXValue(*s)};
        }
        if (GObjectRef<AtspiValue> value{atspi_accessible_get_value_iface(e.object)}) {
            const double v = atspi_value_get_current_value(value.get(), err.out());
            if (!err)
                return {AXError::success, AXValue(v)};
        }
        return {AXError::noValue, {}};
    }

    AXRead read(Element& e, const QString& name) {
        GErrorHolder err;
        auto textOrNone = [](const QString& s) -> AXRead {
            return s.isEmpty() ? AXRead{AXError::noValue, {}} : AXRead{AXError::success, AXValue(s)};
        };
        if (name == QLatin1String("AXRole")) {
            const QString r = roles(e).first;
            return r.isEmpty() ? AXRead{AXError::cannotComplete, {}} : AXRead{AXError::success, AXValue(r)};
        }
        if (name == QLatin1String("AXSubrole"))
            return textOrNone(roles(e).second);
        if (name == QLatin1String("AXParent")) {
            AtspiAccessible* parent = atspi_accessible_get_parent(e.object, err.out());
            if (!parent)
                return {err ? AXError::cannotComplete : AXError::noValue, {}};
            return {AXError::success,
                    AXValue(AXElementRef(std::make_shared<Element>(parent, e.pid, e.offset, e.ratio)))};
        }
        if (name == QLatin1String("AXChildren")) {
            const int n = atspi_accessible_get_child_count(e.object, err.out());
            if (err)
                return {AXError::cannotComplete, {}};
            QList<AXElementRef> children;
            for (int i = 0; i < n && i < maxChildren; ++i) {
                GErrorHolder childErr;
                if (AtspiAccessible* child = atspi_accessible_get_child_at_index(e.object, i, childErr.out()))
                    children.append(std::make_shared<Element>(child, e.pid, e.offset, e.ratio));
            }
            return {AXError::success, AXValue(children)};
        }
        if (name == QLatin1String("AXPosition") || name == QLatin1String("AXSize")) {
            const QRect r = extents(e);
            if (!e.extents->has_value())
                return {AXError::attributeUnsupported, {}};
            const double points = e.ratio / scale;
            if (name == QLatin1String("AXPosition"))
                return {AXError::success, AXValue(QPointF(r.topLeft()) * points)};
            return {AXError::success, AXValue(QSizeF(r.size()) * points)};
        }
        if (name == QLatin1String("AXTitle"))
            return textOrNone(takeString(atspi_accessible_get_name(e.object, err.out())));
        if (name == QLatin1String("AXDescription"))
            return textOrNone(takeString(atspi_accessible_get_description(e.object, err.out())));
        if (name == QLatin1String("AXValue"))
            return textValue(e);
        if (name == QLatin1String("AXPlaceholderValue")) {
            const auto& a = attributes(e);
            return textOrNone(
                a.value(QStringLiteral("placeholder-text"), a.value(QStringLiteral("placeholder"))));
        }
        if (name == QLatin1String("AXDOMIdentifier"))
            return textOrNone(attributes(e).value(QStringLiteral("id")));
        if (name == QLatin1String("AXIdentifier"))
            return textOrNone(takeString(atspi_accessible_get_accessible_id(e.object, err.out())));
        if (name == QLatin1String("AXDOMClassList")) {
            const QStringList classes =
                attributes(e).value(QStringLiteral("class")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (classes.isEmpty())
                return {AXError::noValue, {}};
            return {AXError::success, AXValue(classes)};
        }
        if (name == QLatin1String("AXURL")) {
            GObjectRef<AtspiDocument> document(atspi_accessible_get_document_iface(e.object));
            if (!document)
                return {AXError::attributeUnsupported, {}};
            for (const char* key : {"DocURL", "URI"}) {
                QString url = takeString(atspi_document_get_document_attribute_value(
                    document.get(), const_cast<gchar*>(key), err.out()));
                if (!url.isEmpty())
                    return {AXError::success, AXValue(QUrl(url))};
            }
            return {AXError::noValue, {}};
        }
        return {AXError::attributeUnsupported, {}};
    }

    // The frames of a window's children together, for a window that gives none itself.
    std::optional<QRect> childrenUnion(AtspiAccessible* window) {
        GErrorHolder err;
        const int n = atspi_accessible_get_child_count(window, err.out());
        QRect all;
        for (int i = 0; i < n && i < 16; ++i) {
            GErrorHolder childErr;
            GObjectRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(window, i, childErr.out()));
            if (!child)
                continue;
            const QRect r = screenExtents(child.get());
            if (r.width() > 0 && r.height() > 0)
                all |= r;
        }
        return all.isEmpty() ? std::nullopt : std::optional<QRect>(all);
    }

    // The child of element whose frame holds the point, the smallest when several do; for
    // toolkits whose point query answers with the element itself (Java's ATK wrapper on
    // its root and layered panes). Null when none does.
    AtspiAccessible* childAt(AtspiAccessible* element, QPoint at, AtspiCoordType coordinates,
                             const QElapsedTimer& since) {
        GErrorHolder err;
        const int n = atspi_accessible_get_child_count(element, err.out());
        AtspiAccessible* inner = nullptr;
        qint64 innerArea = 0;
        for (int i = 0; i < n && i < maxChildren && since.elapsed() < descentBudgetMs; ++i) {
            GErrorHolder childErr;
            AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, childErr.out());
            if (!child)
                continue;
            const QRect r = screenExtents(child, coordinates);
            const qint64 area = qint64(r.width()) * r.height();
            if (r.width() > 0 && r.height() > 0 && r.contains(at) && (!inner || area <= innerArea)) {
                if (inner)
                    g_object_unref(inner);
                inner = child;
                innerArea = area;
            } else {
                g_object_unref(child);
            }
        }
        return inner;
    }

    // From a window down to the deepest element at the point (which takes the reference
    // to element and returns one), stopping at controls whose children are only their
    // presentation: a button or link is the element, not the text inside it.
    AtspiAccessible* descend(AtspiAccessible* element, QPoint at, AtspiCoordType coordinates) {
        QElapsedTimer since;
        since.start();
        for (int depth = 0; depth < 64; ++depth) {
            GErrorHolder roleErr;
            if (AtspiAccessibility::presentationalChildren(atspi_accessible_get_role(element, roleErr.out())))
                return element;
            AtspiAccessible* child = nullptr;
            if (GObjectRef<AtspiComponent> component{atspi_accessible_get_component_iface(element)}) {
                GErrorHolder err;
                child = atspi_component_get_accessible_at_point(component.get(), at.x(), at.y(), coordinates,
                                                                err.out());
            }
            if (child == element) {
                g_object_unref(child);
                child = nullptr;
            }
            if (!child)
                child = childAt(element, at, coordinates, since);
            if (!child)
                break;
            g_object_unref(element);
            element = child;
        }
        return climbToControl(element);
    }

    // Some toolkits answer the point with the deepest element at once (Chromium: the text
    // inside a button or link); the control a few levels up is the element then.
    AtspiAccessible* climbToControl(AtspiAccessible* element) {
        AtspiAccessible* at = static_cast<AtspiAccessible*>(g_object_ref(element));
        AtspiAccessible* control = nullptr;
        for (int up = 0; up < 4; ++up) {
            GErrorHolder err;
            AtspiAccessible* parent = atspi_accessible_get_parent(at, err.out());
            g_object_unref(at);
            at = parent;
            if (!at)
                break;
            GErrorHolder roleErr;
            const AtspiRole role = atspi_accessible_get_role(at, roleErr.out());
            if (role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
                role == ATSPI_ROLE_APPLICATION || role == ATSPI_ROLE_DOCUMENT_WEB ||
                role == ATSPI_ROLE_DOCUMENT_FRAME)
                break;
            if (AtspiAccessibility::presentationalChildren(role)) {
                if (control)
                    g_object_unref(control);
                control = static_cast<AtspiAccessible*>(g_object_ref(at));
            }
        }
        if (at)
            g_object_unref(at);
        if (!control)
            return element;
        g_object_unref(element);
        return control;
    }

    // Toolkits that build their tree only for assistive technology (Chromium, Qt, GTK)
    // watch the bus's status; turning it on once wakes them all.
    void turnOnStatus() {
        if (statusOn)
            return;
        QDBusMessage set = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(true));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(set, QDBus::Block, 1000);
        statusOn = reply.type() == QDBusMessage::ReplyMessage;
    }
};

AtspiAccessibility::AtspiAccessibility(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}

AtspiAccessibility::~AtspiAccessibility() {
    std::lock_guard<std::recursive_mutex> hold(atspiLock());
    d_.reset();
}

std::unique_ptr<AtspiAccessibility> AtspiAccessibility::open(double scale) {
    std::lock_guard<std::recursive_mutex> hold(atspiLock());
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    if (atspi_init() > 1)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->scale = scale > 0 ? scale : 1.0;
    impl->context = g_main_context_new();
    atspi_set_main_context(impl->context);
    // The bus answers when the registry lists its applications.
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    GObjectRef<AtspiAccessible> holdDesktop(desktop);
    GErrorHolder err;
    atspi_accessible_get_child_count(desktop, err.out());
    impl->drain();
    if (err)
        return nullptr;
    return std::unique_ptr<AtspiAccessibility>(new AtspiAccessibility(std::move(impl)));
}

bool AtspiAccessibility::isTrusted() const {
    return true;
} // made only when the bus answered

bool AtspiAccessibility::isTrustedPrompting() {
    return true;
}

namespace {

QDBusMessage statusCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                          QStringLiteral("org.freedesktop.DBus.Properties"), method);
}

// Runs gsettings with the arguments; true when it ran and exited with status 0.
bool gsettings(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(500);
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput().trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// The bus keeps the switch; toolkits read it when they start and follow its changes.
bool AtspiAccessibility::desktopEnabled() const {
    QDBusMessage get = statusCall(QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 250);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

std::optional<QString> AtspiAccessibility::enableDesktop() {
    QDBusMessage set = statusCall(QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(set, QDBus::Block, 1000);
    // GNOME keeps its own setting and hands it to the bus at every login.
    const QString schema = QStringLiteral("org.gnome.desktop.interface");
    const QString key = QStringLiteral("toolkit-accessibility");
    QByteArray writable;
    if (gsettings({QStringLiteral("writable"), schema, key}, &writable) && writable == "true")
        gsettings({QStringLiteral("set"), schema, key, QStringLiteral("true")});
    if (desktopEnabled())
        return std::nullopt;
    return QStringLiteral("Turn on accessibility in your desktop's settings, or start the accessibility bus "
                          "(at-spi-bus-launcher, from at-spi2-core).");
}

void AtspiAccessibility::setGlobalTimeout(double seconds) {
    std::lock_guard<std::recursive_mutex> hold(atspiLock());
    d_->globalTimeout = std::max(0.0, seconds);
}

AXElementRef AtspiAccessibility::applicationElement(qint64 pid) {
    std::lock_guard<std::recursive_mutex> hold(atspiLock());
    d_->applyTimeout(0);
    // A process without a tree is looked for again at most once a second.
    if (!d_->apps.contains(pid) && (!d_->sinceScan.isValid() || d_->sinceScan.elapsed() > 1000))
        d_->scanApps();
    d_->drain();
    AtspiAccessible* app = d_->apps.value(pid);
    return std::make_shared<Element>(app ? static_cast<AtspiAccessible*>(g_object_ref(app)) : nullptr, pid);
}

AXError AtspiAccessibility::setTimeout(const AXElementRef& element, double seconds) {
    auto* e = dynamic_cast<Element*>(element.get());
    if (!e)
        return AXError::illegalArgument;
    std::lock_guard<std::recursive_mutex> hold(atspiLock());
    d_->appTimeouts.insert(e->pid, std::max(0.0, seconds));
    return AXError::success;
}

AXHit AtspiAccessibility::elementAt(const AXElementRef& application, float x, float y,
                                    const std::optional<AXWindowHint>& window) {
    Element* app = elementOf(application);
    if (!app)
        return {AXError::cannotComplete, nullptr};
    std::lock_guard<std::recursive_mutex> hold(atspiLock());
    d_->applyTimeout(app->pid);
    const QPoint point(int(x * d_->scale), int(y * d_->scale)); // device pixels
    GErrorHolder err;
    const int count = atspi_accessible_get_child_count(app->object, err.out());
    if (err) {
        // The application is gone or does not answer: look it up afresh next time.
        if (AtspiAccessible* stale = d_->apps.take(app->pid))
            g_object_unref(stale);
        d_->drain();
        return {AXError::cannotComplete, nullptr};
    }
    std::vector<AtspiAccessible*> windows; // referenced
    struct Release {
        std::vector<AtspiAccessible*>& held;
        ~Release() {
            for (AtspiAccessible* w : held)
                g_object_unref(w);
        }
    } release{windows};
    std::vector<WindowCandidate> candidates;
    for (int i = 0; i < count && i < 64; ++i) {
        AtspiAccessible* w = atspi_accessible_get_child_at_index(app->object, i, err.out());
        if (!w)
            continue;
        windows.push_back(w);
        candidates.push_back({screenExtents(w), std::nullopt, {}});
    }
    std::optional<WindowMatch> match;
    if (window) {
        // The window the window system shows at the point: the accessible window whose
        // frame matches it. A toolkit that gives its frame no extents (Java's ATK wrapper
        // reports -1 for its frames) is matched by its children's frames, or by its title.
        for (size_t i = 0; i < windows.size(); ++i) {
            WindowCandidate& c = candidates[i];
            c.name = takeString(atspi_accessible_get_name(windows[i], nullptr));
            if (c.frame.width() <= 0 || c.frame.height() <= 0)
                c.childrenUnion = d_->childrenUnion(windows[i]);
        }
        const WindowTarget target{
            QRect(window->frame.topLeft().toPoint() * d_->scale, window->frame.size().toSize() * d_->scale),
            window->title, d_->scale};
        match = matchWindow(candidates, target,
                            [&](int i) { return hasState(windows[size_t(i)], ATSPI_STATE_ACTIVE); });
    }
    if (!match) {
        // No window to go by: the one under the point, the active one first.
        for (size_t i = 0; i < windows.size(); ++i) {
            if (!candidates[i].frame.contains(point))
                continue;
            if (!match)
                match = WindowMatch{int(i), 1.0, {}};
            if (hasState(windows[i], ATSPI_STATE_ACTIVE)) {
                match = WindowMatch{int(i), 1.0, {}};
                break;
            }
        }
    }
    if (!match) {
        d_->drain();
        return {AXError::noValue, nullptr};
    }
    AtspiAccessible* element = static_cast<AtspiAccessible*>(g_object_ref(windows[size_t(match->index)]));
    // Down to the deepest element at the point, asked in the window's own units and
    // coordinates.
    const QPoint local =
        QPointF(point.x() / match->ratio, point.y() / match->ratio).toPoint() - match->offset;
    const AtspiCoordType coordinates =
        match->offset.isNull() ? ATSPI_COORD_TYPE_SCREEN : ATSPI_COORD_TYPE_WINDOW;
    element = d_->descend(element, local, coordinates);
    d_->drain();
    return {AXError::success, std::make_shared<Element>(element, app->pid, match->offset, match->ratio)};
}

AXRead AtspiAccessibility::attribute(const AXElementRef& element, const QString& name) {
    Element* e = elementOf(element);
    if (!e)
        return {AXError::invalidElement, {}};
    std::lock_guard<std::recursive_mutex> hold(atspiLock());
    d_->applyTimeout(e->pid);
    AXRead r = d_->read(*e, name);
    d_->drain();
    return r;
}

AXError AtspiAccessibility::setAttribute(const AXElementRef& element, const QString& name, bool value) {
    if (name != QLatin1String("AXManualAccessibility") && name != QLatin1String("AXEnhancedUserInterface"))
        return AXError::attributeUnsupported;
    if (!value)
        return AXError::success;
    std::lock_guard<std::recursive_mutex> hold(atspiLock());
    d_->turnOnStatus();
    return d_->statusOn ? AXError::success : AXError::cannotComplete;
}

} // namespace platform::atspi
