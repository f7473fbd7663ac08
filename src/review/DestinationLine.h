#pragma once
#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

// The footer's line naming where the prompt goes: "TO", the thread's name (or a
// placeholder), the project chip, and a state dot with its word. Exactly 16 points tall.
class DestinationLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int lineHeight = 16;
    static constexpr int spacing = 7;

    // Every field optional: without `dot` there is neither dot nor word.
    struct Target {
        std::optional<QString> name{};
        std::optional<QString> placeholder{};
        std::optional<QString> project{};
        std::optional<QColor> dot{};
        std::optional<QString> word{};
        bool operator==(const Target&) const = default;
    };

    // Where each part lands in a line of a given width; empty rectangles for absent parts.
    struct Layout {
        QRectF to;
        QRectF name; // the name, or the placeholder
        QRectF chip; // the capsule around the project
        QRectF dot;
        QRectF word;
        QString nameText; // as passed through listTitle
        QString chipText;
    };

    explicit DestinationLine(const Target& target, QWidget* parent = nullptr);

    const Target& target() const { return target_; }
    void setTarget(const Target& target);

    static Layout layout(const Target& target, qreal width);
    // A name longer than this keeps the chip whole and gives way itself.
    static constexpr int shortName = 12;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Target target_;
};
