// RunPrivilegedCommand end to end: this test executable is laid out in an application bundle that
// ships the helper, and the helper runs as a daemon in a sandboxed service runtime.

#include "updatemanager/src/install/PrivilegedHelper.h"

#include "basictools/Settings.h"
#include "ipc/IPCClient.h"
#include "tests/helper/HelperSandbox.h"
#include "tests/ipc/AsNobody.h"
#include "tests/ipc/XpcTestService.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

using Korvane::UpdateManager::RunPrivilegedCommand;
using Korvane::Testing::XpcTestService;
namespace fs = boost::filesystem;

namespace {

// The version probe's wait for tests whose outcome needs an answering helper's version to count:
// the product's short wait may run out on a loaded machine, and the helper is then installed
// again. Tests where the probe must fail use the product's own wait.
constexpr uint32_t patientProbe = 20000;

// How many of `requests` are `request`.
long Count(const std::vector<std::string>& requests, const std::string& request)
{
    return std::count(requests.begin(), requests.end(), request);
}

std::string InstalledVersion()
{
    Korvane::IPC::IPCClient client("updater", "InstallHelper", 0, true, true);
    std::string reply;
    if (client.SendRequest("GETVERSION", true) || client.GetReply(reply))
        return "";
    return reply;
}

class PrivilegedHelperTest : public ::testing::Test
{
protected:
    Korvane::Testing::HelperSandbox sandbox;
};

} // namespace

TEST_F(PrivilegedHelperTest, AbsentHelperIsInstalledFromTheBundleThenRunsTheCommand)
{
    const std::string made = sandbox.Folder() / "made";
    EXPECT_TRUE(RunPrivilegedCommand("touch \"" + made + "\""));
    EXPECT_TRUE(fs::exists(made));
    const pid_t daemon = sandbox.DaemonPid();
    ASSERT_NE(daemon, 0);
    EXPECT_EQ(Korvane::Testing::ReadFile(sandbox.InstalledHelper()),
              Korvane::Testing::ReadFile(Korvane::Testing::OwnExecutable().substr(
                  0, Korvane::Testing::OwnExecutable().rfind("/MacOS/")) + "/Library/LaunchServices/com.Korvane.InstallHelper"));

    // Installed and current: not installed again; two pauses of 100 ms at least.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunPrivilegedCommand("rm \"" + made + "\"", patientProbe));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(sandbox.DaemonPid(), daemon);
}

TEST_F(PrivilegedHelperTest, HelperOfAnotherVersionIsInstalledAgain)
{
    Korvane::GetSettings().mainBundleFolder = sandbox.MakeBundle(KORVANE_OLD_INSTALL_HELPER_PATH, "");
    ASSERT_TRUE(sandbox.Bless());
    Korvane::GetSettings().mainBundleFolder.clear();
    ASSERT_EQ(InstalledVersion(), "0.9.0");

    EXPECT_TRUE(RunPrivilegedCommand("true", patientProbe));
    EXPECT_EQ(InstalledVersion(), KORVANE_INSTALL_HELPER_VERSION_TEXT);
}

TEST_F(PrivilegedHelperTest, MissingPropertyListInstallsTheHelperOnEveryCall)
{
    Korvane::GetSettings().mainBundleFolder = sandbox.MakeBundle(KORVANE_INSTALL_HELPER_PATH, "");
    EXPECT_TRUE(RunPrivilegedCommand("true"));
    const pid_t first = sandbox.DaemonPid();
    EXPECT_TRUE(RunPrivilegedCommand("true", patientProbe));
    EXPECT_NE(sandbox.DaemonPid(), first);
}

TEST_F(PrivilegedHelperTest, CommandThatFailsIsFalse)
{
    EXPECT_FALSE(RunPrivilegedCommand("exit 1"));
    EXPECT_TRUE(RunPrivilegedCommand("exit 0"));
}

TEST_F(PrivilegedHelperTest, ProcessThatIsNotTheUpdaterIsRefused)
{
    ASSERT_TRUE(sandbox.Bless());
    sandbox.AllowClient("/Applications/Korvane Updater.app/Contents/MacOS/Korvane Updater",
                        Korvane::Testing::OwnExecutableHash());
    const std::string made = sandbox.Folder() / "made";
    EXPECT_FALSE(RunPrivilegedCommand("touch \"" + made + "\""));
    EXPECT_FALSE(fs::exists(made));
    EXPECT_NE(sandbox.DaemonLog().find("refused pid " + std::to_string(::getpid())), std::string::npos);
}

// A stand-in helper of the current version that answers the run request as the case says.
TEST_F(PrivilegedHelperTest, OnlyTheExactReplyOkIsSuccess)
{
    struct Case
    {
        const char* reply;
        bool success;
    };
    for (const Case& c : {Case{"ok", true}, Case{"OK", false}, Case{"ok\n", false}, Case{"", false}})
    {
        XpcTestService helper("com.Korvane.InstallHelper", true, [&](const std::string& request) {
            XpcTestService::Answer answer;
            answer.reply = request == "GETVERSION" ? KORVANE_INSTALL_HELPER_VERSION_TEXT : c.reply;
            return answer;
        });
        EXPECT_EQ(RunPrivilegedCommand("true", patientProbe), c.success) << "reply " << c.reply;
        EXPECT_GE(Count(helper.Requests(), "GETVERSION"), 1);
        EXPECT_EQ(Count(helper.Requests(), "run true"), 1);
        EXPECT_EQ(sandbox.DaemonPid(), 0) << "the current helper was installed again";
    }
}

TEST_F(PrivilegedHelperTest, ConnectionDroppedWhileRunningSendsTheCommandAgain)
{
    int runs = 0;
    XpcTestService helper("com.Korvane.InstallHelper", true, [&](const std::string& request) {
        XpcTestService::Answer answer;
        answer.reply = request == "GETVERSION" ? KORVANE_INSTALL_HELPER_VERSION_TEXT : "ok";
        answer.dropConnection = request != "GETVERSION" && ++runs == 1;
        return answer;
    });
    EXPECT_TRUE(RunPrivilegedCommand("make it so", patientProbe));
    EXPECT_EQ(Count(helper.Requests(), "run make it so"), 2);
}

// The sandbox is writable by "nobody", so that only the refusal keeps the helper from being
// installed; the agent leaves a mark to show it was asked.
TEST_F(PrivilegedHelperTest, RefusedAuthorisationSendsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to become another user";
    ASSERT_EQ(::chmod(sandbox.Folder().Path().c_str(), 0777), 0);
    const std::string asked = sandbox.Folder() / "asked";
    const std::string agent = sandbox.Folder().Write("agent", "#!/bin/sh\ntouch '" + asked + "'\nexit 1\n");
    ASSERT_EQ(::chmod(agent.c_str(), 0755), 0);
    Korvane::GetSettings().authorizationAgent = agent;
    EXPECT_EQ(Korvane::Testing::RunAsNobody([] { return RunPrivilegedCommand("true") ? 1 : 0; }), 0);
    EXPECT_TRUE(fs::exists(asked)) << "the authorisation agent was not asked";
    EXPECT_FALSE(fs::exists(sandbox.InstalledHelper()));
    EXPECT_EQ(sandbox.DaemonPid(), 0);
}
