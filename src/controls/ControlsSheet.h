#pragma once
#include <QWidget>
#include <functional>

class QImage;

// The gallery of the control kit: every control in fixed states, for documentation
// pictures. All bindings are fixed values and every action does nothing.
class ControlsSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 860;

    // The comment-count badge belongs to the review panel; until it is registered here,
    // the gallery leaves its place empty.
    using CountBadgeFactory = std::function<QWidget*(int count, QWidget* parent)>;
    static void setCountBadgeFactory(CountBadgeFactory factory);

    explicit ControlsSheet(QWidget* parent = nullptr);

    // The sheet laid out at its size and painted into an image at `scale` device pixels
    // per point.
    QImage render(qreal scale = 2.0);

private:
    void fitHeight();
    void item(const QString& label, const QList<QWidget*>& controls);
};
