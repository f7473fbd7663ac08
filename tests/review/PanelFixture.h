#pragma once
#include "core/Model.h"
#include "core/Settings.h"
#include "delivery/ThreadStore.h"
#include "platform/fake/FakePlatform.h"
#include "review/PanelModel.h"
#include "support/Input.h"
#include "support/StoreFixture.h"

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

// The panel's objects over the fakes: a feedback store, a thread store and a panel model
// (without the Claude desktop app, so drafts open in a terminal unless a test says so).
class PanelFixture : public StoreFixture {
protected:
    ThreadStore threads;
    std::unique_ptr<PanelModel> model;

    void SetUp() override {
        StoreFixture::SetUp();
        model = std::make_unique<PanelModel>([] { return false; });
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
        return input::shortcut(widget.window(), Qt::Key_Return, Qt::ControlModifier);
    }
};
