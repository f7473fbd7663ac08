/*
 * Lists the top-level windows, takes pictures of a display and fakes left-button mouse input, all
 * over an X connection handed in from outside. The window list and the capture both start from
 * topLevels(), which works in pixels, and convert to points for callers. A capture hides the
 * excluded windows by emptying their shapes, lets the screen settle, reads the root window and
 * puts the shapes back before it looks at the result. Faked input is a small state machine: a
 * press must land on one of our own windows, and drags and the release count only while that press
 * is held.
 */
#include "platform/x11/X11Services.h"

#include "platform/Errors.h"
#include "platform/x11/X11Log.h"
#include "platform/x11/X11Windows.h"

#include <QGuiApplication>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <thread>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xtest.h>

namespace platform::x11 {

// ---- window list

std::optional<QList<WindowRecord>> X11WindowStack::onScreen() const {
    // A lost connection gives no list at all, which callers can tell apart from an empty one.
    if (c_.broken())
        return std::nullopt;
    QList<WindowRecord> out;
    for (const TopLevel& t : topLevels(c_)) {
        // Desktop elements are left out, but not our own windows: the review panel is typed
        // as the desktop's so compositors draw no shadow under it, and it can be pointed at.
        if (t.desktop && !(t.pid && *t.pid == ownPid_))
            continue;
        WindowRecord r;
        r.pid = t.pid;
        r.number = qint64(t.window);
        r.layer = t.layer;
        r.alpha = t.alpha;
        r.bounds = c_.toPoints(t.pixels);
        r.name = t.name;
        // Where no process is known, the window's class is all that names the program.
        if (!t.pid)
            r.ownerName = t.className;
        out.append(r);
    }
    return out;
}

// ---- screen capture

namespace {

// Takes a window's bounding shape away and gives it back exactly as it was.
class HiddenWindows {
public:
    explicit HiddenWindows(xcb_connection_t* c) : c_(c) {}
    ~HiddenWindows() { restore(); }
    HiddenWindows(const HiddenWindows&) = delete;
    HiddenWindows& operator=(const HiddenWindows&) = delete;

    // The old shape is read before it is replaced, since the server keeps no copy. A window that
    // never had a bounding shape is saved as unshaped, so that restore() removes the shape instead
    // of setting a rectangular one.
    void hide(xcb_window_t window) {
        Saved saved{window, false, XCB_CLIP_ORDERING_UNSORTED, {}};
        auto extents = SNAGWISE_XCB_REPLY(c_, shape_query_extents, xcb_shape_query_extents(c_, window));
        if (extents && extents->bounding_shaped) {
            auto rects = SNAGWISE_XCB_REPLY(c_, shape_get_rectangles,
                                            xcb_shape_get_rectangles(c_, window, XCB_SHAPE_SK_BOUNDING));
            if (rects) {
                saved.shaped = true;
                saved.ordering = rects->ordering;
                const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(rects.get());
                saved.rects.assign(r, r + xcb_shape_get_rectangles_rectangles_length(rects.get()));
            }
        }
        // Setting zero rectangles makes the bounding region empty: the window stays mapped but
        // covers no pixels.
        xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window,
                             0, 0, 0, nullptr);
        saved_.push_back(std::move(saved));
    }
    bool any() const { return !saved_.empty(); }
    // Clearing the list makes a second call harmless; screenshot() calls this early and the
    // destructor calls it again. The flush matters because no reply is awaited here that would
    // push the requests out.
    void restore() {
        for (const Saved& s : saved_) {
            if (s.shaped)
                xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, s.ordering, s.window, 0, 0,
                                     quint32(s.rects.size()), s.rects.data());
            else
                xcb_shape_mask(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, s.window, 0, 0, XCB_NONE);
        }
        saved_.clear();
        xcb_flush(c_);
    }

private:
    struct Saved {
        xcb_window_t window;
        bool shaped;
        quint8 ordering;
        std::vector<xcb_rectangle_t> rects;
    };
    xcb_connection_t* c_;
    std::vector<Saved> saved_;
};

// The server handles a connection's requests in order, so once this reply is back, everything sent
// earlier has been carried out. The focus itself is of no interest.
void sync(xcb_connection_t* c) {
    Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The result points into the connection's own setup data: don't free it, and don't use it after
// the connection closes. Null when no depth lists the root's visual.
const xcb_visualtype_t* rootVisual(const xcb_screen_t* screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual)
                return v.data;
        }
    }
    return nullptr;
}

} // namespace

// mainContext_ belongs to the thread that runs this constructor, and displays() takes that thread
// for the main one, so construct this on the main thread.
X11ScreenCapture::X11ScreenCapture(Connection& connection, Screens& screens, qint64 ownPid)
    : c_(connection), screens_(screens), ownPid_(ownPid), mainContext_(std::make_unique<QObject>()) {
    auto shape = SNAGWISE_XCB_REPLY(c_.get(), query_extension, xcb_query_extension(c_.get(), 5, "SHAPE"));
    if (!shape || !shape->present)
        logLine(QStringLiteral(
            "screen capture: the X server has no SHAPE extension; own windows may show in pictures"));
}

X11ScreenCapture::~X11ScreenCapture() = default;

bool X11ScreenCapture::preflight() const {
    return !c_.broken();
}

bool X11ScreenCapture::request() {
    return preflight();
}

QList<Display> X11ScreenCapture::displays() {
    // The screens belong to the main thread; the capture runs on a queue of its own.
    if (QThread::currentThread() == mainContext_->thread())
        return screens_.displays();
    QList<Display> out;
    // The call blocks until the main thread has run the lambda, which is why capturing a local by
    // reference works. The main thread must be processing events and not waiting for this one, or
    // both hang.
    QMetaObject::invokeMethod(
        mainContext_.get(), [&] { out = screens_.displays(); }, Qt::BlockingQueuedConnection);
    return out;
}

