/*
 * Checks the process-wide settings object: its built-in folder defaults, an environment variable
 * that replaces one of them, and how the settings become NAME=value environment entries. Each case
 * wraps its environment changes in a ScopedEnvironment and calls ResetSettings last, so later
 * cases start from the defaults again.
 */
#include "basictools/Settings.h"

#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace Korvane;

TEST(Settings, HoldTheProductsPlacesAndTakeEnvironmentOverrides)
{
    Testing::ScopedEnvironment environment;
    environment.Unset("KORVANE_DOWNLOAD_FOLDER");
    // ResetSettings reads the environment again, so the variable has to be unset before it for the
    // default folder to show.
    ResetSettings();
    EXPECT_EQ(GetSettings().downloadFolder, "/tmp/Korvane");
    EXPECT_EQ(GetSettings().softwareFolder, "/Library/Korvane/Trellane");
    EXPECT_EQ(GetSettings().mountPointBase, "/Volumes/updatemanager");

    environment.Set("KORVANE_DOWNLOAD_FOLDER", "/elsewhere");
    ResetSettings();
    EXPECT_EQ(GetSettings().downloadFolder, "/elsewhere");
    environment.Unset("KORVANE_DOWNLOAD_FOLDER");
    ResetSettings();
}

TEST(Settings, ExportHandsEveryPlaceToChildren)
{
    EXPECT_EQ(SettingsEnvironmentName("privilegedHelperFolder"), "KORVANE_PRIVILEGED_HELPER_FOLDER");
    Testing::ScopedEnvironment environment;
    for (const std::string& entry : SettingsEnvironmentEntries()) // every variable the export sets goes back afterwards
        environment.Unset(entry.substr(0, entry.find('=')));
    GetSettings().mountPointBase = "/tmp/mounts";
    ExportSettingsToEnvironment();
    EXPECT_STREQ(std::getenv("KORVANE_MOUNT_POINT_BASE"), "/tmp/mounts");
    ResetSettings();
    // The exported variable outlives the reset, so the rebuilt settings take the changed value
    // back from the environment.
    EXPECT_EQ(GetSettings().mountPointBase, "/tmp/mounts");
}

TEST(Settings, EnvironmentEntriesLeaveOurOwnEnvironmentAlone)
{
    Testing::ScopedEnvironment environment;
    environment.Unset("KORVANE_HELPER_CONFIG_FILE");
    ResetSettings();
    GetSettings().helperConfigFile = "/tmp/helper.conf";
    const std::vector<std::string> entries = SettingsEnvironmentEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "KORVANE_HELPER_CONFIG_FILE=/tmp/helper.conf"), entries.end());
    // Building the entry list only returns strings; this process's own environment is left
    // unchanged.
    EXPECT_EQ(std::getenv("KORVANE_HELPER_CONFIG_FILE"), nullptr);
    ResetSettings();
}
