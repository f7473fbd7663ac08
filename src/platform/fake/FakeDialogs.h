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
    std::optional<QString> chooseFolder(const QString& message, const QString& startIn,
                                        const QString& prompt) override {
        ++folderRequests;
        lastFolderRequest = FolderRequest{message, startIn, prompt};
        return folderAnswer;
    }
    QList<Alert> alerts;
    QList<Alert> notices;
    int alertAnswer = 0;
    std::optional<QString> folderAnswer;
    int folderRequests = 0;
    std::optional<FolderRequest> lastFolderRequest;
};

} // namespace platform
