/*
 * Tests HelperConfiguration::Load, which reads AllowedClientPath and AllowedClientSHA256 lines
 * from a file, skipping comment lines. When the result is incomplete, it reports why in `problem`.
 */
#include "helper/HelperConfiguration.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using Korvane::Helper::HelperConfiguration;

TEST(HelperConfiguration, ServesNobodyUnlessAFileOnlyTheSuperuserWroteNamesTheClient)
{
    Korvane::Testing::TempFolder folder;
    const std::string hash(64, 'A');
    const std::string good = folder.Write("good.conf", "# comment\nAllowedClientPath /opt/updater\nAllowedClientSHA256 " + hash + "\n");
    std::string problem;
    const HelperConfiguration loaded = HelperConfiguration::Load(good, problem);
    EXPECT_TRUE(loaded.IsComplete()) << problem;
    EXPECT_EQ(loaded.allowedClientPath, "/opt/updater");
    // The hash is stored in lowercase, whatever case the file used.
    EXPECT_EQ(loaded.allowedClientHash, std::string(64, 'a'));

    const std::string writable = folder.Write("writable.conf", Korvane::Testing::ReadFile(good));
    // A file other users may write is rejected, even though its content is copied from the file
    // that loaded.
    ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);
    const std::string incomplete = folder.Write("incomplete.conf", "AllowedClientPath /opt/updater\n");
    for (const std::string& path : {folder / "missing.conf", writable, incomplete})
    {
        problem.clear();
        EXPECT_FALSE(HelperConfiguration::Load(path, problem).IsComplete()) << path;
        EXPECT_FALSE(problem.empty()) << path;
    }
}
