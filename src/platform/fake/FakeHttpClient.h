#pragma once
#include "platform/HttpClient.h"

#include <QList>
#include <mutex>

namespace platform {

// Keeps each request; the test answers it with reply().
class FakeHttpClient : public HttpClient {
public:
    struct Request {
        QUrl url;
        QByteArray body;
        double timeout;
        std::function<void(HttpResult)> completion;
    };
    void postJSON(const QUrl& url, const QByteArray& body, double timeoutSeconds,
                  std::function<void(HttpResult)> completion) override {
        std::lock_guard lock(mutex_);
        requests.append({url, body, timeoutSeconds, std::move(completion)});
    }
    // Answers the oldest unanswered request.
    bool reply(HttpResult result) {
        std::function<void(HttpResult)> done;
        {
            std::lock_guard lock(mutex_);
            if (answered >= requests.size())
                return false;
            done = requests[answered++].completion;
        }
        done(result);
        return true;
    }
    QList<Request> requests;
    int answered = 0;

private:
    std::mutex mutex_;
};

} // namespace platform
