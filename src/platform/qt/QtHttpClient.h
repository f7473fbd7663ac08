#pragma once
#include "platform/HttpClient.h"

#include <QThread>
#include <mutex>

namespace platform {

// Posts through a QNetworkAccessManager on a thread of its own, so an answer can arrive
// while the main thread is blocked waiting for it (the last post at quit does that).
// Only HTTPS is spoken; a test client may also reach plain HTTP on the loopback address.
class QtHttpClient : public HttpClient {
public:
    enum class Schemes { httpsOnly, httpsOrLoopbackHttp };
    explicit QtHttpClient(Schemes schemes = Schemes::httpsOnly);
    ~QtHttpClient() override;
    QtHttpClient(const QtHttpClient&) = delete;
    QtHttpClient& operator=(const QtHttpClient&) = delete;

    void postJSON(const QUrl& url, const QByteArray& body, double timeoutSeconds,
                  std::function<void(HttpResult)> completion) override;

    // Whether a URL may be posted to under the given rule.
    static bool allowed(const QUrl& url, Schemes schemes);

private:
    QObject* worker(); // starts the thread on first use

    Schemes schemes_;
    std::mutex mutex_;
    QThread thread_;
    QObject* worker_ = nullptr;
};

} // namespace platform
