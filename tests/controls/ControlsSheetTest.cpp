#include "controls/ControlsSheet.h"
#include "platform/fake/FakePlatform.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// The gallery renders headless; the picture lands in /tmp for a look by eye.
TEST(ControlsSheet, RendersOffscreen) {
    FakePlatform fake;
    PlatformScope scope(fake);
    ControlsSheet sheet;
    const QImage image = sheet.render(2.0);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(sheet.width(), ControlsSheet::sheetWidth);
    EXPECT_EQ(image.width(), 2 * ControlsSheet::sheetWidth);
    EXPECT_GT(sheet.height(), 300);
    const QString path = QDir::temp().filePath("snagwise-controls.png");
    EXPECT_TRUE(image.save(path));
}

} // namespace
