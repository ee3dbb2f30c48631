/*
 * Checks that the authorization layer grants a right to the superuser, and grants it to other
 * users only through an agent program named in the settings. AskForRight creates an authorization,
 * asks for one right with the given flags, and reports both the status and whether
 * AuthorizationHoldsRight then sees the right as held. Both tests skip unless the effective user
 * is the superuser. The agent cases run in a child process as "nobody", with a per-case script
 * whose exit code the table pairs with the status it expects.
 */
#include "platform/Authorization.h"

#include "basictools/Settings.h"
#include "tests/ipc/AsNobody.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const right = "com.apple.ServiceManagement.blesshelper";

OSStatus AskForRight(AuthorizationFlags flags, bool& held)
{
    AuthorizationRef authorization = nullptr;
    OSStatus status = AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization);
    // If creating the authorization fails, its status is returned and held is left unchanged.
    if (status != errAuthorizationSuccess)
        return status;
    AuthorizationItem item = {right, 0, nullptr, 0};
    AuthorizationRights rights = {1, &item};
    status = AuthorizationCopyRights(authorization, &rights, nullptr, flags, nullptr);
    // Held is checked whatever the copy returned, so a test can demand that a failed request holds
    // nothing.
    held = AuthorizationHoldsRight(authorization, right);
    AuthorizationFree(authorization, kAuthorizationFlagDefaults);
    return status;
}

constexpr AuthorizationFlags interactive =
    kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights | kAuthorizationFlagPreAuthorize;

} // namespace

TEST(Authorization, TheSuperuserHoldsEveryRight)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as the superuser";
    bool held = false;
    EXPECT_EQ(AskForRight(interactive, held), errAuthorizationSuccess);
    EXPECT_TRUE(held);
}

// Another user gets the right only from the agent; each case runs in a child as "nobody".
TEST(Authorization, OtherUsersAskTheAgent)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to become another user";
    Korvane::Testing::TempFolder folder;
    // Mode 0755 lets "nobody" reach and run the scripts inside the folder.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    struct Case
    {
        const char* name;
        const char* agentScript; // null: no agent installed
        AuthorizationFlags flags;
        OSStatus expected;
    };
    const Case cases[] = {
        {"no agent", nullptr, interactive, errAuthorizationDenied},
        {"agent grants", "#!/bin/sh\nexit 0\n", interactive, errAuthorizationSuccess},
        {"user dismisses", "#!/bin/sh\nexit 3\n", interactive, errAuthorizationCanceled},
        {"agent refuses", "#!/bin/sh\nexit 1\n", interactive, errAuthorizationDenied},
        {"no interaction allowed", "#!/bin/sh\nexit 0\n", kAuthorizationFlagExtendRights,
         errAuthorizationInteractionNotAllowed},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // Each case gets its own numbered path. For "no agent" nothing is written there, so the
        // setting names a file that does not exist.
        std::string agent = folder / ("agent" + std::to_string(++index));
        if (c.agentScript)
        {
            folder.Write("agent" + std::to_string(index), c.agentScript);
            ::chmod(agent.c_str(), 0755);
        }
        Korvane::GetSettings().authorizationAgent = agent;
        const int result = Korvane::Testing::RunAsNobody([&] {
            bool held = false;
            const OSStatus status = AskForRight(c.flags, held);
            // The child exits 0 only when the status matches and held is true exactly for expected
            // success; for "agent refuses" the status must be denied with held false.
            return status == c.expected && held == (c.expected == errAuthorizationSuccess) ? 0 : 1;
        });
        EXPECT_EQ(result, 0) << c.name;
    }
    // The agent path changed the global settings, so they are reset once every case has run.
    Korvane::ResetSettings();
}
