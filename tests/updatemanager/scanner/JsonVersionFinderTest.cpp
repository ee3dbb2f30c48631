/*
 * Tests JsonVersionFinder reading the top-level "version" member of a JSON file and logging what
 * it found. It also covers files without a usable version, a folder given as the path, and a
 * missing path. Files that cannot be parsed, or lack a top-level version, log a "Bad json syntax"
 * warning and leave the version untouched. The last test treats a JsonVersionFinder through a
 * FileVersionFinder pointer and shows that both kinds stay silent and report not installed for a
 * missing path.
 */
#include "updatemanager/src/scanner/JsonVersionFinder.h"

#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestData.h"

#include <gtest/gtest.h>

using namespace Korvane::UpdateManager;
using namespace Korvane::Testing;

TEST(JsonVersionFinder, ReadsTheTopLevelVersionMember)
{
    EnableLogging({"update_manager"});
    LogRecorder recorder;
    const std::string path = TestDataPath("scanner/version.json");
    const JsonVersionFinder finder(path);
    std::string version;
    bool installed = false;
    ASSERT_TRUE(finder.Find(version, installed));
    EXPECT_TRUE(installed);
    EXPECT_EQ(version, "4.5.6");
    EXPECT_TRUE(recorder.HasMessage("JsonVersion: Found version 4.5.6 for item " + path));
}

TEST(JsonVersionFinder, FilesWithoutAUsableVersion)
{
    struct Case
    {
        const char* content;
        bool warns;          // logs "Bad json syntax in file '...'"
        std::string version; // afterwards, starting from "before"
    };
    // A version only nested inside another object does not count, and truncated or empty files
    // warn. An empty version string is not a warning but still fails, and it clears the version to
    // "".
    const Case cases[] = {
        {R"({"name": "no version here"})", true, "before"},
        {R"({"product": {"version": "1.0.0"}})", true, "before"},
        {R"({"version": "1.0.0",)", true, "before"},
        {"", true, "before"},
        {R"({"version": ""})", false, ""},
    };
    for (const Case& c : cases)
    {
        // A fresh recorder for each case, so a warning from one case cannot make the next one
        // pass.
        EnableLogging({"update_manager"});
        LogRecorder recorder;
        TempFolder folder;
        const std::string path = folder.Write("version.json", c.content);
        const JsonVersionFinder finder(path);
        std::string version = "before";
        bool installed = false;
        EXPECT_FALSE(finder.Find(version, installed)) << c.content;
        EXPECT_TRUE(installed) << c.content;
        EXPECT_EQ(version, c.version) << c.content;
        // Only the prefix is compared, since the parser's message follows it.
        EXPECT_EQ(recorder.HasMessageStartingWith("Bad json syntax in file '" + path + "': "), c.warns) << c.content;
    }
}

TEST(JsonVersionFinder, AFolderIsInstalledButHasNoVersion)
{
    EnableLogging({"update_manager"});
    LogRecorder recorder;
    TempFolder folder;
    // A folder exists, so it counts as installed, but reading it is reported as bad syntax.
    const JsonVersionFinder finder(folder.Path());
    std::string version = "before";
    bool installed = false;
    EXPECT_FALSE(finder.Find(version, installed));
    EXPECT_TRUE(installed);
    EXPECT_EQ(version, "before");
    EXPECT_TRUE(recorder.HasMessageStartingWith("Bad json syntax in file '" + folder.Path() + "': "));
}

TEST(JsonVersionFinder, AMissingPathIsNotInstalledAndSilentForBothFileKinds)
{
    EnableLogging({"update_manager"});
    LogRecorder recorder;
    TempFolder folder;
    const JsonVersionFinder json(folder / "version.json");
    const FileVersionFinder bundle(folder / "Missing.app");
    // The JSON finder is passed as its base class, so both are checked through the same pointer
    // type.
    for (const FileVersionFinder* finder : {static_cast<const FileVersionFinder*>(&json), &bundle})
    {
        std::string version = "before";
        // Starts at true, so the test sees Find set it to false.
        bool installed = true;
        EXPECT_FALSE(finder->Find(version, installed)) << finder->GetPath();
        EXPECT_FALSE(installed) << finder->GetPath();
        EXPECT_EQ(version, "before") << finder->GetPath();
    }
    // A missing path logs nothing at all, neither a warning nor a found line.
    EXPECT_TRUE(recorder.Lines().empty());
}
