#include "platform/linux/JsonDefaults.h"
#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

using platform::JsonDefaults;
using platform::JsonDefaultsStore;

TEST(JsonDefaults, KeepsEveryTypeAcrossReopening) {
    TempHome home;
    {
        JsonDefaultsStore store(home.path(), QStringLiteral("snagwise"));
        auto& d = store.standard();
        d.set("flag", true);
        d.set("count", qint64(7));
        d.set("interval", 1.0);
        d.set("name", QStringLiteral("a/b"));
        d.set("blob", QByteArray("\x00\x01", 2));
        d.set("empty", QByteArray());
        d.set("list", QVariantList{QStringLiteral("x"), qint64(2)});
        d.set("map", QVariantMap{{"pill-1", QStringLiteral("{10, 20}")}});
    }
    JsonDefaultsStore store(home.path(), QStringLiteral("snagwise"));
    auto& d = store.standard();
    EXPECT_EQ(d.boolValue("flag"), true);
    EXPECT_EQ(d.intValue("count"), 7);
    EXPECT_FALSE(d.intValue("interval").has_value()) << "a double stays a double";
    EXPECT_EQ(d.doubleValue("interval"), 1.0);
    EXPECT_EQ(d.stringValue("name"), QStringLiteral("a/b"));
    EXPECT_EQ(d.dataValue("blob"), QByteArray("\x00\x01", 2));
    ASSERT_TRUE(d.dataValue("empty").has_value()) << "empty data is not a missing key";
    EXPECT_TRUE(d.dataValue("empty")->isEmpty());
    EXPECT_FALSE(d.dataValue("missing").has_value());
    EXPECT_EQ(d.arrayValue("list")->size(), 2);
    EXPECT_EQ(d.dictionaryValue("map")->value("pill-1").toString(), QStringLiteral("{10, 20}"));
}

TEST(JsonDefaults, WrongTypeReadsAsAbsent) {
    TempHome home;
    JsonDefaultsStore store(home.path(), QStringLiteral("snagwise"));
    auto& d = store.standard();
    d.set("shareUsageStats", QStringLiteral("yes"));
    EXPECT_FALSE(d.boolValue("shareUsageStats").has_value());
    EXPECT_FALSE(d.dataValue("shareUsageStats").has_value());
    EXPECT_TRUE(d.contains("shareUsageStats"));
}

TEST(JsonDefaults, BrokenFileReadsEmptyAndIsReplacedOnWrite) {
    TempHome home;
    QFile f(home.file("snagwise.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    JsonDefaultsStore store(home.path(), QStringLiteral("snagwise"));
    EXPECT_TRUE(store.standard().keys().isEmpty());
    store.standard().set("k", true);
    JsonDefaultsStore again(home.path(), QStringLiteral("snagwise"));
    EXPECT_EQ(again.standard().boolValue("k"), true);
}

TEST(JsonDefaults, OtherDomainsByNameAndRemoval) {
    TempHome home;
    JsonDefaultsStore store(home.path(), QStringLiteral("snagwise"));
    store.domain("com.corvane.pinback")->set("tapKey", QStringLiteral("shift"));
    EXPECT_TRUE(QFile::exists(home.file("com.corvane.pinback.json")));
    JsonDefaultsStore again(home.path(), QStringLiteral("snagwise"));
    EXPECT_EQ(again.domain("com.corvane.pinback")->stringValue("tapKey"), QStringLiteral("shift"));
    again.removeDomain("com.corvane.pinback");
    EXPECT_FALSE(QFile::exists(home.file("com.corvane.pinback.json")));
    EXPECT_TRUE(again.domain("com.corvane.pinback")->keys().isEmpty());
}
