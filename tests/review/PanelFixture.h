#pragma once
#include "core/Model.h"
#include "core/Settings.h"
#include "delivery/ThreadStore.h"
#include "platform/fake/FakePlatform.h"
#include "review/PanelModel.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

// Declared by Qt's test library; delivers a key press to the shortcut map the way a real
// key press does, without linking that library.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

// The panel's objects over the fakes: a feedback store, a thread store and a panel model
// (without the Claude desktop app, so drafts open in a terminal unless a test says so).
class PanelFixture : public ::testing::Test {
protected:
    TempHome home;
    FakePlatform fake;
    PlatformScope scope{fake};
    Prefs::SharedScope prefsScope;
    Prefs& prefs = Prefs::shared();
    FeedbackStore store;
    ThreadStore threads;
    std::unique_ptr<PanelModel> model;

    void SetUp() override {
        fake.fakeEnv.setHome(home.path());
        model = std::make_unique<PanelModel>([] { return false; });
    }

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
    void addComments(int n) {
        for (int i = 0; i < n; ++i)
            store.append(comment(QStringLiteral("Comment %1").arg(store.comments().size() + 1)));
    }

    static AgentThread thread(AppID app, const QString& id, const QString& title, const QString& subtitle = {}) {
        AgentThread t;
        t.id = id;
        t.app = app;
        t.title = title;
        t.subtitle = subtitle;
        t.updated = QDateTime::currentDateTime();
        t.nativeID = id;
        return t;
    }

    // The widget has drawn something: a picture of its size with at least one visible pixel.
    static bool paintsSomething(QWidget& widget) {
        widget.resize(widget.sizeHint());
        const QImage image = widget.grab().toImage();
        if (image.isNull() || image.width() < 1 || image.height() < 1)
            return false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    return true;
        return false;
    }

    // Ctrl+Return pressed in `widget`'s window.
    static bool pressCommandReturn(QWidget& widget) {
        QWidget* window = widget.window();
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
        return qt_sendShortcutOverrideEvent(window->windowHandle(), 0, Qt::Key_Return, Qt::ControlModifier,
                                            QString(), false, 1);
    }
};
