#pragma once
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"
#include "telemetry/Telemetry.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

// A fake platform with a temporary home, and helpers to make a client, fill its queue
// file and read what was posted.
struct TelemetryFixture : ::testing::Test {
    TempHome home;
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs::SharedScope prefs;
    platform::FakeDefaults& defaults = fake.fakeDefaults.fakeStandard();

    TelemetryFixture() { fake.fakeEnv.setHome(home.path()); }

    QString queueFile() const { return home.file(QStringLiteral(".snagwise/telemetry-queue.json")); }
    void setSharing(bool on) { Prefs::shared().setShareUsageStats(on); }
    bool queueFileExists() const { return QFileInfo::exists(queueFile()); }
    QList<Telemetry::Event> storedQueue() const { return Telemetry::readQueue(queueFile()); }

    std::unique_ptr<Telemetry>
    make(const QUrl& url = QUrl(QStringLiteral("https://stats.example/api/events"))) {
        return std::make_unique<Telemetry>(url, queueFile());
    }

    // Leaves a queue file of n heartbeat events from an earlier run.
    QList<Telemetry::Event> storeQueue(int n) {
        QList<Telemetry::Event> events;
        for (int i = 0; i < n; ++i)
            events.append(Telemetry::Event::make(QStringLiteral("heartbeat"),
                                                 {{QStringLiteral("n"), Telemetry::Value::ofInt(i)}}));
        Telemetry::write(Telemetry::encodeQueue(events), queueFile());
        return events;
    }

    static QStringList names(const QList<Telemetry::Event>& events) {
        QStringList out;
        for (const auto& e : events)
            out << e.name;
        return out;
    }

    static QJsonArray postedEvents(const QByteArray& body) {
        return QJsonDocument::fromJson(body).object().value(QStringLiteral("events")).toArray();
    }

    // Runs queued work until the condition holds, for work that arrives from another thread.
    template <typename Pred> bool waitUntil(Pred pred, double seconds = 10.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(qint64(seconds * 1000));
        for (;;) {
            fake.runUntilIdle();
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            QThread::msleep(2);
        }
    }
};
