// The tray icon on a StatusNotifierItem host, over a private session bus: the host shows
// the menu the icon exports over dbusmenu, so that menu must hold the status rows, read
// afresh as it opens, and act when a row is clicked there.
#include "DesktopFixture.h"
#include "platform/qt/QtServices.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QMenu>
#include <future>
#include <gtest/gtest.h>

namespace {

// A panel's watcher with a host registered: enough for Qt to put its tray icon on the bus
// instead of docking it over XEmbed. Prints every item that registers on a line.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) {
        const QString name = service.startsWith(QLatin1Char('/')) ? message().service() : service;
        items_ << name;
        std::printf("item %s\n", qPrintable(name));
        std::fflush(stdout);
        Q_EMIT StatusNotifierItemRegistered(name);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList items_;
};

int runWatcher(QApplication& app) {
    Watcher watcher;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

const ChildProgram watcherChild("SNAGWISE_SNI_WATCHER", "sni-watcher", runWatcher);

// A call from a connection of its own on another thread, while this thread's event loop
// runs to answer it (the item lives here).
QDBusMessage callFromOutside(const QDBusMessage& call) {
    auto reply = std::async(std::launch::async, [call] {
        QDBusConnection probe =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("probe"));
        return probe.call(call, QDBus::Block, 5000);
    });
    waitFor([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 8000);
    return reply.get();
}

// A label as a host shows it: "_" marks the next character as the mnemonic, "__" is an
// underscore; a mark on an invisible character leaves nothing to see.
QString shownByHost(const QString& label) {
    QString out;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] == QLatin1Char('_') && i + 1 < label.size())
            ++i;
        if (label[i] != QChar(0x200b))
            out += label[i];
    }
    return out;
}

struct Row {
    int id = 0;
    QString label;
    bool separator = false;
    bool enabled = true;
};

// The exported menu's top rows, as a host reads them.
QList<Row> layout(const QString& service, const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = callFromOutside(call);
    QList<Row> rows;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return rows;
    const QDBusArgument root = reply.arguments()[1].value<QDBusArgument>();
    root.beginStructure();
    int id = 0;
    QVariantMap properties;
    root >> id >> properties;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        Row row;
        QVariantMap p;
        item.beginStructure();
        item >> row.id >> p;
        item.endStructure();
        row.label = shownByHost(p.value(QStringLiteral("label")).toString());
        row.separator = p.value(QStringLiteral("type")).toString() == QLatin1String("separator");
        row.enabled = p.value(QStringLiteral("enabled"), true).toBool();
        if (p.value(QStringLiteral("visible"), true).toBool())
            rows << row;
    }
    root.endArray();
    root.endStructure();
    return rows;
}

QImage glyph() {
    QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    image.setDevicePixelRatio(2);
    return image;
}

} // namespace

TEST(SniTray, TheExportedMenuHoldsTheRowsReadAsItOpensAndActsOnAClick) {
    QProcess watcher;
    startChild(watcher, "SNAGWISE_SNI_WATCHER");
    ASSERT_TRUE(waitFor([&] { return watcher.canReadLine() && watcher.readLine().startsWith("ready"); }))
        << "the watcher did not start";

    int comments = 0;
    int opened = 0;
    QList<int> chosen;
    platform::QtStatusItem item;
    item.setMenu(
        [&] {
            ++opened;
            QList<platform::MenuEntry> rows(5);
            rows[0].title = QStringLiteral("Start session");
            rows[0].detail = QStringLiteral("Alt twice");
            rows[1].title = comments ? QStringLiteral("Review & send %1\u2026").arg(comments)
                                     : QStringLiteral("Review & send\u2026");
            rows[2].title = QStringLiteral("Clear comments");
            rows[2].enabled = comments > 0;
            rows[3].separator = true;
            rows[4].title = QStringLiteral("Quit Snagwise");
            rows[4].keyEquivalent = QStringLiteral("q");
            return rows;
        },
        [&](int index) { chosen << index; });
    item.create(glyph());

    QString service;
    ASSERT_TRUE(waitFor([&] {
        while (watcher.canReadLine()) {
            const QString line = QString::fromUtf8(watcher.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("item ")))
                service = line.mid(5);
        }
        return !service.isEmpty();
    })) << "the icon never registered with the watcher (it docked over XEmbed)";

    // The item names a real menu, not the placeholder of an item without one.
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage answer = callFromOutside(get);
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    const QString menuPath =
        answer.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    ASSERT_FALSE(menuPath.isEmpty());
    ASSERT_NE(menuPath, QStringLiteral("/NO_DBUSMENU"));

    // The rows as a host shows them: the detail after four spaces, "&" kept as itself (not
    // turned into a mnemonic's mark: "Review _send…").
    QList<Row> rows = layout(service, menuPath);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].label, QStringLiteral("Start session    Alt twice"));
    EXPECT_EQ(rows[1].label, QStringLiteral("Review & send\u2026"));
    EXPECT_FALSE(rows[2].enabled);
    EXPECT_TRUE(rows[3].separator);
    EXPECT_EQ(rows[4].label, QStringLiteral("Quit Snagwise"));

    // The host announces the menu's opening: the rows are read again.
    comments = 3;
    const int before = opened;
    QDBusMessage show = QDBusMessage::createMethodCall(
        service, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("AboutToShow"));
    show << 0;
    callFromOutside(show);
    EXPECT_GT(opened, before);
    ASSERT_TRUE(waitFor([&] {
        rows = layout(service, menuPath);
        return rows.size() == 5 && rows[1].label == QStringLiteral("Review & send 3\u2026");
    })) << "the host still reads the rows of the last opening";
    EXPECT_TRUE(rows[2].enabled);

    // A click on "Quit Snagwise" in the host's menu reaches the program.
    QDBusMessage event = QDBusMessage::createMethodCall(
        service, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    event << rows[4].id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString()))
          << uint(0);
    callFromOutside(event);
    EXPECT_TRUE(waitFor([&] { return chosen == QList<int>{4}; })) << "the click chose nothing";

    watcher.kill();
    watcher.waitForFinished();
}

#include "SniTrayTest.moc"
