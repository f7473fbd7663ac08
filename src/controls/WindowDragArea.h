#pragma once
#include <QPoint>
#include <QWidget>

// A drag handle: an empty view over which a mouse-down moves its window. It moves the
// window itself from the pointer's movement, so it works without a window manager too.
class WindowDragArea : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragArea(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint grab_;
    QPoint windowStart_;
    bool dragging_ = false;
};
