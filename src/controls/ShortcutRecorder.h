#pragma once
#include "controls/Binding.h"
#include "controls/Tween.h"
#include "core/Settings.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QKeyEvent;

// The recorder's face: a fixed-height pill in one of four states, with a clear button
// in the `set` state when a clear action is given.
class ShortcutField : public QWidget {
    Q_OBJECT
public:
    struct State {
        enum class Kind { set, taken, recording, empty };
        Kind kind = Kind::empty;
        QStringList keys; // set
        QString message;  // taken

        static State set(QStringList keys) { return {Kind::set, std::move(keys), {}}; }
        static State taken(QString message) { return {Kind::taken, {}, std::move(message)}; }
        static State recording() { return {Kind::recording, {}, {}}; }
        static State empty() { return {Kind::empty, {}, {}}; }
        bool operator==(const State&) const = default;
    };

    static constexpr qreal minWidth = 132;
    static constexpr qreal fieldHeight = 28;
    static constexpr qreal glow = 3; // the glow reaches this far beyond the field
    static constexpr double fade = 0.15;

    explicit ShortcutField(State state, std::function<void()> onClear = {}, QWidget* parent = nullptr);

    State state() const { return state_; }
    // A change made by the recorder fades the new content in.
    void setState(State state, bool animated = false);
    bool active() const;
    // The field's own size (without the glow's room around it).
    QSizeF fieldSize() const;
    QRectF fieldRect() const;
    // The clear button, when the state offers one (null otherwise).
    QWidget* clearButton() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    qreal contentWidth() const;
    qreal leadingPadding() const;
    void syncChildren();

    State state_;
    std::function<void()> onClear_;
    QWidget* clear_;
    Tween pulse_;
    Tween fade_;
};

// Sets a global shortcut. A click starts capturing: the next acceptable key press becomes
// the shortcut, Escape cancels, and refused presses show why for 1.6 s while capture goes
// on. While capturing, `prefs.recording` is raised (the global shortcuts and the
// double-tap are off) and an application-wide event filter swallows every key press.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    using Other = std::pair<std::optional<Shortcut>, QString>;
    static constexpr double refusalSeconds = 1.6;

    ShortcutRecorder(Binding<std::optional<Shortcut>> shortcut, Prefs& prefs, QList<Other> others,
                     QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    // Why a candidate is refused, or nothing when it is accepted.
    static std::optional<QString> refusal(const Shortcut& candidate, const QList<Other>& others);
    // The command-key combinations most applications use: key name and action.
    static const QList<std::pair<QString, QString>>& common();

    ShortcutField::State state() const;
    bool isRecording() const { return recording_; }
    std::optional<QString> taken() const { return taken_; }
    ShortcutField* field() const { return field_; }

    void start();
    void stop();
    // Shows the binding's current value (after a change made elsewhere).
    void refresh();
    // What candidates are checked against from now on (the other shortcut changed).
    void setOthers(QList<Other> others) { others_ = std::move(others); }
    const QList<Other>& others() const { return others_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent*) override;

private:
    bool handleKey(const QKeyEvent& event);
    void refuse(const QString& message);

    Binding<std::optional<Shortcut>> shortcut_;
    Prefs& prefs_;
    QList<Other> others_;
    bool recording_ = false;
    std::optional<QString> taken_;
    quint64 refusals_ = 0; // each refusal owns the message until a newer one replaces it
    bool monitoring_ = false;
    ShortcutField* field_;
};
