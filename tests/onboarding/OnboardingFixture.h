#pragma once
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

// A login item that counts the registrations asked of it.
class CountingLoginItem : public platform::FakeLoginItem {
public:
    void registerApp() override {
        ++registrations;
        FakeLoginItem::registerApp();
    }
    void unregisterApp() override {
        ++unregistrations;
        FakeLoginItem::unregisterApp();
    }
    int registrations = 0;
    int unregistrations = 0;
};

// A fake platform with both permissions granted, no agent app installed and a fresh
// shared settings object over the fake defaults.
class OnboardingTest : public ::testing::Test {
protected:
    OnboardingTest() { fake.loginItem = &login; }

    platform::Defaults& defaults() { return fake.fakeDefaults.standard(); }
    Prefs& prefs() { return Prefs::shared(); }
    void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Every text label under `root` that is shown with less height than its text needs.
    static QStringList clippedTexts(QWidget* root) {
        QStringList out;
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(root) || !label->wordWrap() || label->text().isEmpty())
                continue;
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height() + 1)
                out << QStringLiteral("%1 (%2 < %3)")
                           .arg(label->accessibleName())
                           .arg(label->height())
                           .arg(needed);
        }
        return out;
    }
    static QImage picture(QWidget* w, const QString& name) {
        w->ensurePolished();
        QImage image = w->grab().toImage();
        image.save(QStringLiteral("/tmp/onboarding-%1.png").arg(name));
        return image;
    }

    CountingLoginItem login;
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs::SharedScope prefsScope;
};
