// The real helper, installed and started as a daemon by the service manager in a sandbox.

#include "basictools/Settings.h"
#include "ipc/IPCClient.h"
#include "tests/helper/HelperSandbox.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>

using namespace Korvane::IPC;

namespace {

// One request to the installed helper, as the updater sends it.
IPCErrorCode Ask(const std::string& request, std::string& reply)
{
    IPCClient client("updater", "InstallHelper", 0, true, true);
    const IPCErrorCode sent = client.SendRequest(request, true);
    return sent ? sent : client.GetReply(reply);
}

} // namespace

TEST(InstallHelperDaemon, ServesTheAllowedClientAndRefusesAnyOtherProcess)
{
    Korvane::Testing::HelperSandbox sandbox;
    Korvane::GetSettings().mainBundleFolder = sandbox.MakeBundle(KORVANE_INSTALL_HELPER_PATH, "");
    ASSERT_TRUE(sandbox.Bless());
    EXPECT_NE(sandbox.DaemonPid(), 0);

    std::string reply;
    EXPECT_EQ(Ask("GETVERSION", reply), ipcSuccess);
    EXPECT_EQ(reply, KORVANE_INSTALL_HELPER_VERSION_TEXT);
    const std::string made = sandbox.Folder() / "made";
    EXPECT_EQ(Ask("run touch " + made, reply), ipcSuccess);
    EXPECT_EQ(reply, "ok");
    EXPECT_TRUE(boost::filesystem::exists(made));

    // Same content at another path: not the updater.
    sandbox.AllowClient("/opt/Korvane Updater.app/Contents/MacOS/Korvane Updater", Korvane::Testing::OwnExecutableHash());
    const std::string refused = sandbox.Folder() / "refused";
    reply = "untouched";
    EXPECT_EQ(Ask("run touch " + refused, reply).code, IPCErrorCode::ConnectionError);
    EXPECT_FALSE(boost::filesystem::exists(refused));
    EXPECT_NE(sandbox.DaemonLog().find("refused pid " + std::to_string(::getpid())), std::string::npos)
        << sandbox.DaemonLog();
    EXPECT_NE(sandbox.DaemonLog().find("running for \"updater\": touch " + made), std::string::npos);
}
