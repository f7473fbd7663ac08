#include "app/QuitSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only do what is safe inside a signal: it writes the signal's number to a
// pipe, which the main thread's event loop reads.
int pipeFDs[2] = {-1, -1};
std::atomic<bool> quitting{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onQuitSignal(int number) {
    if (quitting.exchange(true)) {
        // Asked again while quitting: the user means it now.
        std::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(pipeFDs[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    if (::pipe2(pipeFDs, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFDs[0] = pipeFDs[1] = -1;
        return;
    }
    quitting = false;
    notifier_ = new QSocketNotifier(pipeFDs[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(pipeFDs[0], bytes, sizeof bytes) > 0) {
        }
        if (quit_)
            quit_();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    if (!notifier_)
        return;
    for (int number : kSignals)
        std::signal(number, SIG_DFL);
    delete notifier_;
    ::close(pipeFDs[0]);
    ::close(pipeFDs[1]);
    pipeFDs[0] = pipeFDs[1] = -1;
}
