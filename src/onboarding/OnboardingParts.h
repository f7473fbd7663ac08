#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

// The small views the onboarding steps are built from.
namespace onboarding {

// A wrapping label in the UI font: `size` points, `weight`, `colour`, with `lineSpacing`
// points between its lines and, optionally, letter tracking.
QLabel* text(const QString& s, qreal size, QFont::Weight weight, const QColor& colour,
             QWidget* parent = nullptr, qreal lineSpacing = 0, qreal tracking = 0);

// Makes a wrapping label as wide as its text on one line, but no wider than `maxWidth`,
// and as high as its lines at that width (for labels centred on their own).
void fitWidth(QLabel* label, int maxWidth);

// The kicker, title and lede at the top of a step.
class Heading : public QWidget {
    Q_OBJECT
public:
    Heading(std::optional<QString> kicker, const QString& title, std::optional<QString> lede,
            QWidget* parent = nullptr);
    QLabel* kicker() const { return kicker_; }
    QLabel* title() const { return title_; }
    QLabel* lede() const { return lede_; }

private:
    QLabel* kicker_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* lede_ = nullptr;
};

// A rounded card on the card colour with an inner border: an accent ring, or a hairline.
// Its content goes into its layout; callers set the padding as its margins.
class Card : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal ringWidth = 1.25;
    static constexpr qreal hairlineWidth = 0.5;

    Card(bool ring, qreal radius, QWidget* parent = nullptr);
    bool ring() const { return ring_; }
    qreal radius() const { return radius_; }
    // The border's colour and width for the ring state.
    static QColor borderColour(bool ring);
    static qreal borderWidth(bool ring) { return ring ? ringWidth : hairlineWidth; }

Q_SIGNALS:
    // A click anywhere on the card (press and release inside it).
    void tapped();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    bool ring_;
    qreal radius_;
    bool pressed_ = false;
};

// A small status capsule: green when `ok`, accent otherwise.
class OnboardingPill : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal pillHeight = 18;
    static constexpr qreal paddingX = 7;

    OnboardingPill(const QString& text, bool ok, QWidget* parent = nullptr);
    QString text() const { return text_; }
    bool ok() const { return ok_; }
    static QColor textColour(bool ok);
    static QColor fill(bool ok);
    static QFont font();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    bool ok_;
};

// The padded page that holds steps 1 to 4: 28 points either side, 56 at the top, content
// stacked from the top leading corner.
class StepPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidePadding = 28;
    static constexpr int topPadding = 56;

    explicit StepPage(QWidget* parent = nullptr);
    // A page filling the whole of `step` (a step view made of one page).
    static StepPage* filling(QWidget* step);
    // Adds `w` below what is there, `spacing` points under it.
    void add(QWidget* w, int spacing = 0);
    QVBoxLayout* column() const { return column_; }

private:
    QVBoxLayout* column_;
};

} // namespace onboarding
