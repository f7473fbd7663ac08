#pragma once
#include <QColor>
#include <QWidget>

// The white rounded box a text field sits in (the overall note, the comment card), its
// border drawn inside the same shape.
class FieldBox : public QWidget {
public:
    static constexpr qreal radius = 9;

    FieldBox(QColor border, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor border_;
};
