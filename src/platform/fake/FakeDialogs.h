/*
 * Records each dialog request and shows nothing. Alerts return at once with the preset
 * alertAnswer, whatever buttons were offered. A folder request stays open instead: its callback is
 * held until answerFolder() runs it on the caller's thread.
 */
#pragma once
#include "platform/Dialogs.h"

#include <QList>

namespace platform {

class FakeDialogs : public Dialogs {
public:
    struct Alert {
        QString title;
        QString text;
        QStringList buttons;
    };
    int alert(const QString& title, const QString& text, const QStringList& buttons) override {
        alerts.append({title, text, buttons});
        return alertAnswer;
    }
    void notice(const QString& title, const QString& text) override { notices.append({title, text, {}}); }
    struct FolderRequest {
        QString message;
        QString startIn;
        QString prompt;
    };
    void chooseFolder(const QString& message, const QString& startIn, const QString& prompt,
                      std::function<void(std::optional<QString>)> done) override {
        ++folderRequests;
        lastFolderRequest = FolderRequest{message, startIn, prompt};
        // There is one slot: a second request before an answer replaces the first callback, which
        // then never runs.
        pendingFolder_ = std::move(done);
    }
    // Whether a chooser is open and waits for its answer.
    bool choosingFolder() const { return bool(pendingFolder_); }
    // Closes the open chooser with a folder, or cancelled with none; false when none is open.
    bool answerFolder(const std::optional<QString>& folder) {
        if (!pendingFolder_)
            return false;
        auto done = std::move(pendingFolder_);
        // Emptied before the call, so a callback that opens another chooser keeps its new request;
        // a moved-from function is not guaranteed to be empty.
        pendingFolder_ = nullptr;
        done(folder);
        return true;
    }
    QList<Alert> alerts;
    QList<Alert> notices;
    int alertAnswer = 0;
    int folderRequests = 0;
    std::optional<FolderRequest> lastFolderRequest;

private:
    std::function<void(std::optional<QString>)> pendingFolder_;
};

} // namespace platform
