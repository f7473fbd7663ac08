#include "controls/Chips.h"

#include "style/Theme.h"
#include "controls/Buttons.h"
#include "controls/Paint.h"
#include "controls/Tiles.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

namespace {
constexpr qreal kTile = 20;
constexpr qreal kTileGap = 7;
constexpr qreal kLead = 5;
constexpr qreal kTrail = 10;
constexpr qreal kRadius = 8;
QFont chipFont() { return Theme::font(12.5, QFont::Medium); }
qreal chipWidth(AppID app) { return kLead + kTile + kTileGap + kit::textWidth(chipFont(), displayName(app)) + kTrail; }
} // namespace

DestinationChips::DestinationChips(QList<AppID> apps, AppSet installed, Binding<AppSet> shown, QWidget* parent)
    : QWidget(parent), apps_(std::move(apps)), installed_(std::move(installed)), shown_(std::move(shown)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool DestinationChips::isOn(AppID app, const AppSet& installed, const AppSet& shown) {
    return installed.contains(app) && shown.contains(app);
}

DestinationChips::AppSet DestinationChips::afterClick(AppID app, const AppSet& installed, const AppSet& shown) {
    if (!installed.contains(app))
        return shown;
    AppSet next = shown;
    if (isOn(app, installed, shown)) {
        // Every member counts, installed or not: the set never becomes empty by a click.
        if (shown.size() < 2)
            return shown;
        next.remove(app);
    } else {
        next.insert(app);
    }
    return next;
}

QList<QRectF> DestinationChips::chipRects() const {
    QList<QRectF> rects;
    qreal x = 0;
    const qreal top = (height() - chipHeight) / 2;
    for (AppID app : apps_) {
        const qreal w = chipWidth(app);
        rects << QRectF(x, top, w, chipHeight);
        x += w + spacing;
    }
    return rects;
}

void DestinationChips::click(AppID app) {
    const AppSet shown = shown_();
    const AppSet next = afterClick(app, installed_, shown);
    if (next != shown)
        shown_.write(next);
    update();
}

QSize DestinationChips::sizeHint() const {
    qreal w = 0;
    for (AppID app : apps_)
        w += chipWidth(app);
    if (!apps_.isEmpty())
        w += spacing * (apps_.size() - 1);
    return QSize(int(std::ceil(w)), int(chipHeight));
}

void DestinationChips::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    const QList<QRectF> rects = chipRects();
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].contains(e->position()))
            click(apps_[i]);
}

void DestinationChips::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const AppSet shown = shown_();
    const QList<QRectF> rects = chipRects();
    for (int i = 0; i < rects.size(); ++i) {
        const AppID app = apps_[i];
        const QRectF r = rects[i];
        const bool on = isOn(app, installed_, shown);
        p.setOpacity(chipOpacity(app));
        kit::fill(p, kit::roundedRect(r, kRadius), on ? Theme::accentSoft() : QColor(Qt::white));
        if (on)
            kit::strokeInside(p, r, kRadius, 1.25, Theme::accent());
        else
            kit::strokeInside(p, r, kRadius, 0.5, kit::black(0.14));
        const QRectF tile(r.left() + kLead, r.top() + (chipHeight - kTile) / 2, kTile, kTile);
        AppTile::paint(p, app, tile);
        p.setFont(chipFont());
        p.setPen(Theme::text());
        p.drawText(QRectF(tile.right() + kTileGap, r.top(), r.right() - kTrail - tile.right() - kTileGap, chipHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, displayName(app));
    }
}

// ---------------------------------------------------------------------------------------

namespace {

// The command's box: selectable monospaced text on a quiet fill, cut at the tail.
class CommandField : public QLabel {
public:
    explicit CommandField(const QString& command, QWidget* parent) : QLabel(parent), command_(command) {
        setFont(Theme::monoFont(10.5, QFont::Normal));
        Theme::setTextColour(this, Theme::text());
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setTextFormat(Qt::PlainText);
        setContentsMargins(8, 6, 8, 6);
        setToolTip(command_);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setMinimumHeight(int(kit::lineHeight(font())) + 12);
        QLabel::setText(command_);
    }
    QSize sizeHint() const override {
        return QSize(int(kit::textWidth(font(), command_)) + 16, int(kit::lineHeight(font())) + 12);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        QLabel::setText(fontMetrics().elidedText(command_, Qt::ElideRight, contentsRect().width()));
    }
    void paintEvent(QPaintEvent* e) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            kit::fill(p, kit::roundedRect(QRectF(rect()), 6), Theme::field());
        }
        QLabel::paintEvent(e);
    }

private:
    QString command_;
};

} // namespace

CopyCommand::CopyCommand(const QString& command, QWidget* parent) : QWidget(parent), command_(command) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    field_ = new CommandField(command_, this);
    button_ = new SWButton(QString(), SWButtonStyle{SWButtonStyle::Kind::soft, false}, [this] { copy(); }, this);
    button_->setToolTip(QStringLiteral("Copy"));
    row->addWidget(field_, 1, Qt::AlignVCenter);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    refreshButton();
}

QString CopyCommand::shownText() const { return field_->text(); }

void CopyCommand::refreshButton() {
    if (copied_)
        button_->setSymbol(QStringLiteral("checkmark"), 11, Theme::green());
    else
        button_->setSymbol(QStringLiteral("doc.on.doc"), 11, Theme::text());
}

void CopyCommand::copy() {
    // Replacing the clipboard's contents is one step for the pasteboard service.
    Platform::current().pasteboard->setPlainText(command_);
    copied_ = true;
    refreshButton();
    QPointer<CopyCommand> self(this);
    sys::scheduler().after(checkSeconds, [self] {
        if (!self)
            return;
        self->copied_ = false;
        self->refreshButton();
    });
}
