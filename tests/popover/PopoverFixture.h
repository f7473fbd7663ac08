#pragma once
#include "core/Model.h"
#include "core/Settings.h"
#include "platform/fake/FakePlatform.h"
#include "popover/PopoverModel.h"
#include "popover/PopoverView.h"
#include "support/Input.h"
#include "support/ListedDestination.h"
#include "support/StoreFixture.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QLayout>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

// The popover's objects over the fakes: a feedback store and a model, with every agent
// app missing unless a test installs it.
class PopoverFixture : public StoreFixture {
protected:
    std::unique_ptr<PopoverModel> model;

    void SetUp() override {
        StoreFixture::SetUp();
        model = std::make_unique<PopoverModel>();
    }

    // Makes exactly these agent apps installed, as the destinations' check sees it.
    void install(const QSet<AppID>& apps) {
        destinations.clear();
        for (AppID app : allCases<AppID>())
            destinations.push_back(std::make_unique<Destinations::Scope>(
                app, std::make_shared<ListedDestination>(apps.contains(app))));
        Destinations::checkInstalled(prefs);
    }
    std::vector<std::unique_ptr<Destinations::Scope>> destinations;

    // A page laid out at the popover's width, as high as it asks to be.
    static void layOut(QWidget& page, int width = PopoverView::width) {
        page.setAttribute(Qt::WA_DontShowOnScreen);
        page.show();
        // Shown and hidden children ask for a new layout on a later turn; take it now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        int h = page.sizeHint().height();
        if (page.layout() && page.layout()->hasHeightForWidth())
            h = page.layout()->totalHeightForWidth(width);
        page.resize(width, h);
        QCoreApplication::processEvents();
        if (page.layout())
            page.layout()->activate();
    }

    // A picture of the widget, saved under /tmp for a look by eye.
    static QImage picture(QWidget& widget, const QString& name) {
        const QImage image = widget.grab().toImage();
        image.save(QStringLiteral("/tmp/popover-%1.png").arg(name));
        return image;
    }

    // The widget's rectangle in `ancestor`'s coordinates.
    static QRect rectIn(const QWidget* w, const QWidget* ancestor) {
        return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
    }

    static bool press(QWidget& window, int key, Qt::KeyboardModifiers mods) {
        return input::shortcut(&window, key, mods);
    }
};
