/*
 * Keeps a sibling widget aligned with its owner by watching the owner's events, and hands the
 * painting to a callback. Moves, resizes, showing, hiding and a new parent all lead to follow,
 * which sets everything afresh.
 */
#include "controls/Overhang.h"

#include <QEvent>
#include <QPainter>

Overhang::Overhang(QWidget* owner, int overhang, bool below, Paint paint)
    : QWidget(owner->parentWidget()), owner_(owner), overhang_(overhang), below_(below),
      paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    owner->installEventFilter(this);
    follow();
}

void Overhang::follow() {
    QWidget* owner = owner_;
    if (!owner)
        return;
    QWidget* parent = owner->parentWidget();
    if (!parent) {
        hide();
        return;
    }
    if (parentWidget() != parent)
        setParent(parent);
    // With an overhang of 5, an owner at (20, 20) sized 30 × 10 gives (15, 15) and 40 × 20.
    setGeometry(owner->geometry().adjusted(-overhang_, -overhang_, overhang_, overhang_));
    if (below_)
        stackUnder(owner);
    else
        raise();
    // Must come after setParent, which hides the widget. isHidden tells of the owner itself,
    // whereas isVisible is also false when only an ancestor is hidden.
    setVisible(!owner->isHidden());
}

bool Overhang::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Overhang::paintEvent(QPaintEvent*) {
    if (!owner_ || !paint_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_(p, QRectF(overhang_, overhang_, owner_->width(), owner_->height()));
}
