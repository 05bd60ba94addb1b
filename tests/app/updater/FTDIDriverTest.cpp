#include "app/updater/FTDIDriver.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumo::app {
namespace {

TEST(FTDIDriver, InstalledOnlyWithTheWholeDriverPath)
{
    QTemporaryDir root;
    FTDIDriver::SetRoot(root.path());
    EXPECT_FALSE(FTDIDriver::IsInstalled());
    // Every level but the last: still not installed.
    ASSERT_TRUE(QDir(root.path()).mkpath("sys/bus/usb-serial/drivers/pl2303"));
    EXPECT_FALSE(FTDIDriver::IsInstalled());
    ASSERT_TRUE(QDir(root.path()).mkpath("sys/bus/usb-serial/drivers/ftdi_sio"));
    EXPECT_TRUE(FTDIDriver::IsInstalled());
    // A root that is not there.
    FTDIDriver::SetRoot(root.filePath("gone"));
    EXPECT_FALSE(FTDIDriver::IsInstalled());
    FTDIDriver::SetRoot({});
    EXPECT_EQ(FTDIDriver::Root(), "/");
}

}  // namespace
}  // namespace lumo::app
