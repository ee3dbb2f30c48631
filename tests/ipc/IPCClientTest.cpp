/*
 * Tests IPCClient, the facade that forwards to an XPC or socket transport chosen by its
 * constructor arguments. The fixture points the runtime folder and socket path prefix into a
 * temporary folder, so a SocketTestService at the prefixed path for "Test" is the one a client for
 * service "Test" reaches. TearDown restores the default settings. The cases cover forwarding and
 * renaming, where each transport reports an unreachable service, an unknown transport kind, and
 * destruction with a request outstanding.
 */
#include "ipc/IPCClient.h"

#include "basictools/Settings.h"
#include "tests/ipc/SocketTestService.h"
#include "tests/ipc/XpcTestService.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using namespace Korvane::IPC;
using namespace std::chrono_literals;

namespace {

class IPCClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Korvane::GetSettings().serviceRuntimeFolder = folder.Path() + "/run";
        Korvane::GetSettings().socketPathPrefix = folder.Path() + "/Korvane.";
    }
    void TearDown() override { Korvane::ResetSettings(); }

    Korvane::Testing::TempFolder folder;
};

} // namespace

TEST_F(IPCClientTest, ForwardsToTheChosenTransport)
{
    Korvane::Testing::XpcTestService xpc("com.Korvane.Test", true, [](const std::string& request) {
        Korvane::Testing::XpcTestService::Answer answer;
        answer.reply = "xpc " + request;
        return answer;
    });
    Korvane::Testing::SocketTestService socket(folder.Path() + "/Korvane.Test", [](const std::string& body, bool) {
        return std::vector<Korvane::Testing::SocketTestService::Step>{
            {Korvane::Testing::SocketTestService::Reply("socket " + body)}};
    });
    // The services answer at once, so generous limits cost nothing and keep a busy machine
    // from turning a slow scheduler into a failure (0: the XPC client waits without a limit).
    IPCClient viaXpc("updater", "Test", 0, true, true);
    IPCClient viaSocket("updater", "Test", IPCClient::Socket, nullptr, 20000, true, true);
    for (IPCClient* client : {&viaXpc, &viaSocket})
    {
        client->SetName("renamed");
        ASSERT_EQ(client->SendRequest("ping", true), ipcSuccess);
        std::string reply;
        EXPECT_EQ(client->GetReply(reply), ipcSuccess);
        EXPECT_EQ(reply, (client == &viaXpc ? "xpc ping" : "socket ping"));
    }
    // Only the XPC service records the source name, and it holds the name SetName gave, not the
    // constructor's.
    EXPECT_EQ(xpc.Sources(), std::vector<std::string>{"renamed"});
}

TEST_F(IPCClientTest, UnreachableServiceFailsAtSendForSocketsAndAtTheReplyForXpc)
{
    IPCClient viaSocket("updater", "Test", IPCClient::Socket, nullptr, 100, false, false);
    // The socket transport connects when sending, so both send forms fail at once and GetReply
    // finds no pending request.
    EXPECT_EQ(viaSocket.SendRequest("x", true).code, IPCErrorCode::ConnectionError);
    EXPECT_EQ(viaSocket.Send("x", true).code, IPCErrorCode::ConnectionError);
    std::string reply = "untouched";
    EXPECT_EQ(viaSocket.GetReply(reply).code, IPCErrorCode::NoPendingRequest);

    IPCClient viaXpc("updater", "Test", 100, true, false);
    // The XPC send succeeds with no service present; the failure only shows up while waiting for
    // the reply.
    EXPECT_EQ(viaXpc.SendRequest("x", true), ipcSuccess);
    EXPECT_EQ(viaXpc.GetReply(reply).code, IPCErrorCode::ConnectionError);
}

TEST_F(IPCClientTest, UnknownTransportKindFailsEveryOperation)
{
    // Kind 7 names neither transport, so every call fails and no request is ever pending.
    IPCClient client("updater", "Test", 7, nullptr, 100, false, true);
    std::string reply;
    EXPECT_EQ(client.Connect().code, IPCErrorCode::ConnectionError);
    EXPECT_EQ(client.EnsureConnected().first.code, IPCErrorCode::ConnectionError);
    EXPECT_EQ(client.Send("x", false).code, IPCErrorCode::ConnectionError);
    EXPECT_EQ(client.SendRequest("x", false).code, IPCErrorCode::ConnectionError);
    EXPECT_EQ(client.GetReply(reply).code, IPCErrorCode::NoPendingRequest);
}

TEST_F(IPCClientTest, DestroyingTheFacadeWithARequestOutstandingReturns)
{
    Korvane::Testing::XpcTestService xpc("com.Korvane.Test", false, [](const std::string&) {
        Korvane::Testing::XpcTestService::Answer answer;
        answer.sendReply = false;
        return answer;
    });
    {
        IPCClient client("updater", "Test", IPCClient::XPC, nullptr, 0, false, true);
        ASSERT_EQ(client.SendRequest("x", true), ipcSuccess);
        ASSERT_TRUE(xpc.WaitForRequests(1));
    }
    // Reaching this line means the client's destructor returned even though the service never
    // replied.
    SUCCEED();
}
