/*
 * Checks how RegKeyVersionFinder splits a registry key path into parent and leaf at its last
 * separator, where either a backslash or a slash counts. It also checks that the second and third
 * texts are kept as given. On this platform, Find finds nothing, clears the installed flag and
 * leaves the version text untouched.
 */
#include "updatemanager/src/scanner/RegKeyVersionFinder.h"

#include <gtest/gtest.h>

using namespace Korvane::UpdateManager;

TEST(RegKeyVersionFinder, SplitsTheKeyAtItsLastSeparator)
{
    struct Case
    {
        std::wstring key, parent, leaf;
    };
    // A key without any separator yields itself as both parent and leaf. A trailing separator
    // yields an empty leaf. Mixed separators split at whichever one comes last.
    const Case cases[] = {
        {L"HKLM\\Software\\Korvane\\Delay", L"HKLM\\Software\\Korvane", L"Delay"},
        {L"HKLM/Software\\Korvane/Delay", L"HKLM/Software\\Korvane", L"Delay"},
        {L"Delay", L"Delay", L"Delay"},
        {L"Software\\", L"Software", L""},
    };
    for (const Case& c : cases)
    {
        const RegKeyVersionFinder finder(c.key, L"Version", L"");
        EXPECT_EQ(finder.GetKeyParent(), c.parent);
        EXPECT_EQ(finder.GetKeyLeaf(), c.leaf);
        EXPECT_EQ(finder.GetSecondText(), L"Version");
        EXPECT_EQ(finder.GetThirdText(), L"");
    }
}

TEST(RegKeyVersionFinder, NeverFindsAnythingHere)
{
    const RegKeyVersionFinder finder(L"HKLM\\Software\\Korvane", L"Version", L"x");
    std::string version = "before";
    // installed starts true, so the check below proves that Find writes false rather than leaving
    // the flag alone.
    bool installed = true;
    EXPECT_FALSE(finder.Find(version, installed));
    EXPECT_FALSE(installed);
    EXPECT_EQ(version, "before");
}
