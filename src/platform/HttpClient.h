#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace platform {

struct HttpResult {
    int status = 0; // the HTTP status; 0 when no HTTP answer came
    QString error;  // why no answer came; empty whenever there is a status
};

// Posts JSON bodies. The real client speaks HTTPS only, sends and keeps no cookies, caches
// nothing, follows no redirect (a 3xx is the answer) and bounds each exchange by the
// timeout. It works on a thread of its own, so a caller may block the main thread while
// it waits for the completion.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // POSTs a JSON body ("Content-Type: application/json"); the completion runs once, on
    // the client's own thread.
    virtual void postJSON(const QUrl& url, const QByteArray& body, double timeoutSeconds,
                          std::function<void(HttpResult)> completion) = 0;
};

} // namespace platform
