/*
 * Draws one line that tells where something goes: "TO", a name or placeholder, an optional project
 * chip, and an optional dot with a word towards the right edge. layout() works out every rectangle
 * and text from the target and a width alone. paintEvent() calls it with the real width and
 * sizeHint() with a huge one, so both follow the same rules. The fonts painted with must stay the
 * ones layout() measures with, or texts are cut or spaced wrongly.
 */
#include "review/DestinationLine.h"
#include "core/Text.h"
#include "delivery/Destinations.h"

#include "controls/Paint.h"
#include "core/Text.h"
#include "style/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Shared by measuring and painting, so the extra letter spacing is counted in the width of "TO".
QFont toFont() {
    QFont f = Theme::font(9.5, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return f;
}

} // namespace

// ---- DestinationLine ----

DestinationLine::DestinationLine(const Target& target, QWidget* parent) : QWidget(parent), target_(target) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(lineHeight);
}

void DestinationLine::setTarget(const Target& target) {
    if (target == target_)
        return;
    target_ = target;
    // The preferred width depends on the target's texts, so the parent layout has to ask for it
    // again.
    updateGeometry();
    update();
}

DestinationLine::Layout DestinationLine::layout(const Target& target, qreal width) {
    Layout out;
    const QFont nameFont = Theme::font(12, target.name ? QFont::DemiBold : QFont::Normal);
    const QFont small = Theme::font(10.5);
    const qreal h = lineHeight;
    // The height is capped at the line's, so a tall font never gives a negative top.
    auto centred = [h](qreal x, qreal w, qreal height) {
        height = std::min(height, h);
        return QRectF(x, (h - height) / 2, w, height);
    };

    const QFont tf = toFont();
    const qreal toW = kit::textWidth(tf, QStringLiteral("TO"));
    out.to = centred(0, toW, QFontMetricsF(tf).height());

    out.nameText = target.name ? listTitle(*target.name, 80) : target.placeholder.value_or(QString());
    // Judged on the full name, before listTitle() is applied to it.
    const bool longName = target.name && characterCount(*target.name) > shortName;
    const bool chip = target.project && !target.project->isEmpty();
    if (chip)
        out.chipText = listTitle(*target.project, 22);
    const qreal nameNatural = kit::textWidth(nameFont, out.nameText);
    // The 12 is the chip's inner room, 6 at each end, which paintEvent() takes off again before
    // drawing the text.
    const qreal chipNatural = chip ? kit::textWidth(small, out.chipText) + 12 : 0;

    // The dot is 6 wide, with 5 between it and the word; a word without a dot is ignored.
    qreal dotGroup = 0;
    if (target.dot) {
        dotGroup = 6;
        if (target.word)
            dotGroup += 5 + kit::textWidth(small, *target.word);
    }

    // The name and the chip share what the fixed parts and the spacer's minimum leave.
    qreal room = width - toW - spacing - spacing - 4;
    if (chip)
        room -= spacing;
    if (target.dot)
        room -= spacing + dotGroup;
    // A very narrow line leaves less than nothing, and std::clamp() below needs an upper bound
    // that is not negative.
    room = std::max<qreal>(0, room);
    qreal nameW = 0, chipW = 0;
    // Decides which of the two gives way. With room for 100, a name of 150 and a chip of 40, a
    // long name gets 60 and the chip its full 40; otherwise the name takes all 100 and the chip
    // nothing.
    if (chip && longName) {
        chipW = std::min(chipNatural, room);
        nameW = std::clamp(room - chipW, 0.0, nameNatural);
    } else {
        nameW = std::min(nameNatural, room);
        chipW = chip ? std::clamp(room - nameW, 0.0, chipNatural) : 0;
    }

    qreal x = toW + spacing;
    out.name = centred(x, nameW, QFontMetricsF(nameFont).height());
    x += nameW;
    if (chip) {
        x += spacing;
        out.chip = centred(x, chipW, QFontMetricsF(small).height() + 3);
    }
    if (target.dot) {
        // The dot keeps to the right edge until the name or chip comes too near. Then it holds its
        // distance and runs past the edge rather than over them.
        qreal dx = std::max(width - dotGroup, x + spacing + 4 + spacing);
        out.dot = centred(dx, 6, 6);
        if (target.word)
            out.word = centred(dx + 6 + 5, dotGroup - 11, QFontMetricsF(small).height());
    }
    return out;
}

QSize DestinationLine::sizeHint() const {
    // At this width nothing is squeezed. The dot lands at the far right, though, so only the width
    // of its group is used below, not its position.
    const Layout natural = layout(target_, 100000);
    qreal w = natural.name.right();
    if (!natural.chip.isEmpty())
        w = natural.chip.right();
    w += spacing + 4;
    if (target_.dot)
        w += spacing + (target_.word ? natural.word.right() - natural.dot.left() : 6);
    return QSize(qCeil(w), lineHeight);
}

QSize DestinationLine::minimumSizeHint() const {
    return QSize(0, lineHeight);
}

void DestinationLine::paintEvent(QPaintEvent*) {
    const Layout l = layout(target_, width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of tolerance keeps rounding from eliding a text that fits: 40.3 in a width of
    // 40 is drawn whole.
    auto text = [&p](const QRectF& r, const QFont& font, const QColor& colour, const QString& s) {
        if (r.width() <= 0 || s.isEmpty())
            return;
        const QFontMetricsF fm(font);
        const QString shown =
            fm.horizontalAdvance(s) <= r.width() + 0.5 ? s : fm.elidedText(s, Qt::ElideRight, r.width());
        p.setFont(font);
        p.setPen(colour);
        p.drawText(r.adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };
    text(l.to, toFont(), Theme::text3(), QStringLiteral("TO"));
    if (target_.name)
        text(l.name, Theme::font(12, QFont::DemiBold), Theme::text(), l.nameText);
    else
        text(l.name, Theme::font(12), Theme::text3(), l.nameText);
    // A chip squeezed to no width is empty and leaves no bare capsule.
    if (!l.chip.isEmpty()) {
        kit::fill(p, kit::capsule(l.chip), Theme::field());
        text(l.chip.adjusted(6, 0, -6, 0), Theme::font(10.5), Theme::text2(), l.chipText);
    }
    if (target_.dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(*target_.dot);
        p.drawEllipse(l.dot);
        if (target_.word)
            text(l.word, Theme::font(10.5), Theme::text2(), *target_.word);
    }
}
