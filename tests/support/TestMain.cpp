#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Headless unless a display was asked for (the x11 tests run under Xvfb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Fixed font so sizes do not depend on the machine's font configuration.
    QFont font(QStringLiteral("Inter"));
    if (!QFontDatabase::families().contains(QStringLiteral("Inter")))
        font = QFont(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    return RUN_ALL_TESTS();
}
