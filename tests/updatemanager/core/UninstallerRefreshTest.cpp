/*
 * RefreshUninstaller sets uninstallerIndex to the first existing path in uninstallerPaths and
 * marks the uninstaller available, but only when the local version reaches uninstallMinVersion.
 * Otherwise the fields become false and 0. A version that cannot be compared is logged rather than
 * thrown.
 */
#include "updatemanager/src/UninstallerRefresh.h"

#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using namespace Korvane::UpdateManager;
using namespace Korvane::Testing;

TEST(UninstallerRefresh, FindsTheFirstExistingCandidateAllowedByTheMinimumVersion)
{
    TempFolder folder;
    const std::string missing = folder / "missing";
    const std::string first = folder.Write("first", "");
    const std::string second = folder.Write("second", "");

    struct Case
    {
        const char* what;
        std::list<std::string> paths;
        std::string localVersion;
        std::string minVersion;
        bool available;
        uint64_t index;
    };
    // "2.0" meets "2.0.0", so missing parts count as zero, and "not_installed" is version 0, below
    // 0.1. A minimum of "unknown" allows anything, and both unreadable cases deny.
    const Case cases[] = {
        {"no candidates", {}, "1.0", "", false, 0},
        {"none exists", {missing, missing}, "1.0", "", false, 0},
        {"first existing wins", {missing, first, second}, "1.0", "", true, 1},
        {"installed version at the minimum", {first}, "2.0", "2.0.0", true, 0},
        {"installed version below the minimum", {first}, "1.9", "2.0", false, 0},
        {"not installed counts as version 0", {first}, "not_installed", "0.1", false, 0},
        {"a minimum of no version limits nothing", {first}, "not_installed", "unknown", true, 0},
        {"an unreadable installed version", {first}, "1.x", "1.0", false, 0},
        {"an unreadable minimum version", {first}, "1.0", "1..0", false, 0},
    };
    for (const Case& c : cases)
    {
        ProductInfo info({"SKU", "soft"}, "Product", c.localVersion, "");
        info.uninstallerPaths = c.paths;
        info.uninstallMinVersion = c.minVersion;
        // Starting from the opposite flag and index 7 proves the call writes both fields.
        info.uninstallerAvailable = !c.available;
        info.uninstallerIndex = 7;
        RefreshUninstaller(info);
        EXPECT_EQ(info.uninstallerAvailable, c.available) << c.what;
        EXPECT_EQ(info.uninstallerIndex, c.index) << c.what;
    }
}

TEST(UninstallerRefresh, AnUnreadableVersionIsLoggedNotThrown)
{
    EnableLogging({"update_manager"});
    LogRecorder recorder;
    TempFolder folder;
    ProductInfo info({"SKU", "soft"}, "Product", "1.beta", "");
    info.uninstallerPaths = {folder.Write("uninstall", "")};
    info.uninstallMinVersion = "1.0";
    EXPECT_NO_THROW(RefreshUninstaller(info));
    EXPECT_FALSE(info.uninstallerAvailable);
    ASSERT_EQ(recorder.Messages().size(), 1u);
    // rfind at position 0 is a prefix test; the error text after the colon is left unpinned.
    EXPECT_EQ(recorder.Messages()[0].rfind("Cannot compare version '1.beta' of Product with uninstall minimum version '1.0': ", 0), 0u)
        << recorder.Messages()[0];
}
