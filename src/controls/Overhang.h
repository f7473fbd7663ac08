#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>

// Paints for another widget beyond that widget's own rectangle: a sibling that follows it,
// `overhang` points larger on every side, just below or above it, taking no clicks. Deleted
// with its owner.
class Overhang : public QWidget {
    Q_OBJECT
public:
    using Paint = std::function<void(QPainter&, const QRectF& owner)>;
    Overhang(QWidget* owner, int overhang, bool below, Paint paint);

    // Takes the owner's parent, place and visibility again.
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> owner_;
    int overhang_;
    bool below_;
    Paint paint_;
};
