#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, a closed terminal) end the program through
// the same orderly quit as the menu's Quit, run on the main thread: the channel socket is
// taken away, the usage-statistics queue written and the welcome window's step kept. A
// second signal while that quit runs ends the program at once, as the signal would have.
// One at a time: the handlers are the process's.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Whether the handlers are in place (a pipe could be made).
    bool active() const { return notifier_ != nullptr; }

private:
    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
};
