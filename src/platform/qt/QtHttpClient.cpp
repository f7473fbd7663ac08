/*
 * Posts JSON from a worker thread and hands the result to the completion on that same thread.
 * postJSON() starts the thread through worker() on first use, checks the URL on the caller's
 * thread and queues the rest; the worker builds the request and its event loop carries the
 * exchange. A post ends with an HTTP status, or with status 0 and an error text, unless the client
 * is destroyed first.
 */
#include "platform/qt/QtHttpClient.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <cmath>

namespace platform {

namespace {

// Cookies are never sent and never kept.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Lives on the client's thread and owns the network manager there.
class Worker : public QObject {
public:
    // Must be called on the worker's thread: a network manager belongs to the thread that creates
    // it, and the Worker's constructor runs on the caller's.
    QNetworkAccessManager* manager() {
        if (!manager_) {
            manager_ = new QNetworkAccessManager(this);
            manager_->setCookieJar(new NoCookies(manager_));
            // A redirect is an answer of its own (the post is not repeated elsewhere).
            manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
            manager_->setCache(nullptr);
        }
        return manager_;
    }
    // Replies still open at shutdown are dropped without calling their completions.
    void shutdown() {
        if (!manager_)
            return;
        for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>()) {
            // abort() emits finished at once, so the signals are cut first; otherwise the
            // completions would run during shutdown.
            reply->disconnect();
            reply->abort();
        }
        delete manager_;
        manager_ = nullptr;
    }

private:
    QNetworkAccessManager* manager_ = nullptr;
};

} // namespace

QtHttpClient::QtHttpClient(Schemes schemes) : schemes_(schemes) {
    thread_.setObjectName(QStringLiteral("snagwise.http"));
}

QtHttpClient::~QtHttpClient() {
    std::lock_guard lock(mutex_);
    if (!worker_)
        return;
    auto* w = static_cast<Worker*>(worker_);
    // Blocks until the manager is deleted on its own thread, while that thread still has an event
    // loop. The client must therefore not be destroyed from a completion: that runs on the same
    // thread and would deadlock.
    QMetaObject::invokeMethod(
        w, [w] { w->shutdown(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete worker_;
}

bool QtHttpClient::allowed(const QUrl& url, Schemes schemes) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QStringLiteral("https"))
        return true;
    return schemes == Schemes::httpsOrLoopbackHttp && url.scheme() == QStringLiteral("http") &&
           QHostAddress(url.host()).isLoopback();
}

QObject* QtHttpClient::worker() {
    // Posts may come from several threads; the lock lets only one of them create the worker. It is
    // moved before the thread starts, and has no parent, as moveToThread() requires.
    std::lock_guard lock(mutex_);
    if (!worker_) {
        worker_ = new Worker;
        worker_->moveToThread(&thread_);
        thread_.start();
    }
    return worker_;
}

void QtHttpClient::postJSON(const QUrl& url, const QByteArray& body, double timeoutSeconds,
                            std::function<void(HttpResult)> completion) {
    auto* w = static_cast<Worker*>(worker());
    const bool ok = allowed(url, schemes_);
    // 2.5 seconds become 2500 ms. A negative time becomes 0, and the deadline below then fires on
    // the next turn of the event loop.
    const int timeoutMs = int(std::lround(std::max(0.0, timeoutSeconds) * 1000.0));
    QMetaObject::invokeMethod(
        w,
        [w, url, body, timeoutMs, ok, completion = std::move(completion)] {
            // A refusal is also reported from the worker's thread, so completions arrive the same
            // way in both cases.
            if (!ok) {
                completion(HttpResult{0, QStringLiteral("refused to post to %1").arg(url.toString())});
                return;
            }
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
            request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
            request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
            request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
            request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
            request.setTransferTimeout(timeoutMs);
            QNetworkReply* reply = w->manager()->post(request, body);
            // The whole exchange, not just a silent stretch, is bounded by the timeout.
            auto* deadline = new QTimer(reply);
            // The timer is a child of the reply, so it goes away with it and cannot fire on a
            // finished post.
            deadline->setSingleShot(true);
            QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
            deadline->start(timeoutMs);
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completion] {
                const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                HttpResult result;
                // The attribute is invalid when no response header arrived. A status such as 302
                // or 404 counts as an answer and leaves the error text empty, even where Qt
                // reports an error for it.
                result.status = code.isValid() ? code.toInt() : 0;
                if (result.status == 0)
                    result.error = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                            : QStringLiteral("no answer");
                // This runs inside the reply's own signal, so the reply may not be deleted
                // directly.
                reply->deleteLater();
                completion(result);
            });
        },
        Qt::QueuedConnection);
}

} // namespace platform
