/*
 * PathExists is true for an existing file or folder and false for a missing path, a path below a
 * file, an empty path and a symlink whose target is missing, so links are followed.
 */
#include "updatemanager/src/PathExists.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Korvane::UpdateManager;
using namespace Korvane::Testing;

TEST(PathExists, FilesAndFoldersExistMissingAndDanglingPathsDoNot)
{
    TempFolder folder;
    const std::string file = folder.Write("a/file", "x");
    ASSERT_EQ(symlink((folder / "nowhere").c_str(), (folder / "dangling").c_str()), 0);

    EXPECT_TRUE(PathExists(file));
    EXPECT_TRUE(PathExists(folder / "a"));
    EXPECT_FALSE(PathExists(folder / "missing"));
    EXPECT_FALSE(PathExists(file + "/below-a-file"));
    EXPECT_FALSE(PathExists(folder / "dangling"));
    EXPECT_FALSE(PathExists(""));
}
