/*
 * Builds the welcome page once, in the constructor, as a single centred column: icon, name,
 * tagline, agent cards and a closing note. The texts and the icon come from static functions that
 * need no instance, and the icon is drawn by a small private widget. The model is read only during
 * construction, so a later change to its migrated flag does not alter a page that already exists.
 */
#include "onboarding/WelcomeStep.h"
#include "controls/Tiles.h"
#include "core/Agents.h"
#include "core/Icon.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingParts.h"
#include "style/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace onboarding;

QString WelcomeStep::tagline() {
    return QStringLiteral(
        "Point at what's wrong in any app, say why, and send it to your coding agent as one "
        "prompt. Screenshots included.");
}

QString WelcomeStep::note(bool migrated) {
    if (migrated)
        return QStringLiteral(
            "Pinback is now Snagwise. Your settings came across and your feedback folder is now "
            "~/.snagwise. Your desktop asks for permissions again, and you can delete the old "
            "app.");
    return QStringLiteral("Works on web pages and desktop apps.");
}

const QImage& WelcomeStep::icon() {
    // The lambda runs on the first call only; later calls return the same image, so a failed
    // drawing is not tried again.
    static const QImage image = [] {
        if (std::optional<QImage> drawn = AppIcon::image(256); drawn && !drawn->isNull()) {
            QImage out = *drawn;
            // 256 pixels over 112 points is a ratio of about 2.29, which gives the image a logical
            // size of 112 × 112 while keeping the extra pixels for dense screens.
            out.setDevicePixelRatio(256.0 / iconSide);
            return out;
        }
        // Callers get a valid, fully transparent image rather than a null one, so they need no
        // check of their own.
        QImage empty(iconSide, iconSide, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }();
    return image;
}

namespace {

// The icon at 112 × 112 points.
class IconView : public QWidget {
public:
    explicit IconView(QWidget* parent) : QWidget(parent) {
        setFixedSize(WelcomeStep::iconSide, WelcomeStep::iconSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The 256-pixel image is usually scaled to the screen's own pixel size here; smoothing
        // keeps its edges from looking jagged.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), WelcomeStep::icon());
    }
};

} // namespace

WelcomeStep::WelcomeStep(OnboardingModel& model, QWidget* parent) : QWidget(parent) {
    setFixedHeight(536);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 0);
    column->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which keeps the content
    // vertically centred with or without the taller migration note.
    column->addStretch(1);

    column->addWidget(new IconView(this), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    QLabel* name = text(QStringLiteral("Snagwise."), 30, QFont::Bold, Theme::text(), this, 0, -0.6);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    QLabel* line = text(tagline(), 14, QFont::Normal, Theme::text2(), this, 3);
    line->setAlignment(Qt::AlignHCenter);
    fitWidth(line, 330);
    column->addWidget(line, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    column->addWidget(text(QStringLiteral("Talks to"), 11, QFont::DemiBold, Theme::text3(), this), 0,
                      Qt::AlignHCenter);
    column->addSpacing(8);

    auto* list = new QWidget(this);
    list->setFixedWidth(260);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // This order is also the order of agentRows().
    for (AppID app : {AppID::kestrel, AppID::codex, AppID::claude}) {
        auto* card = new Card(false, 9, list);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(10, 7, 10, 7);
        row->setSpacing(10);
        row->addWidget(new AppTile(app, 22, card));
        row->addWidget(text(displayName(app), 12.5, QFont::Medium, Theme::text(), card));
        row->addStretch(1);
        rows->addWidget(card);
        // The list only refers to the cards; their Qt parent owns and deletes them.
        agents_.append(card);
    }
    column->addWidget(list, 0, Qt::AlignHCenter);

    if (model.migrated) {
        column->addSpacing(18);
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("migrationNote"));
        box->setAttribute(Qt::WA_StyledBackground);
        // The object name in the selector limits the background to this box, so the label inside
        // does not pick it up.
        box->setStyleSheet(QStringLiteral("#migrationNote { background: %1; border-radius: 10px; }")
                               .arg(Theme::accentSoft().name()));
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(12, 9, 12, 9);
        note_ = text(note(true), 11.5, QFont::Normal, Theme::text2(), box, 2);
        // Both branches set note_, so noteLabel() is not null once the constructor has finished.
        note_->setAlignment(Qt::AlignHCenter);
        fitWidth(note_, 340);
        inner->addWidget(note_);
        column->addWidget(box, 0, Qt::AlignHCenter);
    } else {
        column->addSpacing(20);
        note_ = text(note(false), 11.5, QFont::Normal, Theme::text3(), this);
        note_->setAlignment(Qt::AlignHCenter);
        fitWidth(note_, 300);
        column->addWidget(note_, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}
