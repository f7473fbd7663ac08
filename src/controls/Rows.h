#pragma once
#include <QWidget>
#include <optional>

class QVBoxLayout;

// The passive building blocks of the settings views: a card of rows, one row, the
// caption above a card, the note under it, and a coloured status text.

// A card that stacks rows with no spacing between them. The rows draw their own
// separators.
class SWGroup : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal radius = 10;

    explicit SWGroup(QWidget* parent = nullptr);
    explicit SWGroup(const QList<QWidget*>& content, QWidget* parent = nullptr);
    void addRow(QWidget* row);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QVBoxLayout* stack_;
    QWidget* border_;
};

// One row of a card: leading view, the title over an optional detail, trailing view.
class SWRow : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal minHeight = 40;
    static constexpr qreal padX = 12;
    static constexpr qreal padY = 9;
    static constexpr qreal spacing = 12;

    SWRow(const QString& title, std::optional<QString> detail = {}, bool divider = false, qreal inset = 0,
          QWidget* leading = nullptr, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    QString title() const { return title_; }
    std::optional<QString> detail() const { return detail_; }
    bool divider() const { return divider_; }
    qreal inset() const { return inset_; }
    QWidget* leading() const { return leading_; }
    QWidget* trailing() const { return trailing_; }
    void setDetail(std::optional<QString> detail);

    // Where everything goes in a row of the given width.
    struct Layout {
        QRectF leading, title, detail, trailing, divider; // divider empty when not drawn
        qreal height = 0;
    };
    Layout layoutFor(qreal width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void placeControls();
    QString title_;
    std::optional<QString> detail_;
    bool divider_;
    qreal inset_;
    QWidget* leading_;
    QWidget* trailing_;
};

// The small caption above a card.
class SWSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit SWSectionHeader(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

// Explanatory text under a card, wrapping over as many lines as it needs.
class SWFootnote : public QWidget {
    Q_OBJECT
public:
    explicit SWFootnote(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

// A dot and a short status text, green when `ok`, in the accent colour otherwise. It
// keeps its ideal size: the text is never cut.
class StatusLabel : public QWidget {
    Q_OBJECT
public:
    StatusLabel(const QString& text, bool ok, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    void setOk(bool ok);
    bool ok() const { return ok_; }
    QColor color() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    bool ok_;
};
