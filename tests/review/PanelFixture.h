#pragma once
#include "core/Model.h"
#include "core/Settings.h"
#include "delivery/ThreadStore.h"
#include "platform/fake/FakePlatform.h"
#include "review/PanelModel.h"
#include "support/TempHome.h"

#include "style/Theme.h"

#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QWidget>
#include <QWindow>
#include <cmath>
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

    static AgentThread thread(AppID app, const QString& id, const QString& title,
                              const QString& subtitle = {}) {
        AgentThread t;
        t.id = id;
        t.app = app;
        t.title = title;
        t.subtitle = subtitle;
        t.updated = QDateTime::currentDateTime();
        t.nativeID = id;
        return t;
    }

    // The colour `face` shows at `at` inside its descendant `child`, as grabbed at its natural size.
    static QColor colourAt(QWidget& face, QWidget* child, QPointF at) {
        face.resize(face.sizeHint());
        const QImage image = face.grab().toImage();
        return image.pixelColor(child->mapTo(&face, at.toPoint()));
    }
    // Two colours alike within `tolerance` in each channel (antialiasing, opacity rounding).
    static bool alike(const QColor& a, const QColor& b, int tolerance = 12) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
    }
    // The prominent button's fill, just inside its left edge, half way down.
    static QColor buttonFill(QWidget& face, QWidget* button) {
        return colourAt(face, button, QPointF(4, button->height() / 2.0));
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
