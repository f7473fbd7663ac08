/*
 * Captures a global shortcut from the keyboard and shows the progress in a small field. start puts
 * an event filter on the application; key presses go from eventFilter to handleKey, which cancels,
 * refuses or writes the shortcut to the binding. The recorder then works out a State from its
 * message, its recording flag and the binding, in that order, and hands it to the field, which
 * only displays it. A start needs its stop, since the filter and the recording flag in Prefs act
 * beyond this widget; hiding and destruction see to it too.
 */
#include "controls/ShortcutRecorder.h"

#include "platform/KeyNames.h"

#include "controls/KitButton.h"
#include "controls/Paint.h"
#include "controls/Tiles.h"
#include "platform/KeyCodes.h"
#include "platform/Platform.h"
#include "platform/Scheduler.h"
#include "style/Symbols.h"
#include "style/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr qreal kPad = 5;
constexpr qreal kActiveLead = 4;
constexpr qreal kGap = 6;
constexpr qreal kRadius = 8;
constexpr qreal kGlowRadius = 10;
constexpr qreal kDot = 7;
constexpr qreal kCapHeight = 20;
constexpr qreal kMinSpacer = 4;
constexpr qreal kClear = 14;
constexpr double kPulse = 0.7;

QFont messageFont() {
    return Theme::font(12, QFont::Medium);
}
QFont promptFont() {
    return Theme::font(12, QFont::Normal);
}

const QString kRecordingText = QStringLiteral("Type shortcut…");
const QString kEmptyText = QStringLiteral("Record shortcut");

// The field's clear button: a white cross on a grey disc.
class ClearButton : public KitButton {
public:
    explicit ClearButton(QWidget* parent) : KitButton(QString(), Qt::StrongFocus, parent) {
        setSymbol(QStringLiteral("xmark"));
        setToolTip(QStringLiteral("Clear"));
        setFixedSize(int(kClear), int(kClear));
        setCursor(Qt::ArrowCursor);
    }

protected:
    ButtonLook lookFor(State) const override {
        ButtonLook l;
        l.label = Qt::white;
        l.fill = Theme::withOpacity(Theme::text3(), 0.8);
        l.shape = ButtonLook::Shape::Capsule;
        l.symbolSize = 6.5;
        l.symbolWeight = QFont::ExtraBold;
        const qreal inset = (kClear - Symbols::boxSide(l.symbolSize)) / 2;
        l.padding = QMarginsF(inset, inset, inset, inset);
        return l;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------

ShortcutField::ShortcutField(State state, std::function<void()> onClear, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), onClear_(std::move(onClear)), pulse_(this), fade_(this) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* clear = new ClearButton(this);
    connect(clear, &QAbstractButton::clicked, this, [this] {
        if (onClear_)
            onClear_();
    });
    clear_ = clear;
    syncChildren();
}

// An equal state returns early, so a repeated refresh neither restarts the fade nor asks for a new
// layout. A real change can alter the content's width and whether the clear button shows, hence
// the steps after it.
void ShortcutField::setState(State state, bool animated) {
    if (state == state_)
        return;
    state_ = std::move(state);
    if (animated)
        fade_.start(fade, Tween::Curve::easeOut);
    syncChildren();
    updateGeometry();
    update();
}

bool ShortcutField::active() const {
    return state_.kind == State::Kind::recording || state_.kind == State::Kind::taken;
}

qreal ShortcutField::leadingPadding() const {
    return kPad + (active() ? kActiveLead : 0);
}

// Adds up the same pieces that paintEvent draws, so a change to one needs a change to the other,
// or text is cut short. The `set` case reserves 6 + 14 for the clear button only when there is a
// clear action.
qreal ShortcutField::contentWidth() const {
    switch (state_.kind) {
    case State::Kind::set:
        return Caps::capsSize(state_.keys, kCapHeight).width() + kGap + kMinSpacer +
               (onClear_ ? kGap + kClear : 0);
    case State::Kind::taken:
        return kDot + kGap + kit::textWidth(messageFont(), state_.message) + kGap;
    case State::Kind::recording:
        return kDot + kGap + kit::textWidth(messageFont(), kRecordingText) + kGap;
    case State::Kind::empty:
        return 1 + kit::textWidth(promptFont(), kEmptyText) + kGap;
    }
    return 0;
}

QSizeF ShortcutField::fieldSize() const {
    // With a recording text 80 wide, 9 of leading padding, 7 + 6 + 80 + 6 of content and 5 at the
    // end make 113, so minWidth wins with 132; a text of 120 gives 153.
    return QSizeF(std::max(minWidth, leadingPadding() + contentWidth() + kPad), fieldHeight);
}

QRectF ShortcutField::fieldRect() const {
    const QSizeF s = fieldSize();
    return QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

QSize ShortcutField::sizeHint() const {
    const QSizeF s = fieldSize();
    return QSize(int(std::ceil(s.width() + 2 * glow)), int(std::ceil(s.height() + 2 * glow)));
}

QWidget* ShortcutField::clearButton() const {
    // isHidden reads the flag set by syncChildren; isVisible would also be false while the window
    // is not shown yet.
    return clear_->isHidden() ? nullptr : clear_;
}

void ShortcutField::syncChildren() {
    clear_->setHidden(!(state_.kind == State::Kind::set && onClear_));
    const QRectF f = fieldRect();
    // In a widget of 138 by 34 the field ends at 135, so the button goes to x 135 - 5 - 14 = 116
    // and y 17 - 7 = 10.
    clear_->move(int(std::round(f.right() - kPad - kClear)), int(std::round(f.center().y() - kClear / 2)));
    if (state_.kind == State::Kind::recording && isVisible()) {
        // A pulse under way is left alone, so a mere resize does not start it again.
        if (!pulse_.running())
            pulse_.startBreathing(kPulse, Tween::Curve::easeInOut);
    } else {
        pulse_.stop();
    }
}

void ShortcutField::resizeEvent(QResizeEvent*) {
    syncChildren();
}
void ShortcutField::showEvent(QShowEvent*) {
    syncChildren();
}
void ShortcutField::hideEvent(QHideEvent*) {
    pulse_.stop();
}

void ShortcutField::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Q_EMIT clicked();
}

void ShortcutField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF f = fieldRect();
    const bool on = active();
    if (on)
        kit::fill(p, kit::roundedRect(f.adjusted(-glow, -glow, glow, glow), kGlowRadius),
                  Theme::withOpacity(Theme::accent(), 0.14));
    kit::fill(p, kit::roundedRect(f, kRadius), on ? Theme::accentSoft() : Theme::field());
    if (on)
        kit::strokeInside(p, f, kRadius, 1.5, Theme::accent());
    else
        kit::strokeInside(p, f, kRadius, 0.5, Theme::border());

