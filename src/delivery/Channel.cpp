#include "delivery/Channel.h"

#include "delivery/Process.h"
#include "delivery/ShellQuote.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "platform/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace Channel {

namespace {

// Largest process id Linux hands out (PID_MAX_LIMIT).
constexpr qint64 maxPid = 4194304;

bool fillAddress(const QString& path, sockaddr_un& addr) {
    const QByteArray bytes = path.toUtf8();
    if (bytes.size() > maxPathBytes || bytes.isEmpty())
        return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

std::optional<ucred> peerCredentials(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return std::nullopt;
    return cred;
}

QByteArray escapeSlashes(QByteArray json) {
    // "/" can only stand inside strings in serialized JSON; writing it as "\/" keeps
    // the wire form of the original program's writer.
    json.replace("/", "\\/");
    return json;
}

} // namespace

QString socketPath(const QString& home) {
    return home + QStringLiteral("/.snagwise/channel.sock");
}

std::optional<int> connect(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_un addr;
    if (!fillAddress(path, addr)) {
        ::close(fd);
        return std::nullopt;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Talk only to a listener of our own user: prompts are the user's private text.
    const auto cred = peerCredentials(fd);
    if (!cred || cred->uid != ::getuid()) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

bool writeAll(int fd, const QByteArray& data) {
    qint64 done = 0;
    const qint64 total = data.size();
    while (done < total) {
        ssize_t n = ::send(fd, data.constData() + done, size_t(total - done), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd, data.constData() + done, size_t(total - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

QString addCommand() {
    QString exe = sys::env().executablePath();
    if (exe.isEmpty())
        exe = QStringLiteral("snagwise"); // the installed program, found on the PATH
    return QStringLiteral("claude mcp add --scope user snagwise -- ") + shellQuote(exe) +
           QStringLiteral(" --channel");
}

QString configPath() {
    // An empty CLAUDE_CONFIG_DIR counts as unset, as Claude Code itself reads it.
    const auto dir = sys::env().value(QStringLiteral("CLAUDE_CONFIG_DIR"));
    return (dir && !dir->isEmpty() ? *dir : sys::env().home()) + QStringLiteral("/.claude.json");
}

std::optional<QByteArray> readConfig(const QString& path) {
    // Claude Code's configuration grows with its history, but not without end; a FIFO or a
    // device in its place must not hold up the Send to page.
    constexpr qint64 maxConfigBytes = 64 * 1024 * 1024;
    const platform::files::ReadResult file = platform::files::readWhole(path, maxConfigBytes);
    if (!file.ok())
        return std::nullopt;
    return file.data;
}

bool registeredIn(const QByteArray& configuration) {
    const QJsonDocument doc = QJsonDocument::fromJson(configuration);
    if (!doc.isObject())
        return false;
    const QJsonValue servers = doc.object().value(QStringLiteral("mcpServers"));
    return servers.isObject() && servers.toObject().contains(QStringLiteral("snagwise"));
}

bool isRegistered() {
    const std::optional<QByteArray> config = readConfig(configPath());
    return config && registeredIn(*config);
}

bool sessionLoadsChannel(qint32 pid) {
    for (const QString& arg : ProcessTree::arguments(pid))
        if (arg.contains(QStringLiteral("server:snagwise")))
            return true;
    return false;
}

QList<qint32> pidsFrom(const QJsonValue& value) {
    QList<qint32> out;
    if (!value.isArray())
        return out;
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isDouble())
            return {}; // one entry that is no number makes the list unreadable
        if (const std::optional<qint32> pid = pidFrom(v))
            out.append(*pid);
    }
    return out;
}

std::optional<qint32> pidFrom(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (d != std::floor(d) || d < 1 || d > double(maxPid))
        return std::nullopt;
    return qint32(d);
}

// ---- Hub

Hub& Hub::shared() {
    static Hub hub(socketPath(sys::env().home()));
    return hub;
}

Hub::Hub(QString socketPath, std::chrono::milliseconds sendTimeout)
    : path_(std::move(socketPath)), sendTimeout_(sendTimeout) {
    wakeFD_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { loop(); });
}

Hub::~Hub() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const quint64 one = 1;
    [[maybe_unused]] auto w = ::write(wakeFD_, &one, sizeof one);
    if (thread_.joinable())
        thread_.join();
    for (auto& [fd, client] : clients_) {
        for (Outgoing& out : client.outbox)
            out.done->set_value(false);
        ::close(fd);
    }
    if (listenFD_ >= 0)
        ::close(listenFD_);
    ::close(wakeFD_);
}

void Hub::closeListener() {
    if (listenFD_ < 0)
        return;
    ::close(listenFD_);
    listenFD_ = -1;
    const QByteArray native = QFile::encodeName(path_);
    if (ownsSocketFile())
        ::unlink(native.constData());
}

// Whether the socket file at the path is the one this hub bound. Device and inode alone
// can be fooled: a copy that takes the path over unlinks our file and binds at once, and
// the freed inode number is often handed straight to its new file. The time the file was
// made, to the nanosecond, tells the two apart.
bool Hub::ownsSocketFile() const {
    struct stat st;
    return ::lstat(QFile::encodeName(path_).constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
           st.st_dev == socketDevice_ && st.st_ino == socketInode_ &&
           st.st_ctim.tv_sec == socketMade_.tv_sec && st.st_ctim.tv_nsec == socketMade_.tv_nsec;
}

void Hub::stop() {
    sync([this] { closeListener(); });
}

void Hub::async(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    const quint64 one = 1;
    [[maybe_unused]] auto w = ::write(wakeFD_, &one, sizeof one);
}

void Hub::sync(std::function<void()> task) {
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    async([&] {
        task();
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

void Hub::flush() {
    sync([] {});
}

void Hub::loop() {
    for (;;) {
        const Clock::time_point now = Clock::now();
        expire(now);
        // Sleep until there is something to do or the nearest send deadline.
        std::optional<Clock::time_point> wake;
        std::vector<pollfd> fds;
        fds.push_back({wakeFD_, POLLIN, 0});
        for (const auto& [fd, client] : clients_) {
            fds.push_back({fd, short(client.outbox.empty() ? POLLIN : POLLIN | POLLOUT), 0});
            if (!client.outbox.empty() && (!wake || client.outbox.front().deadline < *wake))
                wake = client.outbox.front().deadline;
        }
        const bool listening = listenFD_ >= 0 && now >= listenPausedUntil_;
        if (listening)
            fds.push_back({listenFD_, POLLIN, 0});
        else if (listenFD_ >= 0 && (!wake || listenPausedUntil_ < *wake))
            wake = listenPausedUntil_;
        if (listenFD_ >= 0 && (!wake || nextWatch_ < *wake))
            wake = nextWatch_;
        int timeout = -1;
        if (wake)
            timeout = int(std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count());
        if (::poll(fds.data(), nfds_t(fds.size()), std::max(timeout, wake ? 0 : -1)) < 0 && errno != EINTR)
            continue;
        if (fds[0].revents & POLLIN) {
            quint64 count;
            [[maybe_unused]] auto r = ::read(wakeFD_, &count, sizeof count);
        }
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            tasks.swap(tasks_);
        }
        for (auto& t : tasks)
            t();
        // Clients first, the listener last: a client dropped above and a new one accepted
        // under the same number must not get the old one's events.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].fd == listenFD_ && listening)
                continue;
            auto it = clients_.find(fds[i].fd);
            if (it == clients_.end())
                continue;
            if ((fds[i].revents & POLLOUT) && !write(it->second)) {
                drop(fds[i].fd);
                continue;
            }
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                read(fds[i].fd);
        }
        if (listening && (fds.back().revents & POLLIN))
            acceptAll();
        if (listenFD_ >= 0 && Clock::now() >= nextWatch_) {
            nextWatch_ = Clock::now() + watchInterval;
            watch();
        }
    }
}

namespace {

// Whether some process listens at the path. Never waits: a listener too busy to take the
// connection now still counts.
bool answers(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr;
    bool yes = false;
    if (fillAddress(path, addr))
        yes = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN ||
              errno == EINPROGRESS;
    ::close(fd);
    return yes;
}

} // namespace

// A second copy takes the socket path over when it starts. While it runs, new channel
// processes reach it; once it has gone (quit, which removes its socket, or was killed,
// which leaves a socket nobody answers on), this hub listens at the path again, or every
// Claude Code session would fall back to pasting until a restart.
void Hub::watch() {
    ++watches_;
    if (ownsSocketFile())
        return; // still ours
    if (answers(path_))
        return;      // another copy listens there now
    closeListener(); // the clients accepted so far stay
    listen();
}

void Hub::start(bool takeOver) {
    async([this, takeOver] {
        if (!takeOver) {
            if (auto fd = Channel::connect(path_)) {
                ::close(*fd);
                return; // someone else listens: stay passive
            }
        }
        listen();
    });
}

void Hub::listen() {
    if (listenFD_ >= 0)
        return;
    platform::files::makePrivateFolder(QFileInfo(path_).absolutePath());
    // Take over: replace a socket left by an earlier run or held by another copy.
    // Only a socket is removed; anything else at the path is not ours to delete.
    const QByteArray native = QFile::encodeName(path_);
    struct stat st;
    if (::lstat(native.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(native.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un addr;
    if (!fillAddress(path_, addr)) {
        ::close(fd);
        return;
    }
    // The socket file is created owner-only from the start, so no other user can
    // reach it between bind and chmod.
    const mode_t old = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int bindErr = errno;
    ::umask(old);
    if (bound != 0 || ::listen(fd, 16) != 0) {
        const int err = bound != 0 ? bindErr : errno;
        sys::logLine(QStringLiteral("channel socket: ") + QString::fromLocal8Bit(std::strerror(err)),
                     platform::LogLevel::error);
        ::close(fd);
        return;
    }
    ::chmod(native.constData(), 0600);
    struct stat made;
    if (::lstat(native.constData(), &made) == 0) {
        socketDevice_ = made.st_dev;
        socketInode_ = made.st_ino;
        socketMade_ = made.st_ctim;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    listenFD_ = fd;
    nextWatch_ = Clock::now() + watchInterval;
}

void Hub::acceptAll() {
    for (;;) {
        const int fd = ::accept4(listenFD_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors or memory: the connection stays queued and the listener
            // stays readable, so trying again at once would only spin. Rest a moment.
            ++acceptFailures_;
            if (!acceptFailureLogged_)
                sys::logLine(QStringLiteral("channel socket: accept: ") +
                                 QString::fromLocal8Bit(std::strerror(errno)),
                             platform::LogLevel::warning);
            acceptFailureLogged_ = true;
            listenPausedUntil_ = Clock::now() + acceptPause;
            return;
        }
        acceptFailureLogged_ = false;
        // Only processes of our own user may receive prompts.
        const auto cred = peerCredentials(fd);
        if (!cred || cred->uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        if (clients_.size() >= maxClients) {
            if (!refusalLogged_)
                sys::logLine(
                    QStringLiteral("channel socket: %1 channel processes are connected; refusing more")
                        .arg(maxClients),
                    platform::LogLevel::warning);
            refusalLogged_ = true;
            ::close(fd);
            continue;
        }
        refusalLogged_ = false;
        auto it = clients_.find(fd);
        if (it != clients_.end())
            clients_.erase(it);
        Client& client = clients_[fd];
        client.fd = fd;
        client.peerPid = cred->pid;
    }
}

void Hub::drop(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end())
        return;
    for (Outgoing& out : it->second.outbox)
        out.done->set_value(false);
    clients_.erase(it);
    ::close(fd);
}

void Hub::read(int fd) {
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    if (n <= 0) {
        drop(fd);
        return;
    }
    Client& client = clients_[fd];
    const bool fits = client.reader.append(chunk, qsizetype(n), [&](const QByteArray& line) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject())
            return;
        const QJsonValue hello = doc.object().value(QStringLiteral("hello"));
        if (!hello.isObject())
            return;
        QList<qint32> pids = pidsFrom(hello.toObject().value(QStringLiteral("pids")));
        // Keep the chain only when it is the real chain above the connected process,
        // so a client cannot claim another session's prompts.
        if (!pids.isEmpty()) {
            const QList<qint32> above = ProcessTree::ancestors(client.peerPid, 13);
            if (above.mid(1) != pids)
                pids.clear();
        }
        client.pids = pids;
    });
    if (!fits)
        drop(fd); // no channel process writes such a line
}

// Writes what the client's socket takes now; false when the client has gone.
bool Hub::write(Client& client) {
    while (!client.outbox.empty()) {
        Outgoing& out = client.outbox.front();
        const ssize_t n = ::send(client.fd, out.bytes.constData() + out.written,
                                 size_t(out.bytes.size() - out.written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        out.written += n;
        if (out.written == out.bytes.size()) {
            out.done->set_value(true);
            client.outbox.pop_front();
        }
    }
    return true;
}

// Gives up sends that ran out of time. One that never started fails alone; one cut off
// part-way closes its client, so the channel process never sees the rest of its line
// joined to the next prompt.
void Hub::expire(Clock::time_point now) {
    std::vector<int> cut;
    for (auto& [fd, client] : clients_) {
        while (!client.outbox.empty() && client.outbox.front().deadline <= now) {
            if (client.outbox.front().written > 0) {
                cut.push_back(fd);
                break;
            }
            client.outbox.front().done->set_value(false);
            client.outbox.pop_front();
        }
    }
    for (int fd : cut)
        drop(fd);
}

Hub::Client* Hub::clientFor(qint32 pid) {
    for (auto& [fd, client] : clients_)
        if (client.pids.contains(pid))
            return &client;
    return nullptr;
}

QList<qint32> Hub::connected() {
    QList<qint32> out;
    sync([&] {
        for (const auto& [fd, client] : clients_)
            out += client.pids;
    });
    return out;
}

bool Hub::canSend(qint32 pid) {
    bool found = false;
    sync([&] { found = clientFor(pid) != nullptr; });
    return found;
}

bool Hub::send(const QString& text, qint32 pid) {
    QByteArray line = escapeSlashes(
        QJsonDocument(QJsonObject{{QStringLiteral("content"), text}}).toJson(QJsonDocument::Compact));
    line.append('\n');
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    const Clock::time_point deadline = Clock::now() + sendTimeout_;
    async([this, pid, line = std::move(line), done, deadline]() mutable {
        Client* client = clientFor(pid);
        if (!client) {
            done->set_value(false);
            return;
        }
        client->outbox.push_back({std::move(line), 0, deadline, done});
        if (!write(*client))
            drop(client->fd);
    });
    // The hub's own thread would wait on itself; nothing there sends.
    if (std::this_thread::get_id() == thread_.get_id())
        return false;
    try {
        return result.get();
    } catch (const std::future_error&) {
        return false; // the hub went away before the work ran
    }
}

bool Hub::isListening() {
    bool listening = false;
    sync([&] { listening = listenFD_ >= 0; });
    return listening;
}

} // namespace Channel
