#pragma once
#include <QPointF>

namespace platform {

class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;
    virtual void mouseDown(QPointF at) = 0;
    virtual void mouseUp(QPointF at) = 0;
    virtual void drag(QPointF to) = 0;
};

} // namespace platform