    // Set only after the glow, fill and outline, so a fade touches the content alone and the field
    // itself stays solid.
    p.setOpacity(fade_.progress());
    qreal x = f.left() + leadingPadding();
    const qreal cy = f.center().y();
    auto dot = [&](qreal left) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawEllipse(QRectF(left, cy - kDot / 2, kDot, kDot));
    };
    auto text = [&](const QFont& font, const QColor& color, const QString& s) {
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(x, f.top(), f.right() - kPad - x, f.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(s, Qt::ElideRight, int(f.right() - kPad - x)));
    };
    switch (state_.kind) {
    case State::Kind::set:
        Caps::paint(p, state_.keys, Cap::Look::raised, kCapHeight, QPointF(x, cy - kCapHeight / 2));
        break;
    case State::Kind::taken:
        dot(x);
        x += kDot + kGap;
        text(messageFont(), Theme::text(), state_.message);
        break;
    case State::Kind::recording: {
        // The halo breathes between 0.85 and 1.25 of its size behind the dot.
        const qreal scale = 0.85 + 0.4 * (pulse_.running() ? pulse_.progress() : 0.0);
        // Runs from 13 * 0.85 = 11.05 to 13 * 1.25 = 16.25 across, and is drawn before the dot so
        // that the dot stays on top.
        const qreal halo = (kDot + 6) * scale;
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::withOpacity(Theme::accent(), 0.2));
        p.drawEllipse(QRectF(x + kDot / 2 - halo / 2, cy - halo / 2, halo, halo));
        dot(x);
        x += kDot + kGap;
        text(messageFont(), Theme::accent(), kRecordingText);
        break;
    }
    case State::Kind::empty:
        x += 1;
        text(promptFont(), Theme::text2(), kEmptyText);
        break;
    }
}

// ---------------------------------------------------------------------------------------

const QList<std::pair<QString, QString>>& ShortcutRecorder::common() {
    // refusal compares these names with Shortcut::key, so a new entry must be spelt as
    // Shortcut::keyName spells the key.
    static const QList<std::pair<QString, QString>> table = {
        {"S", "Save"}, {"C", "Copy"},       {"V", "Paste"},    {"X", "Cut"},
        {"Z", "Undo"}, {"A", "Select All"}, {"Q", "Quit"},     {"W", "Close"},
        {"F", "Find"}, {"P", "Print"},      {"N", "New"},      {"T", "New Tab"},
        {"O", "Open"}, {"H", "Hide"},       {"M", "Minimize"}, {",", "Settings"},
    };
    return table;
}

// The first test that fails gives the message: a missing modifier, then a clash with another
// shortcut, then a common combination. The clash test compares modifiers exactly, which relies on
// handleKey having masked the candidate's. An entry's text follows "already" and has to read on
// from it. Control with S is refused as Save, while Control and Option with S passes the last
// test, which wants Control and nothing else from the mask.
std::optional<QString> ShortcutRecorder::refusal(const Shortcut& c, const QList<Other>& others) {
    const quint64 mods = c.modifiers & keycodes::shortcutMask;
    if (!(mods & (keycodes::control | keycodes::option | keycodes::command)))
        return QStringLiteral("Add ") + keynames::modifier(keycodes::control) + QStringLiteral(", ") +
               keynames::modifier(keycodes::option) + QStringLiteral(" or ") +
               keynames::modifier(keycodes::command);
    for (const Other& other : others) {
        if (other.first && other.first->keyCode == c.keyCode && other.first->modifiers == c.modifiers)
            return c.display() + QStringLiteral(" already ") + other.second;
    }
    // Programs here take their own shortcuts with Ctrl and a key, so Ctrl alone is what clashes.
    if (mods == keycodes::control) {
        for (const auto& [key, action] : common())
            if (key == c.key)
                return c.display() + QStringLiteral(" is ") + action + QStringLiteral(" in most apps");
    }
    return std::nullopt;
}

