#pragma once
#include "controls/Binding.h"
#include "controls/SliderMath.h"

#include <QWidget>
#include <functional>

// The kit's slider for a continuous number: a thin track with an accent fill and a white
// knob, and a caption line with the low end's label, the value and the high end's label.
// Every movement of a drag writes the binding at once.
class SWSlider : public QWidget {
    Q_OBJECT
public:
    using Format = std::function<QString(double)>;
    static constexpr qreal knob = SliderMath::knob;
    static constexpr qreal trackHeight = 4;
    static constexpr qreal captionGap = 3;

    SWSlider(Binding<double> value, double low, double high, qreal width, QString lowLabel, QString highLabel,
             Format format = SliderMath::defaultFormat, QWidget* parent = nullptr);

    double value() const { return value_(); }
    QString caption() const { return format_(value()); }
    // Knob centre for the current value, in the slider row's coordinates.
    qreal knobCenter() const;
    // The value a press or drag at x in the slider row picks.
    void dragTo(qreal x);
    QRectF sliderRow() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    Binding<double> value_;
    double low_, high_;
    qreal width_;
    QString lowLabel_, highLabel_;
    Format format_;
    bool dragging_ = false;
};
