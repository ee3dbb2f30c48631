/*
 * Tests blessing the install helper into the system launchd domain, with a HelperSandbox bundle
 * made the main bundle through the settings. The first case checks that blessing fails and
 * installs nothing in three cases: with an authorization lacking the right, with no authorization,
 * and with the main bundle switched to Empty.app. The second checks the installed file's mode and
 * owner, the job plist that names it, a running daemon with its service socket, a new daemon after
 * a second blessing, and removal of the helper.
 */
#include "platform/ServiceManagement.h"

#include "basictools/Settings.h"
#include "platform/Xpc.h"
#include "tests/helper/HelperSandbox.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>

namespace {

// Calls SMJobBless for the helper's label with no error out-parameter and releases the label it
// created; the caller keeps and frees the authorization.
Boolean BlessWith(AuthorizationRef authorization)
{
    CFStringRef label = CFStringCreateWithCString(kCFAllocatorDefault, "com.Korvane.InstallHelper", kCFStringEncodingUTF8);
    const Boolean blessed = SMJobBless(kSMDomainSystemLaunchd, label, authorization, nullptr);
    CFRelease(label);
    return blessed;
}

} // namespace

TEST(ServiceManagement, BlessingNeedsTheRightAndABundledHelper)
{
    Korvane::Testing::HelperSandbox sandbox;
    Korvane::GetSettings().mainBundleFolder = sandbox.MakeBundle(KORVANE_INSTALL_HELPER_PATH, "");
    AuthorizationRef withoutRight = nullptr;
    // No rights are requested, so this authorization holds none; it must be created, or the
    // failures below would prove nothing.
    ASSERT_EQ(AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &withoutRight), errAuthorizationSuccess);
    EXPECT_FALSE(BlessWith(withoutRight));
    EXPECT_FALSE(BlessWith(nullptr));
    AuthorizationFree(withoutRight, kAuthorizationFlagDefaults);
    // Neither failed attempt may leave the helper installed.
    EXPECT_FALSE(boost::filesystem::exists(sandbox.InstalledHelper()));

    Korvane::GetSettings().mainBundleFolder = sandbox.Folder() / "Empty.app";
    EXPECT_FALSE(sandbox.Bless());
    EXPECT_FALSE(boost::filesystem::exists(sandbox.InstalledHelper()));
}

TEST(ServiceManagement, BlessingInstallsAndRestartsTheDaemon)
{
    Korvane::Testing::HelperSandbox sandbox;
    Korvane::GetSettings().mainBundleFolder = sandbox.MakeBundle(KORVANE_INSTALL_HELPER_PATH, "");
    ASSERT_TRUE(sandbox.Bless());
    struct stat status{};
    ASSERT_EQ(::stat(sandbox.InstalledHelper().c_str(), &status), 0);
    // Masks off the file type and keeps only permission bits: 0544 is owner read and execute,
    // group and others read only.
    EXPECT_EQ(status.st_mode & 07777, 0544u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    const std::string job = Korvane::Testing::ReadFile(Korvane::GetSettings().launchDaemonsFolder +
                                                       "/com.Korvane.InstallHelper.plist");
    // The job plist must name the installed helper's path as a string value; the whole plist is
    // printed on failure.
    EXPECT_NE(job.find("<string>" + sandbox.InstalledHelper() + "</string>"), std::string::npos) << job;
    const pid_t first = sandbox.DaemonPid();
    ASSERT_NE(first, 0);
    EXPECT_TRUE(boost::filesystem::exists(XpcServiceSocketPath("com.Korvane.InstallHelper", true)));

    ASSERT_TRUE(sandbox.Bless());
    const pid_t second = sandbox.DaemonPid();
    EXPECT_NE(second, 0);
    // A second blessing must replace the running daemon, so its pid must differ from the first.
    EXPECT_NE(second, first);

    CFStringRef label = CFStringCreateWithCString(kCFAllocatorDefault, "com.Korvane.InstallHelper", kCFStringEncodingUTF8);
    // Waits for the removal (wait is true), after which the installed helper file must be gone.
    EXPECT_TRUE(SMJobRemove(kSMDomainSystemLaunchd, label, nullptr, true, nullptr));
    CFRelease(label);
    EXPECT_FALSE(boost::filesystem::exists(sandbox.InstalledHelper()));
}
