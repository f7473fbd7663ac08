// Build tool, not installed: draws the program's icon at the sizes the icon theme's
// folders want besides those of the icon set (menus and launchers ask for 48 first, small
// panels for 22 and 24), each drawn at its own size rather than scaled from another.
// Usage: snagwise_icon_sizes FOLDER SIZE...  writes FOLDER/icon_<SIZE>.png
#include "core/Icon.h"

#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the marks are drawn with a font
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "can't create %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        const auto picture = size > 0 ? AppIcon::image(size) : std::nullopt;
        const QString path = QDir(folder).filePath(QStringLiteral("icon_%1.png").arg(size));
        if (!picture || !QImageWriter(path, "png").write(*picture)) {
            std::fprintf(stderr, "can't write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
