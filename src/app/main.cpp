#include "platform/RealPlatform.h"

#include <QApplication>
#include <QFont>

int main(int argc, char** argv) {
    // The application object comes first: the platform's timers and screens live on it.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Snagwise"));
    QApplication::setQuitOnLastWindowClosed(false);
    auto platform = makeRealPlatform(true);
    Platform::setCurrent(platform.get());
    const int status = app.exec();
    Platform::setCurrent(nullptr);
    return status;
}
