#pragma once
#include "platform/fake/FakePlatform.h"

// Another application's window on the fakes ("Mail", window "Inbox", pid 900) with a small
// accessibility tree: the window, a message article, its body paragraph and a button in it.
struct MailWindow {
    static constexpr qint64 pid = 900;
    platform::FakeAccessibility::NodeRef app;
    platform::FakeAccessibility::NodeRef window;
    platform::FakeAccessibility::NodeRef article;   // (100, 100, 600, 400)
    platform::FakeAccessibility::NodeRef paragraph; // (120, 150, 400, 60)
    platform::FakeAccessibility::NodeRef button;    // (130, 160, 80, 24) "Save changes"

    static MailWindow add(FakePlatform& fake) {
        platform::WindowRecord w;
        w.pid = pid;
        w.number = 77;
        w.layer = 0;
        w.alpha = 1.0;
        w.bounds = QRectF(0, 25, 1000, 700);
        w.name = QStringLiteral("Inbox");
        w.ownerName = QStringLiteral("Mail");
        fake.fakeWindowStack.windows = QList<platform::WindowRecord>{w};

        auto& ax = fake.fakeAccessibility;
        MailWindow m;
        m.app = ax.application(pid);
        m.window = ax.add(m.app, "AXWindow", QRectF(0, 25, 1000, 700), {{"AXTitle", "Inbox"}});
        m.article = ax.add(m.window, "AXGroup", QRectF(100, 100, 600, 400), {{"AXTitle", "Message"}});
        m.paragraph = ax.add(m.article, "AXGroup", QRectF(120, 150, 400, 60), {{"AXDescription", "Body"}});
        m.button = ax.add(m.paragraph, "AXButton", QRectF(130, 160, 80, 24), {{"AXTitle", "Save changes"}});
        return m;
    }
};
