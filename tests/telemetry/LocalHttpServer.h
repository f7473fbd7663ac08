/*
 * Accepts loopback connections on a worker thread, records the head and body of each complete
 * request, then asks the script what to do with it. A test passes url() to its client, waits with
 * waitForCount() and reads the records back. The mutex guards the records and the stop and release
 * flags, and one condition variable wakes both the waiting test and a held request.
 */
#pragma once
#include <QByteArray>
#include <QList>
#include <QUrl>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A small HTTP server on 127.0.0.1, on a thread of its own, answering one connection at
// a time as a script says. It stops when destroyed, and by itself after a minute.
class LocalHttpServer {
public:
    enum class Mode {
        answer, // the status, at once
        hold,   // the status once release() is called
        close,  // hang up without an answer
        silent, // read the request and never answer
    };
    struct Action {
        Mode mode = Mode::answer;
        int status = 200;
    };
    using Script = std::function<Action(int index)>;

    // The port is left at 0 so that the kernel picks a free one. If bind or listen fails, no
    // thread starts and url() carries port 0.
    explicit LocalHttpServer(Script script) : script_(std::move(script)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
            return;
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last: the thread uses the socket, and url() reads the port without a lock
        // because it no longer changes.
        thread_ = std::thread([this] { run(); });
    }
    ~LocalHttpServer() {
        {
            // Setting the flag under the mutex keeps a held request from missing the wake-up. The
            // join must come before the close, since the thread still polls the socket.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/api/events").arg(port_)); }
    // A loopback address where nothing listens: the connection is refused.
    static QUrl refusingUrl() {
        // Binding obtains a port number from the kernel; the socket never listens and is closed
        // before the address is returned.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);
        return QUrl(QStringLiteral("http://127.0.0.1:%1/api/events").arg(ntohs(addr.sin_port)));
    }

    // The flag is never reset: one call frees the current held request and later ones, even when
    // it comes before they arrive.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }
    int count() const {
        std::lock_guard lock(mutex_);
        return int(bodies_.size());
    }
    QList<QByteArray> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    QList<QByteArray> heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }
    // Counts requests read in full, whether or not they have been answered. Returns false if the
    // time runs out first.
    bool waitForCount(int n, double seconds = 10.0) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(qint64(seconds * 1000)),
                            [&] { return int(bodies_.size()) >= n; });
    }

private:
    // Takes the mutex itself, so it must not be called with the lock held.
    bool stopping() const {
        std::lock_guard lock(mutex_);
        return stop_ || std::chrono::steady_clock::now() > deadline_;
    }

    void run() {
        while (!stopping()) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit bounds how long a stop goes unnoticed while no client connects.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            serve(c);
            ::close(c);
        }
    }

    // Reads until the body is complete, the peer hangs up or the server stops.
    bool readRequest(int c, QByteArray& head, QByteArray& body) {
        QByteArray in;
        qsizetype headEnd = -1;
        // Stays 0 without a Content-Length header, so such a request is complete at its blank
        // line.
        qsizetype length = 0;
        while (!stopping()) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[8192];
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0)
                return false;
            in.append(buf, n);
            // Searches all bytes so far, as the blank line may be split between two reads. With a
            // 120-byte head and a length of 50, the request is complete at 120 + 4 + 50 = 174
            // bytes.
            if (headEnd < 0 && (headEnd = in.indexOf("\r\n\r\n")) >= 0) {
                head = in.left(headEnd);
                // Splitting at '\n' leaves a '\r' that trimmed() removes: "Content-Length: 50\r"
                // gives 50. The 15 is the length of the lowercase prefix.
                for (const QByteArray& line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
            }
            if (headEnd >= 0 && in.size() - (headEnd + 4) >= length) {
                body = in.mid(headEnd + 4, length);
                return true;
            }
        }
        return false;
    }

    void serve(int c) {
        QByteArray head, body;
        if (!readRequest(c, head, body))
            return;
        int index = 0;
        {
            std::lock_guard lock(mutex_);
            // Taken before the append, so the first request is 0. Adding head and body under one
            // lock keeps both lists in step.
            index = int(bodies_.size());
            heads_.append(head);
            bodies_.append(body);
        }
        // Sent before the script acts, so a test can wait for a held request and then call
        // release().
        cv_.notify_all();
        // Runs on the server thread with the mutex free, so the script may call count() or
        // bodies().
        const Action action = script_(index);
        if (action.mode == Mode::close)
            return;
        if (action.mode == Mode::hold || action.mode == Mode::silent) {
            std::unique_lock lock(mutex_);
            // release() does not end a silent wait. A held request that reaches the deadline
            // without a stop is still answered.
            cv_.wait_until(lock, deadline_,
                           [&] { return stop_ || (action.mode == Mode::hold && released_); });
            if (stop_ || action.mode == Mode::silent)
                return;
        }
        // MSG_NOSIGNAL keeps a client that has already hung up from killing the test process with
        // SIGPIPE.
        const QByteArray reply = "HTTP/1.1 " + QByteArray::number(action.status) +
                                 " Scripted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(c, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    }

    Script script_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool stop_ = false;
    bool released_ = false;
    // Fixed at construction and on the steady clock, so changes to the system time do not move it.
    const std::chrono::steady_clock::time_point deadline_ =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QList<QByteArray> heads_;
    QList<QByteArray> bodies_;
};
