/*
 * Records mouse presses, drags and releases as named steps in call order, sending no real input,
 * so a test can compare the whole gesture.
 */
#pragma once
#include "platform/SyntheticInput.h"

#include <QList>
#include <QString>

namespace platform {

class FakeSyntheticInput : public SyntheticInput {
public:
    void mouseDown(QPointF at) override { steps.append({QStringLiteral("down"), at}); }
    void mouseUp(QPointF at) override { steps.append({QStringLiteral("up"), at}); }
    void drag(QPointF to) override { steps.append({QStringLiteral("drag"), to}); }
    struct Step {
        QString kind;
        QPointF at;
    };
    QList<Step> steps;
};

} // namespace platform
