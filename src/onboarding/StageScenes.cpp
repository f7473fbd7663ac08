// The second half of the stage: the comment card being typed and saved, the review panel with
// its threads and the toast that reports the send. Fixed sample content; pictures only.
#include "controls/Paint.h"
#include "onboarding/StageDrawing.h"
#include "platform/KeyNames.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

namespace stage::drawing {

namespace {

constexpr double kCardWidth = 214;
constexpr double kPad = 9;
constexpr double kFieldHeight = 42;

// 35 characters. The timeline counts the typed characters up to its own commentLength, so a change
// to this text needs the same change there for the typing to end with the last letter.
const QString& comment() {
    static const QString s = QStringLiteral("Cards should all be the same height");
    return s;
}

QFont saveFont() {
    return Theme::font(10, QFont::DemiBold);
}
// Shared by cardSize() and paintCard(), so the card's height follows the font of its button.
double saveHeight() {
    return kit::lineHeight(saveFont()) + 6;
}

// The look that the comment card and the review panel have in common; they differ in size and
// content.
Surface floating(double radius) {
    return {radius, Theme::panel(), Theme::withOpacity(Theme::shadow(), 0.20), 12, 10, 0.5, kit::black(0.14)};
}

void disc(QPainter& p, const QRectF& r, const QColor& fill, const QString& number, const QFont& font) {
    QPainterPath circle;
    circle.addEllipse(r);
    kit::fill(p, circle, fill);
    text(p, r, font, Qt::white, number, Qt::AlignCenter);
}

// A pressable button face: the accent, darker and a little smaller while pressed.
void accentButton(QPainter& p, const QRectF& r, double radius, bool pressed) {
    // The scale stays on the painter after this returns, so a label drawn next shrinks with the
    // face. Callers therefore save before the call and restore after the label.
    if (pressed)
        scaleAbout(p, r.center(), 0.95);
    kit::fill(p, kit::roundedRect(r, radius), pressed ? Theme::accentPress() : Theme::accent());
}

// ---- panel pieces -----------------------------------------------------------------------

const QStringList& panelComments() {
    static const QStringList s{QStringLiteral("Less space above the title"),
                               QStringLiteral("Cards the same height"),
                               QStringLiteral("Accent on the button")};
    return s;
}

const QStringList& panelTabs() {
    static const QStringList s{QStringLiteral("Kestrel Code"), QStringLiteral("Codex"),
                               QStringLiteral("Claude Code")};
    return s;
}

// The review panel's Send shortcut, as the key table names it.
QString sendHint() {
    return keynames::inApp(QStringLiteral("↩"));
}

// Like the other panel pieces, draws from y downwards and returns the height it used, without the
// gap that paintPanel adds. The row is at least 14 high so that the badge fits.
double panelHeader(QPainter& p, double x, double y) {
    const QFont title = Theme::font(10.5, QFont::Bold), countFont = Theme::font(9, QFont::DemiBold);
    const double h = std::max<double>(14, kit::lineHeight(title));
    const double cy = y + h / 2;
    QPainterPath dot;
    dot.addEllipse(QRectF(x, cy - 3, 6, 6));
    kit::fill(p, dot, Theme::accent());
    x += 6 + 5;
    const double tw = kit::textWidth(title, QStringLiteral("Feedback"));
    text(p, QRectF(x, y, tw, h), title, Theme::text(), QStringLiteral("Feedback"));
    x += tw + 5;
    // The number is a literal, as is the one in panelSend's label. Both have to agree with the
    // length of panelComments().
    const QRectF badge(x, cy - 7, kit::textWidth(countFont, QStringLiteral("3")) + 10, 14);
    kit::fill(p, kit::capsule(badge), Theme::accentSoft());
    text(p, badge, countFont, Theme::accent(), QStringLiteral("3"), Qt::AlignCenter);
    return h + 1;
}

double panelItem(QPainter& p, int i, double x, double y, double width) {
    const double h = 14;
    // The disc is 12 high in a row of 14, so it starts 1 lower to be centred.
    disc(p, QRectF(x, y + 1, 12, 12), Theme::accent(), QString::number(i + 1), Theme::font(7.5, QFont::Bold));
    const QRectF thumb(x + 12 + 5, y, 22, 14);
    kit::fill(p, kit::roundedRect(thumb, 3), Theme::rgb(241, 234, 228));
    kit::strokeInside(p, thumb, 3, 1, Theme::accent());
    const double tx = thumb.right() + 5;
    const QFont f = Theme::font(9);
    // What is left after disc, thumbnail and gaps, which take 44 points: in the panel's inner
    // width of 178 that is 134. Longer comments end in an ellipsis.
    const double room = x + width - tx;
    const QString line = QFontMetricsF(f).elidedText(panelComments().at(i), Qt::ElideRight, room);
    text(p, QRectF(tx, y, room, h), f, Theme::text(), line);
    return h;
}

double panelTabRow(QPainter& p, double x, double y, double width) {
    // Two extra points above the track set the tabs apart from the comments; the returned height
    // includes them.
    y += 2;
    const QFont on = Theme::font(8, QFont::DemiBold), off = Theme::font(8);
    // Measured with the bolder font for both states, so selected and unselected tabs have the same
    // height.
    const double tabH = kit::lineHeight(on) + 5;
    const QRectF track(x, y, width, tabH + 3);
    kit::fill(p, kit::roundedRect(track, 5), Theme::field());
    // The track keeps 1.5 points free on each side, so three tabs in 178 points get (178 − 3) / 3,
    // about 58.3 each.
    const double tabW = (width - 3) / panelTabs().size();
    for (int i = 0; i < panelTabs().size(); ++i) {
        const QRectF tab(x + 1.5 + tabW * i, y + 1.5, tabW, tabH);
        const bool selected = panelTabs().at(i) == panelTabs().first();
        if (selected)
            kit::fill(p, kit::roundedRect(tab, 4), Qt::white);
        text(p, tab, selected ? on : off, selected ? Theme::text() : Theme::text2(), panelTabs().at(i),
             Qt::AlignCenter);
    }
    return 2 + tabH + 3;
}

double thread(QPainter& p, const QString& title, const QString& age, bool on, double x, double y,
              double width) {
    const QFont tf = Theme::font(9, on ? QFont::DemiBold : QFont::Normal), af = Theme::font(8);
    const double h = kit::lineHeight(tf) + 8;
    const QRectF row(x, y, width, h);
    if (on)
        kit::fill(p, kit::roundedRect(row, 4), Theme::accent());
    // The 4 points taken off above and below are the 8 added to the height, which leaves exactly
    // one line of text.
    const QRectF inner = row.adjusted(6, 4, -6, -4);
    text(p, inner, tf, on ? QColor(Qt::white) : Theme::text(), title);
    // Title and age share one rectangle, aligned to opposite ends. The title is not elided, so it
    // has to be short enough to stay clear of the age.
    text(p, inner, af, on ? kit::white(0.8) : Theme::text3(), age, Qt::AlignRight | Qt::AlignVCenter);
    return h;
}

// Takes the lower right corner and grows left and up from it, so a longer shortcut name does not
// push the button out of the panel's padding.
void panelSend(QPainter& p, bool pressed, double right, double bottom) {
    const QFont title = Theme::font(10, QFont::Bold), hintFont = Theme::font(8, QFont::DemiBold);
    const QString label = QStringLiteral("Send 3");
    const double hintW = kit::textWidth(hintFont, sendHint()) + 6;
    const double h = std::max<double>(14, kit::lineHeight(title)) + 8;
    const double w = 9 + kit::textWidth(title, label) + 5 + hintW + 9;
    const QRectF button(right - w, bottom - h, w, h);
    p.save();
    accentButton(p, button, 7, pressed);
    const double x = button.left() + 9;
    // The rectangle is wider than the label needs; with left alignment only its start matters.
    text(p, QRectF(x, button.top(), w, h), title, Qt::white, label);
    const QRectF hint(button.right() - 9 - hintW, button.center().y() - 7, hintW, 14);
    kit::fill(p, kit::roundedRect(hint, 4), kit::white(0.22));
    text(p, hint, hintFont, Qt::white, sendHint(), Qt::AlignCenter);
    p.restore();
}

QFont toastFont() {
    return Theme::font(10.5, QFont::Medium);
}
const QString& toastText() {
    static const QString s = QStringLiteral("Sent to “Pricing page polish”");
    return s;
}

} // namespace

// The sum of the steps in paintCard(): padding, header 14, gap 6, field, gap 7, footer, padding.
// That is 87 plus saveHeight(), so a button 18 high gives a card of 105.
QSizeF cardSize() {
    return QSizeF(kCardWidth, kPad + 14 + 6 + kFieldHeight + 7 + saveHeight() + kPad);
}

// 8 before the check mark, 14 for it, 6 to the text and 12 after the text, the same steps as in
// paintToast().
double toastWidth() {
    return 8 + 14 + 6 + kit::textWidth(toastFont(), toastText()) + 12;
}

void paintCard(QPainter& p, const Frame& f, const QRectF& r) {
    surface(p, r, floating(11));
    const double x = r.left() + kPad, inner = r.width() - 2 * kPad;
    double y = r.top() + kPad;

    // Header: the comment's number, the element and where it sits.
    disc(p, QRectF(x, y, 14, 14), Theme::accent(), QStringLiteral("2"), Theme::font(8.5, QFont::Bold));
    const QFont ef = Theme::font(9.5, QFont::DemiBold), wf = Theme::font(9.5, QFont::Medium);
    // The same element name as on the tag in highlight(), so that the card visibly belongs to the
    // highlighted element.
    const QString element = QStringLiteral("group “Pro”"), where = QStringLiteral("› main");
    const double ew = kit::textWidth(ef, element);
    text(p, QRectF(x + 14 + 5, y, ew, 14), ef, Theme::accent(), element);
    text(p, QRectF(x + 14 + 5 + ew + 5, y, kit::textWidth(wf, where), 14), wf, Theme::text3(), where);
    y += 14 + 6;

    // The text field with the comment as far as it is typed, and the caret after it.
    const QRectF field(x, y, inner, kFieldHeight);
    kit::strokeInside(p, field, 7, 1, Theme::rgb(244, 183, 163));
    const QFont cf = Theme::font(11);
    // Clamped so that a count outside the text is harmless: 0 gives an empty field, 5 gives
    // “Cards”, and anything above the length gives the whole comment.
    const QString typed = comment().left(std::clamp(f.typed, 0, int(comment().size())));
    const double textLeft = field.left() + 8, textTop = field.top() + 6;
    // Besides the 8 points of padding on each side, keeps 1 for the gap before the caret and 1.5
    // for the caret itself. In a field 196 wide that leaves 177.5.
    const double room = field.width() - 16 - 1 - 1.5;
    const QRectF block =
        typed.isEmpty()
            ? QRectF(textLeft, textTop, 0, 0)
            : QFontMetricsF(cf).boundingRect(QRectF(textLeft, textTop, room, 1000), Qt::TextWordWrap, typed);
    p.setFont(cf);
    p.setPen(Theme::text());
    // Uses the same font, width and wrapping as the measurement above, so the lines break where
    // they were measured.
    p.drawText(QRectF(textLeft, textTop, room, field.height() - 12),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, typed);
    if (f.caret)
        p.fillRect(QRectF(textLeft + block.width() + 1, textTop + 1, 1.5, 12), Theme::accent());
    y += kFieldHeight + 7;

    // Footer: the hint and the Save button.
    const double h = saveHeight();
    text(p, QRectF(x, y, inner, h), Theme::font(9), Theme::text3(), QStringLiteral("↩ save"));
    const double bw = kit::textWidth(saveFont(), QStringLiteral("Save")) + 20;
    const QRectF button(x + inner - bw, y, bw, h);
    // Undoes the shrinking that accentButton() applies while the button is pressed.
    p.save();
    accentButton(p, button, 6, f.savePressed);
    text(p, button, saveFont(), Qt::white, QStringLiteral("Save"), Qt::AlignCenter);
    p.restore();
}

void paintPanel(QPainter& p, const Frame& f, const QRectF& r) {
    surface(p, r, floating(11));
    const double x = r.left() + kPad, inner = r.width() - 2 * kPad;
    double y = r.top() + kPad;
    // Each piece returns its height, and y moves on by that plus a gap of 5, so a taller font in
    // one piece moves down those below it.
    y += panelHeader(p, x, y) + 5;
    for (int i = 0; i < panelComments().size(); ++i)
        y += panelItem(p, i, x, y, inner) + 5;
    y += panelTabRow(p, x, y, inner) + 5;
    y += thread(p, QStringLiteral("Pricing page polish"), QStringLiteral("now"), f.threadOn, x, y, inner) + 5;
    // Its height is not needed, because the Send button is placed from the panel's bottom and not
    // from y.
    thread(p, QStringLiteral("Onboarding copy pass"), QStringLiteral("2h"), false, x, y, inner);
    panelSend(p, f.sendPressed, r.right() - kPad, r.bottom() - kPad);
}

void paintToast(QPainter& p, const QRectF& r) {
    // A negative radius makes a capsule, and the edge of 0 means no border, so the empty colour is
    // never used.
    surface(p, r, {-1, Theme::text(), kit::black(0.25), 8, 6, 0, {}});
    const QRectF check(r.left() + 8, r.center().y() - 7, 14, 14);
    QPainterPath circle;
    circle.addEllipse(check);
    kit::fill(p, circle, Theme::green());
    // Painted after the green circle and in the same box, so the white mark sits centred on it.
    Symbols::paint(p, QStringLiteral("checkmark"), check, 7.5, Qt::white, QFont::Black);
    text(p, QRectF(check.right() + 6, r.top(), r.width(), r.height()), toastFont(), Qt::white, toastText());
}

} // namespace stage::drawing
