/*
 * Serves a display list that can be edited directly. An edit tells nobody until changed is called,
 * which runs the handlers in the order they were added.
 */
#pragma once
#include "platform/Screens.h"

#include <vector>

namespace platform {

class FakeScreens : public Screens {
public:
    FakeScreens() { list.append(Display{1, QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875), 2.0}); }
    QList<Display> displays() const override { return list; }
    std::optional<Display> mainDisplay() const override {
        for (const auto& d : list)
            if (d.id == mainID)
                return d;
        // When no display has the main id the first one takes its place; an empty list gives none.
        if (list.isEmpty())
            return std::nullopt;
        return list.first();
    }
    QPointF pointer() const override { return pointerAt; }
    void onChange(std::function<void()> handler) override { handlers_.push_back(std::move(handler)); }
    void changed() {
        for (auto& h : handlers_)
            h();
    }

    QList<Display> list;
    quint32 mainID = 1;
    QPointF pointerAt{100, 100};

private:
    std::vector<std::function<void()>> handlers_;
};

} // namespace platform
