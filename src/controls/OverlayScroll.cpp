#include "controls/OverlayScroll.h"

#include <QAbstractScrollArea>
#include <QProxyStyle>
#include <QScrollBar>

namespace kit {

namespace {

// The application's style, with the scroll bars asked to be transient.
class OverlayScrollStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

void useOverlayScrollBars(QAbstractScrollArea* area) {
    auto* style = new OverlayScrollStyle;
    style->setParent(area); // a widget does not own the style it is given
    area->verticalScrollBar()->setStyle(style);
    area->horizontalScrollBar()->setStyle(style);
    area->setStyle(style);
}

} // namespace kit
