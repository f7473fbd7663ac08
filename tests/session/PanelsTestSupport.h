#pragma once
#include <QtGlobal>
#include <cstring>

// The offscreen platform warns on every raise and opacity change a window makes;
// those warnings say nothing about the code under test.
class QuietWindows {
public:
    QuietWindows() { previous_ = qInstallMessageHandler(&QuietWindows::handle); }
    ~QuietWindows() { qInstallMessageHandler(previous_); }
    QuietWindows(const QuietWindows&) = delete;
    QuietWindows& operator=(const QuietWindows&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith(QLatin1String("This plugin does not support")))
            return;
        if (previous())
            previous()(type, context, message);
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    QtMessageHandler& previous_ = previous();
};
