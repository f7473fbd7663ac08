#pragma once
#include "platform/HttpClient.h"

#include <QList>
#include <algorithm>
#include <mutex>
#include <optional>

namespace platform {

// Keeps each request; the test answers it with reply(), or an answer function set in
// autoReply answers at once (it may return nothing to leave the request open).
class FakeHttpClient : public HttpClient {
public:
    struct Request {
        QUrl url;
        QByteArray body;
        double timeout;
        std::function<void(HttpResult)> completion;
        bool answered = false;
    };
    void postJSON(const QUrl& url, const QByteArray& body, double timeoutSeconds,
                  std::function<void(HttpResult)> completion) override {
        std::optional<HttpResult> answer;
        {
            std::lock_guard lock(mutex_);
            requests.append({url, body, timeoutSeconds, completion});
            if (autoReply)
                answer = autoReply(requests.back());
            if (answer) {
                requests.back().answered = true;
                ++answered;
            }
        }
        if (answer)
            completion(*answer);
    }
    // Answers the oldest unanswered request.
    bool reply(HttpResult result) {
        std::function<void(HttpResult)> done;
        {
            std::lock_guard lock(mutex_);
            auto it =
                std::find_if(requests.begin(), requests.end(), [](const Request& r) { return !r.answered; });
            if (it == requests.end())
                return false;
            it->answered = true;
            ++answered;
            done = it->completion;
        }
        done(result);
        return true;
    }
    int pending() const {
        std::lock_guard lock(mutex_);
        return int(requests.size()) - answered;
    }
    QList<Request> requests;
    int answered = 0;
    std::function<std::optional<HttpResult>(const Request&)> autoReply;

private:
    mutable std::mutex mutex_;
};

} // namespace platform
