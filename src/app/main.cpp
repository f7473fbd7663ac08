#include "core/Migration.h"
#include "delivery/Channel.h"
#include "platform/RealPlatform.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    // The channel server decides first: Claude Code starts us with --channel and
    // expects MCP on standard input and output, with no display and no settings.
    if (argc >= 2 && std::strcmp(argv[1], "--channel") == 0) {
        const int status = Channel::runServer();
        std::fflush(nullptr);
        _exit(status); // the relay thread may still block in a read
    }

    RealPlatform platform;
    Platform::setCurrent(&platform);

    Migration::run();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Snagwise"));
    QApplication::setQuitOnLastWindowClosed(false);
    platform.attachDesktop();
    const int status = app.exec();
    Platform::setCurrent(nullptr);
    return status;
}
