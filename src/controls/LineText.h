#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// One line of text in a fixed font and colour that keeps its ideal size or, compressible,
// gives up width and is cut at the tail with "…".
class LineText : public QWidget {
    Q_OBJECT
public:
    LineText(const QString& text, QFont font, QColor colour, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);
    // Whether the layout may give the text less than its natural width.
    void setCompressible(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor colour_;
    bool compressible_ = false;
};
