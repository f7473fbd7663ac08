/*
 * Decodes the binary XSETTINGS property and keeps a table of its values in step with whichever
 * window owns the settings selection. Events reach drain() from the socket notifier or from a
 * getter; handle() turns them into follow() when the owner may have changed and into read() when
 * only the property did. follow() settles who the owner is and ends in read(), which refills
 * values_ through parseXSettings(). With no owner the table is empty. The getters drain first, so
 * they answer from what the server has already sent.
 */
#include "platform/x11/XSettings.h"

#include <QSocketNotifier>
#include <QtEndian>

namespace platform::x11 {

namespace {

// Reads the property's fields in the byte order its first byte names, never past the end.
class Reader {
public:
    // Holds a reference, so the array must outlive the reader. A read that fails leaves the
    // position where it was.
    Reader(const QByteArray& data, bool bigEndian) : data_(data), big_(bigEndian) {}
    bool skip(qsizetype n) {
        if (!has(n))
            return false;
        at_ += n;
        return true;
    }
    std::optional<quint8> card8() {
        if (!has(1))
            return std::nullopt;
        return quint8(data_[at_++]);
    }
    std::optional<quint16> card16() {
        if (!has(2))
            return std::nullopt;
        // The position need not be aligned for the wider type; Qt's endian readers accept any byte
        // address.
        const auto* p = reinterpret_cast<const uchar*>(data_.constData() + at_);
        at_ += 2;
        return big_ ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    }
    std::optional<quint32> card32() {
        if (!has(4))
            return std::nullopt;
        const auto* p = reinterpret_cast<const uchar*>(data_.constData() + at_);
        at_ += 4;
        return big_ ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    }
    // A string of n bytes and the padding that brings it to a multiple of four.
    std::optional<QByteArray> string(quint32 n) {
        // Rounds up to a multiple of four: 5 gives 8, 8 stays 8, 0 stays 0. Widening before the
        // addition keeps a length near the 32-bit limit from wrapping to a small one where
        // qsizetype has 64 bits.
        const qsizetype padded = (qsizetype(n) + 3) & ~qsizetype(3);
        if (!has(padded))
            return std::nullopt;
        QByteArray s = data_.mid(at_, qsizetype(n));
        at_ += padded;
        return s;
    }

private:
    // Compares with what is left instead of adding n to the position, so a huge n cannot overflow
    // the sum.
    bool has(qsizetype n) const { return n >= 0 && data_.size() - at_ >= n; }
    const QByteArray& data_;
    bool big_;
    qsizetype at_ = 0;
};

} // namespace

std::optional<QHash<QByteArray, XSettingValue>> parseXSettings(const QByteArray& data) {
    if (data.isEmpty() || (data[0] != 0 && data[0] != 1))
        return std::nullopt; // LSBFirst 0, MSBFirst 1
    Reader r(data, data[0] == 1);
    // The reader starts at offset 0, so the skip passes the byte order byte again along with its
    // three bytes of padding.
    if (!r.skip(4) || !r.card32()) // byte order and padding, the manager's serial
        return std::nullopt;
    const auto count = r.card32();
    if (!count)
        return std::nullopt;
    QHash<QByteArray, XSettingValue> values;
    // The count comes from the data and reserves nothing: a count larger than the data holds ends
    // in a failed read. One bad entry discards the whole table, and a name that occurs twice keeps
    // its last value.
    for (quint32 i = 0; i < *count; ++i) {
        const auto type = r.card8();
        if (!type || !r.skip(1))
            return std::nullopt;
        const auto nameLength = r.card16();
        if (!nameLength)
            return std::nullopt;
        const auto name = r.string(*nameLength);
        if (!name || !r.card32()) // the serial of its last change
            return std::nullopt;
        switch (*type) {
        case 0: {
            const auto v = r.card32();
            if (!v)
                return std::nullopt;
            // The cast picks the variant's qint32 alternative, the one integer() looks for.
            values.insert(*name, qint32(*v));
            break;
        }
        case 1: {
            const auto length = r.card32();
            const auto text = length ? r.string(*length) : std::nullopt;
            if (!text)
                return std::nullopt;
            values.insert(*name, *text);
            break;
        }
        case 2: {
            std::array<quint16, 4> colour{};
            // Four 16-bit fields make 8 bytes, already a multiple of four, so no padding follows.
            for (quint16& c : colour) {
                const auto v = r.card16();
                if (!v)
                    return std::nullopt;
                c = *v;
            }
            values.insert(*name, colour);
            break;
        }
        default:
            return std::nullopt; // its size is unknown, so nothing after it can be read
        }
    }
    return values;
}

std::unique_ptr<XSettings> XSettings::open() {
    auto connection = Connection::open();
    if (!connection)
        return nullptr;
    return std::unique_ptr<XSettings>(new XSettings(std::move(connection)));
}

XSettings::XSettings(std::unique_ptr<Connection> connection) : c_(std::move(connection)) {
    // Screen 0 gives _XSETTINGS_S0.
    const QByteArray selection = "_XSETTINGS_S" + QByteArray::number(c_->screenNumber());
    selection_ = c_->atom(selection.constData());
    property_ = c_->atom("_XSETTINGS_SETTINGS");
    manager_ = c_->atom("MANAGER");
    // A new manager announces itself with a MANAGER message to the root window.
    const quint32 rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Asked for before follow() looks up the owner, so a manager that starts after that lookup is
    // still noticed.
    xcb_change_window_attributes(c_->get(), c_->root(), XCB_CW_EVENT_MASK, &rootMask);
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c_->get()), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    follow();
}

