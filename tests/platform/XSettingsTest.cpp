// Reading the property a settings manager publishes: both byte orders, every value kind,
// and data that is not such a property.
#include "platform/x11/XSettings.h"

#include <QtEndian>
#include <gtest/gtest.h>

using platform::x11::parseXSettings;
using platform::x11::XSettingValue;

namespace {

// Writes a property as a manager does, in either byte order.
class Writer {
public:
    // The header takes 12 bytes: the order byte, three of padding, then serial and count in the
    // chosen order. The count is the caller's claim and is not checked against what is appended
    // later, so a test can make the two disagree.
    explicit Writer(bool bigEndian, quint32 count) : big_(bigEndian) {
        data.append(char(big_ ? 1 : 0));
        data.append(3, '\0');
        card32(7); // the manager's serial
        card32(count);
    }
    Writer& integer(const QByteArray& name, qint32 value) {
        head(0, name);
        // The cast keeps the bit pattern, so negative values survive: -98304 is written as
        // 0xfffe8000.
        card32(quint32(value));
        return *this;
    }
    Writer& string(const QByteArray& name, const QByteArray& value) {
        head(1, name);
        // The length is that of the text alone: "Adwaita" writes 7 here though it takes 8 bytes
        // with its padding, so a reader has to skip the extra byte itself.
        card32(quint32(value.size()));
        padded(value);
        return *this;
    }
    Writer& colour(const QByteArray& name, std::array<quint16, 4> value) {
        // Four 16-bit parts make 8 bytes, which need no padding.
        head(2, name);
        for (quint16 c : value)
            card16(c);
        return *this;
    }
    void card16(quint16 v) {
        char b[2];
        big_ ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        data.append(b, 2);
    }
    void card32(quint32 v) {
        char b[4];
        big_ ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        data.append(b, 4);
    }
    // Starts a setting: type, filler byte, name length, padded name, serial. The value must follow
    // at once. Called on its own, it lets a test pair a type with a value that does not fit it.
    void head(quint8 type, const QByteArray& name) {
        data.append(char(type));
        data.append('\0');
        card16(quint16(name.size()));
        padded(name);
        card32(3); // serial of the last change
    }
    void padded(const QByteArray& bytes) {
        data.append(bytes);
        // The outer % 4 turns a full 4 into 0: 7 bytes get one zero, 10 get two, 8 get none.
        data.append((4 - bytes.size() % 4) % 4, '\0');
    }
    QByteArray data;

private:
    bool big_;
};

TEST(XSettings, ReadsEveryKindInEitherByteOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MSB first" : "LSB first");
        Writer w(big, 4);
        w.integer("Gtk/EnableAnimations", 0)
            .string("Net/ThemeName", "Adwaita")
            .colour("Gtk/Colour", {0x1234, 0x5678, 0x9abc, 0xffff})
            .integer("Xft/DPI", -98304);
        const auto parsed = parseXSettings(w.data);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->size(), 4);
        // An absent name gives nullopt, so a missing setting fails its comparison instead of
        // dereferencing the end iterator.
        auto at = [&](const char* name) -> std::optional<XSettingValue> {
            const auto it = parsed->constFind(name);
            return it == parsed->constEnd() ? std::nullopt : std::optional<XSettingValue>(*it);
        };
        EXPECT_EQ(at("Gtk/EnableAnimations"), XSettingValue(qint32(0)));
        EXPECT_EQ(at("Net/ThemeName"), XSettingValue(QByteArray("Adwaita")));
        EXPECT_EQ(at("Gtk/Colour"), XSettingValue(std::array<quint16, 4>{0x1234, 0x5678, 0x9abc, 0xffff}));
        EXPECT_EQ(at("Xft/DPI"), XSettingValue(qint32(-98304)));
    }
    // No settings at all is a valid property.
    const auto none = parseXSettings(Writer(false, 0).data);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST(XSettings, RefusesWhatIsNotAProperty) {
    // Parsed whole first, so the shortened copies below can only be refused for what was cut.
    Writer good(false, 2);
    good.string("Net/ThemeName", "Adwaita").integer("Gtk/EnableAnimations", 1);
    ASSERT_TRUE(parseXSettings(good.data));

    QByteArray badOrder = good.data;
    badOrder[0] = 2;
    Writer unknownType(false, 2);
    // The value and the setting after it are well formed and the count of two is right, so the
    // type 9 alone has to cause the refusal.
    unknownType.head(9, "Odd/Kind");
    unknownType.card32(0);
    unknownType.integer("Gtk/EnableAnimations", 0);
    Writer longString(false, 1);
    longString.head(1, "Net/ThemeName");
    longString.card32(4096); // a length running past the end
    longString.padded("Adwaita");
    Writer moreThanThere(false, 3); // says three, holds two
    moreThanThere.string("Net/ThemeName", "Adwaita").integer("Gtk/EnableAnimations", 0);

    const struct {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"empty", {}},
        {"a header cut short", good.data.left(7)},
        {"a value cut short", good.data.left(good.data.size() - 2)},
        {"an unknown byte order", badOrder},
        {"an unknown value kind", unknownType.data},
        {"a string longer than the data", longString.data},
        {"more settings counted than written", moreThanThere.data},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(parseXSettings(c.data)) << c.what;
}

} // namespace
