/*
 * Lays out sample controls in one column of labelled rows and renders the column to an image. The
 * constructor installs the vertical layout first, because item() fetches it to append each row.
 * Once the rows are in, the width is fixed and fitHeight() works out the height. render() fits the
 * height again before painting, so it also works on a sheet that was never shown.
 */
#include "controls/ControlsSheet.h"
#include "platform/KeyCodes.h"
#include "platform/KeyNames.h"

#include "controls/Buttons.h"
#include "controls/Chips.h"
#include "controls/CountBadge.h"
#include "controls/KeyChooser.h"
#include "controls/Paint.h"
#include "controls/Popup.h"
#include "controls/Rows.h"
#include "controls/Segmented.h"
#include "controls/ShortcutRecorder.h"
#include "controls/Slider.h"
#include "controls/Tiles.h"
#include "style/Theme.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Text in a fixed font and colour; in a frame of fixed width it wraps.
class SheetText : public QWidget {
public:
    SheetText(const QString& text, QFont font, QColor color, qreal width, QWidget* parent)
        : QWidget(parent), text_(text), font_(std::move(font)), color_(std::move(color)) {
        // A width of 0 or less means the text's natural width: the title passes 0, the row labels
        // pass 120. The members are read here because the font parameter has already been moved
        // from.
        const qreal w = width > 0 ? width : kit::textWidth(font_, text_);
        setFixedSize(int(w), int(kit::wrappedHeight(font_, text_, w, 0)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Font, text and last argument must match the wrappedHeight() call in the constructor, or
        // the text would not fit the height reserved for it.
        kit::drawWrapped(p, QRectF(rect()), font_, color_, text_, 0);
    }

private:
    QString text_;
    QFont font_;
    QColor color_;
};

// A fixed-width frame around one control (the full-width segmented control).
QWidget* framed(QWidget* control, int width, QWidget* parent) {
    auto* frame = new QWidget(parent);
    auto* box = new QHBoxLayout(frame);
    box->setContentsMargins(0, 0, 0, 0);
    // The frame owns the control from here on. The parent given to the frame is only its first
    // one, since item() moves the frame into its row.
    control->setParent(frame);
    // No alignment is passed, so the control is stretched over the frame's whole width.
    box->addWidget(control);
    frame->setFixedWidth(width);
    return frame;
}

} // namespace

ControlsSheet::ControlsSheet(QWidget* parent) : QWidget(parent) {
    // The light look whatever the desktop's theme, on the card colour.
    Theme::applyAppearance(this);
    // Makes Qt paint the Window colour set below behind the rows. render() relies on it, as its
    // image starts out transparent.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::card());
    setPalette(pal);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);
    stack->addWidget(
        new SheetText(QStringLiteral("Controls"), Theme::font(15, QFont::Bold), Theme::text(), 0, this), 0,
        Qt::AlignLeft);

    using Int = SWSegmented<int>;
    item(QStringLiteral("Segmented"),
         {new Int({{0, "Double-tap"}, {1, "Shortcut"}, {2, "Both"}}, Binding<int>::constant(2)),
          new Int({{0, "General"}, {1, "Send to"}, {2, "Keys"}, {3, "Access", true}},
                  Binding<int>::constant(0))});

    item(QStringLiteral("Segmented, full width"),
         {framed(new Int({{0, "Double-tap"}, {1, "Shortcut"}, {2, "Both"}}, Binding<int>::constant(1), true,
                         true),
                 320, this)});

    // Built from allCases(), so an app added to the enumeration appears here without an edit.
    QList<SWPopup<AppID>::Option> apps;
    for (AppID app : allCases<AppID>())
        apps.push_back({app, std::nullopt, displayName(app), std::nullopt, false, app});
    item(QStringLiteral("Pop-up"),
         {new SWPopup<TapKey>(popupOptions<TapKey>(), Binding<TapKey>::constant(TapKey::command)),
          new SWPopup<HoldKey>(popupOptions<HoldKey>(), Binding<HoldKey>::constant(HoldKey::option)),
          new SWPopup<AppID>(apps, Binding<AppID>::constant(AppID::kestrel))});

    item(QStringLiteral("Key chooser"), {new KeyChooser(Binding<TapKey>::constant(TapKey::command))});