ShareableContent X11ScreenCapture::shareableContent() {
    if (c_.broken())
        throw UserFacingError(QStringLiteral("The X server is gone."));
    ShareableContent content;
    for (const Display& d : displays())
        content.displays.append(ShareableDisplay{d.id, d.frame.width(), d.frame.height()});
    // Our own process is listed even when it has no window. Windows without a known process appear
    // above with pid 0 but add no app here.
    QList<qint64> pids{ownPid_};
    for (const TopLevel& t : topLevels(c_)) {
        content.windows.append(ShareableWindow{quint32(t.window), t.pid.value_or(0), c_.toPoints(t.pixels)});
        if (t.pid && !pids.contains(*t.pid))
            pids.append(*t.pid);
    }
    for (qint64 pid : pids)
        content.apps.append(ShareableApp{pid, {}});
    return content;
}

QImage X11ScreenCapture::screenshot(const CaptureFilter& filter, QSize pixelSize) {
    const QList<Display> all = displays();
    auto display =
        std::find_if(all.begin(), all.end(), [&](const Display& d) { return d.id == filter.displayID; });
    if (display == all.end())
        throw UserFacingError(QStringLiteral("Can't find the display to capture."));
    // Points to root-window pixels: at scale 2, a frame at (960, 0) of 1280x720 becomes (1920, 0)
    // of 2560x1440.
    const QRect area =
        QRectF(display->frame.topLeft() * c_.scale(), display->frame.size() * c_.scale()).toRect();
    xcb_connection_t* c = c_.get();

    HiddenWindows hidden(c);
    for (const TopLevel& t : topLevels(c_)) {
        // A window of unknown process is never excluded. Exceptions are matched by the window's
        // own id, while the shape is taken from its frame, so decorations vanish with it.
        const bool excluded = t.pid && filter.excludedApps.contains(*t.pid);
        if (excluded && !filter.exceptedWindows.contains(quint32(t.window)) && t.pixels.intersects(area))
            hidden.hide(t.frame);
    }
    if (hidden.any()) {
        // The round trip makes sure the shapes are gone; the pause then gives the programs
        // underneath, and any compositor, time to repaint what was uncovered.
        sync(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    }
    auto image = SNAGWISE_XCB_REPLY(c, get_image,
                                    xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, c_.root(), qint16(area.x()),
                                                  qint16(area.y()), quint16(area.width()),
                                                  quint16(area.height()), ~0u));
    // Done before any check below can throw, so the windows are missing for as short a time as
    // possible.
    hidden.restore();
    if (!image)
        throw UserFacingError(QStringLiteral("The screen could not be read."));
    const xcb_visualtype_t* visual = rootVisual(c_.screen());
    const int bytes = xcb_get_image_data_length(image.get());
    // Four bytes per pixel: 1920x1080 needs a stride of 7680 and 8294400 bytes in all. The checks
    // below refuse a shorter reply or other colour masks, because Format_RGB32 reads the memory as
    // it stands.
    const int stride = area.width() * 4;
    if (!visual || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
        visual->blue_mask != 0xff || image->depth < 24 || bytes < stride * area.height())
        throw UserFacingError(QStringLiteral("The screen's pixel format is not supported."));
    // The picture keeps the reply's memory; freed with the last copy of the image.
    uchar* data = xcb_get_image_data(image.get());
    // The cleanup gets the start of the reply, not the pixel pointer, which lies inside that block
    // and can't be freed by itself. Ownership is let go only once the image holds it.
    QImage picture(
        data, area.width(), area.height(), stride, QImage::Format_RGB32, [](void* p) { std::free(p); },
        image.get());
    image.release();
    // Scaling makes a new image, so the reply's memory goes when this function returns. An invalid
    // size means the picture is wanted at full pixel size.
    if (pixelSize.isValid() && pixelSize != picture.size())
        return picture.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

// ---- synthetic input

X11SyntheticInput::X11SyntheticInput(Connection& connection) : c_(connection) {
    auto ext = SNAGWISE_XCB_REPLY(c_.get(), query_extension, xcb_query_extension(c_.get(), 5, "XTEST"));
    available_ = ext && ext->present;
}

bool X11SyntheticInput::ownWindowAt(QPointF point) const {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->isVisible() && w->geometry().contains(point.toPoint()))
            return true;
    }
    return false;
}

// For a motion event, detail 0 means the position is absolute. XTEST uses the position for motion
// only, so callers move the pointer before they press or release.
void X11SyntheticInput::fake(quint8 type, quint8 detail, QPointF at) {
    const QPoint p = c_.toPixels(at);
    xcb_test_fake_input(c_.get(), type, detail, XCB_CURRENT_TIME, c_.root(), qint16(p.x()), qint16(p.y()), 0);
    c_.flush();
}

void X11SyntheticInput::mouseDown(QPointF at) {
    if (!available_ || pressed_ || !ownWindowAt(at))
        return;
    fake(XCB_MOTION_NOTIFY, 0, at);
    fake(XCB_BUTTON_PRESS, 1, at);
    pressed_ = true;
}

// Where the pointer is doesn't matter here, unlike for the press: a button that went down must
// come up again wherever the drag ended.
void X11SyntheticInput::mouseUp(QPointF at) {
    if (!available_ || !pressed_)
        return;
    fake(XCB_MOTION_NOTIFY, 0, at);
    fake(XCB_BUTTON_RELEASE, 1, at);
    pressed_ = false;
}

void X11SyntheticInput::drag(QPointF to) {
    if (available_ && pressed_)
        fake(XCB_MOTION_NOTIFY, 0, to);
}

} // namespace platform::x11
