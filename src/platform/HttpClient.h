#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace platform {

struct HttpResult {
    int status = 0;     // 0 when no answer came
    QString error;      // empty when an answer came
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // POSTs a JSON body; the completion runs on the client's own thread.
    virtual void postJSON(const QUrl& url, const QByteArray& body, double timeoutSeconds,
                          std::function<void(HttpResult)> completion) = 0;
};

} // namespace platform