    using State = ShortcutField::State;
    // The last field shows the text that ShortcutRecorder::refusal() returns for the shortcut
    // built here, or an empty text if it returns none.
    item(QStringLiteral("Shortcut recorder"),
         {new ShortcutField(State::set(Prefs::defaultStartShortcut.caps()), [] {}),
          new ShortcutField(State::recording()), new ShortcutField(State::empty()),
          new ShortcutField(
              State::taken(ShortcutRecorder::refusal(Shortcut{1, Shortcut::control, QStringLiteral("S")}, {})
                               .value_or(QString())))});

    // The third app is listed but missing from the installed set, so the row shows a dimmed chip
    // beside two that are on.
    item(QStringLiteral("Destinations"),
         {new DestinationChips({AppID::kestrel, AppID::codex, AppID::claude}, {AppID::kestrel, AppID::codex},
                               Binding<QSet<AppID>>::constant({AppID::kestrel, AppID::codex})),
          new SWSegmented<AppID>({{AppID::kestrel, "Kestrel Code"}, {AppID::codex, "Codex"}},
                                 Binding<AppID>::constant(AppID::kestrel))});

    // Kept in a variable because it has to be disabled before it goes into the list.
    auto* disabled = new SWSwitch(Binding<bool>::constant(true));
    disabled->setEnabled(false);
    item(QStringLiteral("Switch"),
         {new SWSwitch(Binding<bool>::constant(true)), new SWSwitch(Binding<bool>::constant(false)), disabled,
          new SWSwitch(Binding<bool>::constant(true), SWSwitchStyle{true})});

    using Kind = SWButtonStyle::Kind;
    item(QStringLiteral("Buttons"),
         {new SWButton("Open", {Kind::bordered, false}), new SWButton("Copy", {Kind::soft, false}),
          new SWButton("Open Settings", {Kind::primary, false}),
          new SWButton("Not now", {Kind::plain, false}), new SWButton("Continue", {Kind::primary, true})});

    item(QStringLiteral("Slider"),
         {new SWSlider(Binding<double>::constant(0.3), 0.2, 0.6, 150, "Fast", "Slow")});

    // Filled in steps, since the number of app tiles follows allCases().
    QList<QWidget*> status{new StatusLabel("Allowed", true), new StatusLabel("1 needed", false)};
    status << new CountBadge(3, nullptr);
    status << new Caps({keynames::modifier(keycodes::control), QStringLiteral("↩")}, Cap::Look::raised, 20);
    for (AppID app : allCases<AppID>())
        status << new AppTile(app, 28);
    item(QStringLiteral("Status"), status);

    // The sheet is 860 wide; its entries keep their own sizes, leading-aligned.
    setFixedWidth(sheetWidth);
    // Comes last, since the height depends on every row added above.
    fitHeight();
}

void ControlsSheet::fitHeight() {
    // Forces the pending layout work now; otherwise it would wait for the event loop and the sizes
    // read below could be stale.
    layout()->activate();
    // If any entry's height depends on its width, the height is asked for at 860; otherwise the
    // size hint already has it.
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(sheetWidth)
                                                : layout()->totalSizeHint().height();
    resize(sheetWidth, h);
}

// Adds one row and takes ownership of the controls. With the sheet's margin of 24, the label's 120
// and the gap of 16, each strip starts 160 from the left edge.
void ControlsSheet::item(const QString& label, const QList<QWidget*>& controls) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(16);
    h->addWidget(new SheetText(label, Theme::font(12, QFont::DemiBold), Theme::text2(), 120, row), 0,
                 Qt::AlignVCenter);
    auto* strip = new QHBoxLayout();
    strip->setSpacing(10);
    for (QWidget* c : controls) {
        // Most controls arrive without a parent; the row now owns them and deletes them with
        // itself.
        c->setParent(row);
        strip->addWidget(c, 0, Qt::AlignVCenter);
    }
    h->addLayout(strip);
    // Takes the leftover width, so the controls stay together on the left at their own sizes.
    h->addStretch(1);
    // The cast is valid because the constructor installs a QVBoxLayout before its first call to
    // item().
    static_cast<QVBoxLayout*>(layout())->addWidget(row);
}

QImage ControlsSheet::render(qreal scale) {
    // A widget that was never shown has not been given its style yet, and that can change size
    // hints, so this precedes the fit.
    ensurePolished();
    fitHeight();
    // The image is sized in device pixels: at scale 2 the 860 points become 1720 pixels.
    QImage image(size() * scale, QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter is opened, so that painting is done in points and scaled up.
    image.setDevicePixelRatio(scale);
    // A new QImage has undefined pixels until it is filled.
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Qualified because this class's own render() hides the base class's overloads.
    QWidget::render(&p);
    return image;
}
