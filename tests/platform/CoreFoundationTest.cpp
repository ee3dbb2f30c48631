#include "platform/CoreFoundation.h"

#include "basictools/Settings.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// The resource's path through the same calls the program makes; empty when any step fails.
std::string ResourcePath(const char* name, size_t bufferSize = 256)
{
    CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR(name), nullptr, nullptr);
    if (!url)
        return "";
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    CFRelease(url);
    std::string text(bufferSize, '\0');
    const bool converted = CFStringGetCString(path, text.data(), static_cast<CFIndex>(bufferSize), kCFStringEncodingUTF8);
    CFRelease(path);
    return converted ? std::string(text.c_str()) : "";
}

} // namespace

TEST(CoreFoundation, FindsResourcesInTheMainBundle)
{
    Korvane::Testing::TempFolder folder;
    const std::string plist = folder.Write("Updater.app/Contents/Resources/InstallHelper-Info.plist", "<plist/>");
    folder.Write("Flat/InstallHelper-Info.plist", "<plist/>");

    Korvane::GetSettings().mainBundleFolder = folder / "Updater.app";
    EXPECT_EQ(ResourcePath("InstallHelper-Info.plist"), plist);
    EXPECT_EQ(ResourcePath("Missing.plist"), "");
    EXPECT_EQ(ResourcePath("InstallHelper-Info.plist", 8), "") << "a path longer than the buffer";
    Korvane::GetSettings().mainBundleFolder = folder / "Flat";
    EXPECT_EQ(ResourcePath("InstallHelper-Info.plist"), folder / "Flat/InstallHelper-Info.plist");

    // Without a setting, the bundle is the one around the running executable: the test's folder.
    Korvane::ResetSettings();
    EXPECT_EQ(ResourcePath("InstallHelper-Info.plist"), "");
}
