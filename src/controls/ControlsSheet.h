#pragma once
#include <QWidget>

class QImage;

// The gallery of the control kit: every control in fixed states, for documentation
// pictures. All bindings are fixed values and every action does nothing.
class ControlsSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 860;

    explicit ControlsSheet(QWidget* parent = nullptr);

    // The sheet laid out at its size and painted into an image at `scale` device pixels
    // per point.
    QImage render(qreal scale = 2.0);

private:
    void fitHeight();
    void item(const QString& label, const QList<QWidget*>& controls);
};
