#include "basictools/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace Korvane;

TEST(Settings, HoldTheProductsPlacesAndTakeEnvironmentOverrides)
{
    ::unsetenv("KORVANE_DOWNLOAD_FOLDER");
    ResetSettings();
    EXPECT_EQ(GetSettings().downloadFolder, "/tmp/Korvane");
    EXPECT_EQ(GetSettings().softwareFolder, "/Library/Korvane/Trellane");
    EXPECT_EQ(GetSettings().mountPointBase, "/Volumes/updatemanager");

    ::setenv("KORVANE_DOWNLOAD_FOLDER", "/elsewhere", 1);
    ResetSettings();
    EXPECT_EQ(GetSettings().downloadFolder, "/elsewhere");
    ::unsetenv("KORVANE_DOWNLOAD_FOLDER");
    ResetSettings();
}

TEST(Settings, ExportHandsEveryPlaceToChildren)
{
    EXPECT_EQ(SettingsEnvironmentName("privilegedHelperFolder"), "KORVANE_PRIVILEGED_HELPER_FOLDER");
    GetSettings().mountPointBase = "/tmp/mounts";
    ExportSettingsToEnvironment();
    EXPECT_STREQ(std::getenv("KORVANE_MOUNT_POINT_BASE"), "/tmp/mounts");
    ResetSettings();
    EXPECT_EQ(GetSettings().mountPointBase, "/tmp/mounts");
}

TEST(Settings, EnvironmentEntriesLeaveOurOwnEnvironmentAlone)
{
    ::unsetenv("KORVANE_HELPER_CONFIG_FILE");
    ResetSettings();
    GetSettings().helperConfigFile = "/tmp/helper.conf";
    const std::vector<std::string> entries = SettingsEnvironmentEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "KORVANE_HELPER_CONFIG_FILE=/tmp/helper.conf"), entries.end());
    EXPECT_EQ(std::getenv("KORVANE_HELPER_CONFIG_FILE"), nullptr);
    ResetSettings();
}