ShortcutRecorder::ShortcutRecorder(Binding<std::optional<Shortcut>> shortcut, Prefs& prefs,
                                   QList<Other> others, QWidget* parent)
    : QWidget(parent), shortcut_(std::move(shortcut)), prefs_(prefs), others_(std::move(others)) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // state() runs here while field_ is still unset; it reads only members initialised before this
    // point.
    field_ = new ShortcutField(
        state(),
        [this] {
            // Written first, because stop refreshes the field from the binding.
            shortcut_.write(std::nullopt);
            stop();
        },
        this);
    box->addWidget(field_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(field_, &ShortcutField::clicked, this, [this] {
        if (recording_)
            stop();
        else
            start();
    });
}

// The child widgets are still alive here, so stop can update the field. hideEvent can't do this
// job: once this destructor is over, the base class no longer reaches the override.
ShortcutRecorder::~ShortcutRecorder() {
    // Never leave the global shortcuts switched off behind a recorder that is gone.
    if (recording_ || monitoring_)
        stop();
}

// A refusal message hides the other two but changes neither: recording_ can stay true beneath it,
// and the field then returns to the recording look when the message goes.
ShortcutField::State ShortcutRecorder::state() const {
    if (taken_)
        return ShortcutField::State::taken(*taken_);
    if (recording_)
        return ShortcutField::State::recording();
    const std::optional<Shortcut> s = shortcut_();
    if (!s)
        return ShortcutField::State::empty();
    return ShortcutField::State::set(s->caps());
}

void ShortcutRecorder::refresh() {
    field_->setState(state());
}

void ShortcutRecorder::start() {
    taken_.reset();
    // Outdates the timer of a message shown before this start; there is nothing left for it to
    // clear.
    ++refusals_;
    recording_ = true;
    prefs_.setRecording(true);
    if (!monitoring_) {
        qApp->installEventFilter(this);
        monitoring_ = true;
    }
    refresh();
}

// Also runs when nothing is being recorded, as from hideEvent; the filter is then left alone.
void ShortcutRecorder::stop() {
    if (monitoring_) {
        qApp->removeEventFilter(this);
        monitoring_ = false;
    }
    recording_ = false;
    prefs_.setRecording(false);
    // A message on show is left to its own timer.
    refresh();
}

// Without this, a recorder out of sight would go on swallowing the application's key presses.
void ShortcutRecorder::hideEvent(QHideEvent*) {
    stop();
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!monitoring_)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Keep application shortcuts from firing on the keys being recorded.
        const auto* key = static_cast<QKeyEvent*>(event);
        auto press = keycodes::fromKeyEvent(*key);
        if (press && press->modifierKey)
            return false;
        // Accepting tells Qt the key is wanted as ordinary input, so the KeyPress handled below
        // follows; returning true keeps the focused widget from answering first.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress)
        return handleKey(*static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

// Returns true to swallow the press, false to let it through. Escape is tested without looking at
// the modifiers, so it cancels in any combination and can't itself be recorded.
bool ShortcutRecorder::handleKey(const QKeyEvent& event) {
    const auto press = keycodes::fromKeyEvent(event);
    // Modifier keys alone are no key press to record; they pass untouched.
    if (press && press->modifierKey)
        return false;
    if (!press)
        return true; // a key the program has no code for: swallowed, nothing recorded
    if (press->keyCode == keycodes::escape) {
        stop();
        return true;
    }
    Shortcut candidate;
    candidate.keyCode = press->keyCode;
    candidate.modifiers = press->modifiers & keycodes::shortcutMask;
    candidate.key = Shortcut::keyName(press->keyCode, press->characters);
    if (const auto message = refusal(candidate, others_)) {
        refuse(*message);
        return true;
    }
    shortcut_.write(candidate);
    stop();
    return true;
}

// Each message takes a number, and its timer clears it only while that number is the latest. Say
// number 5 is shown at 0 s and 6 at 1.0 s: the timer of 5 fires at 1.6 s, finds 6 and leaves, and
// the timer of 6 clears the message at 2.6 s. The QPointer covers a recorder deleted while its
// timer waits.
void ShortcutRecorder::refuse(const QString& message) {
    taken_ = message;
    const quint64 mine = ++refusals_;
    field_->setState(state(), true);
    QPointer<ShortcutRecorder> self(this);
    sys::scheduler().after(refusalSeconds, [self, mine] {
        if (!self || self->refusals_ != mine)
            return; // a newer message replaced this one and clears itself
        self->taken_.reset();
        self->field_->setState(self->state(), true);
    });
}
