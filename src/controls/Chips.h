#pragma once
#include "controls/Binding.h"
#include "controls/ItemPress.h"
#include "core/Agents.h"

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QSet>
#include <QWidget>

class SWButton;

// Chips that choose which agent applications are offered as destinations. A chip is on
// when its app is installed and shown; apps that are not installed are dimmed and inert,
// and the last app in the shown set cannot be switched off.
class DestinationChips : public QWidget {
    Q_OBJECT
public:
    using AppSet = QSet<AppID>;

    DestinationChips(QList<AppID> apps, AppSet installed, Binding<AppSet> shown, QWidget* parent = nullptr);

    // The rules, without pixels.
    static bool isOn(AppID app, const AppSet& installed, const AppSet& shown);
    // The shown set after a click on the app's chip (unchanged when the click does nothing).
    static AppSet afterClick(AppID app, const AppSet& installed, const AppSet& shown);

    static constexpr qreal chipHeight = 30;
    static constexpr qreal spacing = 6;
    // Each chip's rectangle, left to right.
    QList<QRectF> chipRects() const;
    qreal chipOpacity(AppID app) const { return installed_.contains(app) ? 1.0 : 0.45; }
    void click(AppID app);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    ItemPress press_;
    QList<AppID> apps_;
    AppSet installed_;
    Binding<AppSet> shown_;
};

// A one-line command in a selectable field with a button that copies it. The check
// mark shows for 1.5 s after each click.
class CopyCommand : public QWidget {
    Q_OBJECT
public:
    static constexpr double checkSeconds = 1.5;

    explicit CopyCommand(const QString& command, QWidget* parent = nullptr);
    QString command() const { return command_; }
    bool copied() const { return copied_; }
    SWButton* button() const { return button_; }
    // The field: the whole command, selectable.
    QLineEdit* field() const { return field_; }
    // What the field shows at its current width (cut at the tail when too long).
    QString shownText() const;
    void copy();

private:
    void refreshButton();

    QString command_;
    bool copied_ = false;
    QLineEdit* field_;
    SWButton* button_;
};
