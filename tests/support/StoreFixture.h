#pragma once
#include "core/Model.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <gtest/gtest.h>

// What the window tests stand on: the fakes with the home in a scratch folder, the shared
// settings and a comment store. Deleted widgets go before the fakes do.
class StoreFixture : public ::testing::Test {
protected:
    TempHome home;
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs::SharedScope prefsScope;
    Prefs& prefs = Prefs::shared();
    FeedbackStore store;

    void SetUp() override { fake.fakeEnv.setHome(home.path()); }

    void TearDown() override {
        fake.runUntilIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static FeedbackComment comment(const QString& text) {
        FeedbackComment c;
        c.text = text;
        c.createdAt = QDateTime::currentDateTime();
        return c;
    }

    // Adds `n` comments numbered on from those already stored.
    void addComments(int n) {
        for (int i = 0; i < n; ++i)
            store.append(comment(QStringLiteral("Comment %1").arg(store.comments().size() + 1)));
    }
};
