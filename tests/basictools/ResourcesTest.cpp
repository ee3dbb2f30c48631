/*
 * Tests the resource helpers: special folders built from settings and HOME, parent folders,
 * replacement without rescanning, product names taken from program paths, the program's own path,
 * the Resources singleton's one-time setup and the system version.
 */
#include "basictools/Resources.h"

#include "basictools/Settings.h"
#include "platform/ProcessInfo.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

using namespace Korvane;
using Korvane::Testing::TempFolder;

TEST(SpecialFolders, ExpandTildeFromHomeAndRejectIndexesAboveSeven)
{
    GetSettings().programDataFolder = "/Library/";
    Testing::ScopedEnvironment environment;
    environment.Set("HOME", "/home/ann");
    // Index 0 is the program data folder, indexes 1 and 2 come back empty, and the rest are built
    // on HOME.
    const char* expected[] = {"/Library/", "", "", "/home/ann/Desktop/", "/home/ann/Downloads/", "/home/ann/",
                              "/", "/home/ann/Documents/"};
    for (int index = 0; index <= 7; ++index)
    {
        std::string path = "unchanged";
        EXPECT_TRUE(GetSpecialFolder(index, path));
        EXPECT_EQ(path, expected[index]) << index;
    }
    std::string path = "unchanged";
    // An index above 7 fails and leaves the output as it was.
    EXPECT_FALSE(GetSpecialFolder(8, path));
    EXPECT_EQ(path, "unchanged");

    environment.Unset("HOME");
    // Without HOME the tilde is left unexpanded.
    GetSpecialFolder(DesktopFolder, path);
    EXPECT_EQ(path, "~/Desktop/");
}

TEST(PathHelpers, ParentFolder)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c", "/a/b"}, {"/a/b/c//", "/a/b"}, {"/a/b/c\\", "/a/b"}, {"/a", ""},
        {"a", ""},          {"", ""},             {"///", ""},          {"a/b", "a"},
    };
    for (const auto& [path, parent] : cases)
        EXPECT_EQ(GetParentFolder(path), parent) << path;
}

TEST(PathHelpers, ReplaceAllNeverSearchesWhatItInserted)
{
    bool replaced = false;
    EXPECT_EQ(ReplaceAll("/a/././b", "/./", "/", replaced), "/a/./b");
    EXPECT_TRUE(replaced);
    // "aaa" becomes six a's rather than looping, because the search resumes after each inserted
    // text.
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa", replaced), "aaaaaa");
    EXPECT_EQ(ReplaceAll("/a/b", "/./", "/", replaced), "/a/b");
    EXPECT_FALSE(replaced);
}

TEST(PathHelpers, ProductNameFromProgramPath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/Applications/Updater.app/Contents/MacOS/Updater", "Updater"},
        {"/opt/x/Tonebench 3", "Tonebench 4"},
        {"/opt/x/Tonebench 3.bin", "Tonebench 4"},
        {"/opt/x/Tonebench 3 Pro", "Tonebench 3 Pro"},
        {"/opt/x/lib.so.1", "lib.so"},
        {"noslash.exe", "noslash"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(ProductNameFromPath(path), name) << path;
}

TEST(PathHelpers, DyLibFullPathIsThisProgram)
{
    char self[PATH_MAX] = {};
    // The program's own resolved path, read through /proc, is what GetDyLibFullPath must return.
    ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
    EXPECT_EQ(GetDyLibFullPath(), self);
}

TEST(ResourcesSingleton, ComputesProgramDataPathAndProductNameOnce)
{
    Testing::EnableLogging({"description"});
    Testing::LogRecorder recorder;
    GetSettings().programDataFolder = "/srv/data//";
    Resources& resources = Resources::GetInstance();
    EXPECT_EQ(resources.GetProgramDataPath(), "/srv/data");
    EXPECT_EQ(resources.GetProductName(), "basictools_tests");
    EXPECT_EQ(resources.GetResourcesFolder(), "");

    const auto messages = recorder.Messages();
    // The log shows the raw folder setting, while the returned path has its trailing slashes
    // dropped.
    const std::vector<std::string> expected = {
        "[CONF] ProgramData Path : /srv/data//",
        "[CONF] GetDyLibFullPath filename:" + GetDyLibFullPath(),
        "[CONF] productname:basictools_tests",
        "Resources Folder not yet defined",
    };
    EXPECT_EQ(messages, expected);
}

TEST(SystemVersion, ComesFromTheRunningSystem)
{
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    const std::string version = GetSystemVersion();
    EXPECT_FALSE(version.empty());
    // The kernel release must begin with the version minus its last dot-separated part.
    EXPECT_EQ(std::string(name.release).rfind(version.substr(0, version.rfind('.')), 0), 0u)
        << version << " vs " << name.release;
}
