/*
 * Checks how FileVersionFinder reads a version from a bundle's Contents/Info.plist and what it
 * reports when that file is missing, malformed or a folder. It also checks that path macros are
 * expanded once, when the finder is made, and that a found version is logged. Each check starts
 * the version at "before", so a case shows whether Find changed it.
 */
#include "updatemanager/src/scanner/FileVersionFinder.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestData.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Korvane::UpdateManager;
using namespace Korvane::Testing;

namespace {

// Wraps the given key and string entries in a minimal XML property list with one top-level dict.
std::string Plist(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
           "</dict>\n</plist>\n";
}

} // namespace

TEST(FileVersionFinder, ReadsTheBundleVersionOfAnApplicationBundle)
{
    struct Case
    {
        const char* what;
        std::string infoPlist; // empty: the bundle has no Contents/Info.plist
        bool found;
        // The version after Find, which starts at "before".
        std::string version;
    };
    // When both keys are present, Find fails and clears the version instead of using the short
    // version. A property list that is absent, has no dict or is cut off leaves the version
    // untouched.
    const Case cases[] = {
        {"bundle version", Plist("<key>CFBundleVersion</key><string>1.2.3</string>\n"), true, "1.2.3"},
        {"short version only", Plist("<key>CFBundleShortVersionString</key><string>2.0.1</string>\n"), true, "2.0.1"},
        {"build number hides the short version",
         Plist("<key>CFBundleVersion</key><string>42</string>\n"
               "<key>CFBundleShortVersionString</key><string>2.0.1</string>\n"),
         false, ""},
        {"no Info.plist", "", false, "before"},
        {"Info.plist without a dictionary", "<plist version=\"1.0\"></plist>", false, "before"},
        {"malformed Info.plist", "<plist version=\"1.0\"><dict><key>CFBundleVersion</key>", false, "before"},
    };
    for (const Case& c : cases)
    {
        TempFolder folder;
        // Writing the executable makes the bundle folder exist even when no Info.plist is written,
        // which is why every case counts as installed.
        folder.Write("Product.app/Contents/MacOS/Product", "binary");
        if (!c.infoPlist.empty())
            folder.Write("Product.app/Contents/Info.plist", c.infoPlist);

        const FileVersionFinder finder(folder / "Product.app");
        std::string version = "before";
        bool installed = false;
        EXPECT_EQ(finder.Find(version, installed), c.found) << c.what;
        EXPECT_TRUE(installed) << c.what;
        EXPECT_EQ(version, c.version) << c.what;
    }
}

TEST(FileVersionFinder, AnInfoPlistThatIsAFolderGivesNoVersion)
{
    TempFolder folder;
    // A file inside makes Info.plist a folder rather than a file.
    folder.Write("Product.app/Contents/Info.plist/file", "");
    const FileVersionFinder finder(folder / "Product.app");
    std::string version = "before";
    bool installed = false;
    EXPECT_FALSE(finder.Find(version, installed));
    EXPECT_TRUE(installed);
    EXPECT_EQ(version, "before");
}

TEST(FileVersionFinder, ExpandsPathMacrosOnceAndLogsWhatItFound)
{
    TempFolder home;
    ScopedEnvironment environment;
    environment.Set("HOME", home.Path());
    home.Write("Apps/Sample.app/Contents/Info.plist", ReadFile(TestDataPath("scanner/Sample.app/Contents/Info.plist")));
    EnableLogging({"update_manager"});
    LogRecorder recorder;

    // "<user>" becomes HOME followed by a slash, so this path joins it with "Apps/Sample.app".
    const FileVersionFinder finder("<user>Apps/Sample.app");
    EXPECT_EQ(finder.GetPath(), home.Path() + "/Apps/Sample.app");
    environment.Set("HOME", "/nonexistent"); // expanded once, when the finder was made
    std::string version;
    bool installed = false;
    ASSERT_TRUE(finder.Find(version, installed));
    EXPECT_EQ(version, "1.2.3");
    // The log line names the expanded path, not the macro text.
    EXPECT_TRUE(recorder.HasMessage("FileVersion: Found version 1.2.3 for item " + home.Path() + "/Apps/Sample.app"));
}