XSettings::~XSettings() = default;

bool XSettings::managerRunning() {
    drain();
    return owner_ != 0;
}

std::optional<qint32> XSettings::integer(const QByteArray& name) {
    drain();
    const auto it = values_.constFind(name);
    if (it == values_.constEnd() || !std::holds_alternative<qint32>(*it))
        return std::nullopt;
    return std::get<qint32>(*it);
}

// Waiting for a reply can move events from the socket into xcb's queue, where the notifier does
// not see them; draining from the getters picks those up. On a lost connection the last owner and
// values stay.
void XSettings::drain() {
    if (c_->broken())
        return;
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c_->get())})
        handle(event.get());
}

void XSettings::handle(const xcb_generic_event_t* event) {
    // The top bit marks events sent by another client, as MANAGER messages are: 161 & 0x7f gives
    // 33, XCB_CLIENT_MESSAGE.
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // Managers of other selections announce themselves with the same message type; the second
        // data word names the selection taken.
        if (message->type == manager_ && message->format == 32 && message->data.data32[1] == selection_)
            follow();
        break;
    }
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == owner_)
            follow();
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        // Deleting the property also sends this event; read() then finds nothing and leaves the
        // table empty.
        if (change->window == owner_ && change->atom == property_)
            read();
        break;
    }
    default:
        break; // errors of a manager window that went away under a request
    }
}

// The owner may go between asking for it and watching it: it is asked again once
// watched, until both answers agree.
void XSettings::follow() {
    xcb_connection_t* c = c_->get();
    // If the first answer is window A and A closes before it is watched, the second answer is 0
    // and the round repeats; then 0 agrees with 0 and means no manager. After four rounds without
    // agreement the result is also no manager, until the next MANAGER message.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto reply = SNAGWISE_XCB_REPLY(c, get_selection_owner, xcb_get_selection_owner(c, selection_));
        const xcb_window_t owner = reply ? reply->owner : 0;
        if (owner) {
            const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
            // Must come before the second query: the server handles one connection's requests in
            // order, so an owner confirmed afterwards is already being watched.
            xcb_change_window_attributes(c, owner, XCB_CW_EVENT_MASK, &mask);
        }
        const auto again = SNAGWISE_XCB_REPLY(c, get_selection_owner, xcb_get_selection_owner(c, selection_));
        if ((again ? again->owner : 0) == owner) {
            owner_ = owner;
            read();
            return;
        }
    }
    owner_ = 0;
    values_.clear();
}

void XSettings::read() {
    // Cleared first, so a missing or malformed property leaves no stale values.
    values_.clear();
    if (!owner_)
        return;
    // The property's type has the same atom as its name. The limit counts 4-byte units: 65536 of
    // them are 262144 bytes.
    const auto data = c_->property(owner_, property_, property_, 1 << 16);
    if (const auto parsed = data ? parseXSettings(*data) : std::nullopt)
        values_ = *parsed;
}

} // namespace platform::x11
