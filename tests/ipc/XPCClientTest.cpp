/*
 * Tests the message client against a scriptable service that runs in the test process. The fixture
 * sends the runtime's sockets to a temporary folder and resets the settings afterwards. Each test
 * builds a service with a script and then a client with source "updater", short name "Test", an
 * optional notification handler, a limit, a domain flag and a final flag. The tests expect the
 * short name to reach the service registered under the prefixed name. They cover the round trip in
 * both domains, misuse errors, timeouts, an absent or dropping service, notifications, and
 * destruction while a request is outstanding.
 */
#include "ipc/XPCClient.h"

#include "basictools/Settings.h"
#include "tests/ipc/XpcTestService.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Korvane::IPC;
using Korvane::Testing::XpcTestService;
using Answer = XpcTestService::Answer;
using namespace std::chrono_literals;

namespace {

class XPCClientTest : public ::testing::Test
{
protected:
    // Points the runtime folder at a "run" folder inside the temporary folder, so each test gets
    // its own sockets.
    void SetUp() override { Korvane::GetSettings().serviceRuntimeFolder = folder.Path() + "/run"; }
    void TearDown() override { Korvane::ResetSettings(); }

    static XpcTestService::Script Echo()
    {
        // Answers every request with "echo " in front of it, so "GETVERSION" gets "echo
        // GETVERSION".
        return [](const std::string& request) {
            Answer answer;
            answer.reply = "echo " + request;
            return answer;
        };
    }

    Korvane::Testing::TempFolder folder;
};

} // namespace

TEST_F(XPCClientTest, RequestReachesThePrefixedServiceAndGetsItsReply)
{
    // The loop runs both domains. Each pass builds and destroys its own service and client, so the
    // two passes never share a listener.
    for (bool privileged : {false, true})
    {
        XpcTestService service("com.Korvane.Test", privileged, Echo());
        XPCClient client("updater", "Test", nullptr, 0, privileged, true);
        ASSERT_EQ(client.SendRequest("GETVERSION", true), ipcSuccess);
        std::string reply;
        EXPECT_EQ(client.GetReply(reply), ipcSuccess);
        EXPECT_EQ(reply, "echo GETVERSION");
        EXPECT_EQ(client.Send("note", true), ipcSuccess);
        // Send does not wait for the service, so the second request may arrive after Send returns;
        // hence the wait before the lists are compared.
        ASSERT_TRUE(service.WaitForRequests(2));
        EXPECT_EQ(service.Requests(), (std::vector<std::string>{"GETVERSION", "note"}));
        EXPECT_EQ(service.Sources(), (std::vector<std::string>{"updater", "updater"}));
    }
}

TEST_F(XPCClientTest, ContractErrorsAndAReplyWithoutMessage)
{
    // The 50 ms delay keeps the first request pending while the second and third calls are made.
    XpcTestService service("com.Korvane.Test", false, [](const std::string&) {
        Answer answer;
        answer.withMessage = false;
        answer.delay = 50ms;
        return answer;
    });
    XPCClient client("updater", "Test", nullptr, 0, false, true);
    std::string reply = "untouched";
    // With no request pending, GetReply fails and leaves the output alone.
    EXPECT_EQ(client.GetReply(reply).code, IPCErrorCode::NoPendingRequest);
    EXPECT_EQ(reply, "untouched");
    ASSERT_EQ(client.SendRequest("one", true), ipcSuccess);
    EXPECT_EQ(client.SendRequest("two", true).code, IPCErrorCode::RequestPending);
    EXPECT_EQ(client.Send("three", true).code, IPCErrorCode::RequestPending);
    EXPECT_EQ(client.GetReply(reply), ipcSuccess);
    // A reply dictionary without a message entry counts as success with an empty body.
    EXPECT_EQ(reply, "");
    // Only "one" reached the service, so the calls rejected as pending sent nothing.
    EXPECT_EQ(service.Requests(), std::vector<std::string>{"one"});
}

TEST_F(XPCClientTest, SlowReplyTimesOutCancelsAndTheNextRequestReconnects)
{
    // The slow request is never answered; the limit leaves the fast one ample time.
    XpcTestService service("com.Korvane.Test", false, [](const std::string& request) {
        Answer answer;
        answer.reply = "fast";
        answer.sendReply = request != "slow";
        return answer;
    });
    // 5000 is the limit within which the fast request must be answered and past which the slow one
    // fails.
    XPCClient client("updater", "Test", nullptr, 5000, false, true);
    ASSERT_EQ(client.SendRequest("slow", true), ipcSuccess);
    std::string reply = "untouched";
    EXPECT_EQ(client.GetReply(reply).code, IPCErrorCode::ConnectionError);
    EXPECT_EQ(reply, "untouched");
    // A true second value is expected here, which by the assertion message shows the timed-out
    // connection was dropped and made again.
    EXPECT_TRUE(client.EnsureConnected().second) << "the timed-out connection was not dropped";
    ASSERT_EQ(client.SendRequest("fast", true), ipcSuccess);
    EXPECT_EQ(client.GetReply(reply), ipcSuccess);
    EXPECT_EQ(reply, "fast");
}

TEST_F(XPCClientTest, ServiceAbsentOrDroppingIsAConnectionError)
{
    {
        // No service is registered under the prefixed "Absent" name. Sending still reports
        // success, and the failure shows up only when the reply is fetched.
        XPCClient client("updater", "Absent", nullptr, 0, true, true);
        ASSERT_EQ(client.SendRequest("x", true), ipcSuccess);
        std::string reply;
        EXPECT_EQ(client.GetReply(reply).code, IPCErrorCode::ConnectionError);
        EXPECT_TRUE(client.EnsureConnected().second);
    }
    int calls = 0;
    XpcTestService service("com.Korvane.Test", false, [&](const std::string&) {
        Answer answer;
        // Only the first call drops the connection, because later calls see calls above 1.
        answer.dropConnection = ++calls == 1;
        answer.reply = "ok";
        return answer;
    });
    XPCClient client("updater", "Test", nullptr, 0, false, true);
    std::string reply;
    ASSERT_EQ(client.SendRequest("run", true), ipcSuccess);
    EXPECT_EQ(client.GetReply(reply).code, IPCErrorCode::ConnectionError);
    // An interrupted connection stays usable: the same request goes through on the next try.
    ASSERT_EQ(client.SendRequest("run", true), ipcSuccess);
    EXPECT_EQ(client.GetReply(reply), ipcSuccess);
    EXPECT_EQ(reply, "ok");
}

TEST_F(XPCClientTest, NotificationsReachTheHandlerOrAreIgnoredWithoutOne)
{
    XpcTestService service("com.Korvane.Test", false, [](const std::string&) {
        Answer answer;
        answer.notifications = {"progress 1", "progress 2"};
        answer.notificationWithoutMessage = true;
        answer.reply = "done";
        return answer;
    });
    std::mutex mutex;
    std::vector<std::string> received;
    {
        // The handler runs on another thread, so it fills the list under the mutex.
        XPCClient client("updater", "Test", [&](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(text);
        }, 0, false, true);
        ASSERT_EQ(client.SendRequest("go", true), ipcSuccess);
        std::string reply;
        EXPECT_EQ(client.GetReply(reply), ipcSuccess);
        EXPECT_EQ(reply, "done");
    }
    // The service sends both notifications before the reply, and the one without a message never
    // reaches the handler, so only the two bodies arrive, in order.
    EXPECT_EQ(received, (std::vector<std::string>{"progress 1", "progress 2"}));

    // Without a handler, the same notifications must not stop the reply from arriving.
    XPCClient silent("updater", "Test", nullptr, 0, false, true);
    ASSERT_EQ(silent.SendRequest("go", true), ipcSuccess);
    std::string reply;
    EXPECT_EQ(silent.GetReply(reply), ipcSuccess);
    EXPECT_EQ(reply, "done");
}

TEST_F(XPCClientTest, DestroyingWithARequestOutstandingReturnsAndNoHandlerRunsAfterwards)
{
    auto service = std::make_unique<XpcTestService>("com.Korvane.Test", false, [](const std::string&) {
        Answer answer;
        answer.sendReply = false;
        answer.notifications = {"late"};
        answer.delay = 200ms;
        return answer;
    });
    // The handler holds a copy of alive, so use_count shows whether the runtime still keeps the
    // handler; afterDestruction counts calls made once alive is false.
    auto alive = std::make_shared<std::atomic<bool>>(true);
    std::atomic<int> afterDestruction{0};
    {
        XPCClient client("updater", "Test", [alive, &afterDestruction](const std::string&) {
            if (!*alive)
                ++afterDestruction;
        }, 0, false, true);
        ASSERT_EQ(client.SendRequest("never answered", true), ipcSuccess);
        // Waiting until the service has the request makes sure the client is destroyed while the
        // service is still in its 200 ms delay.
        ASSERT_TRUE(service->WaitForRequests(1));
    }
    *alive = false;
    // The service sends its notification after the client is gone. Once the service is destroyed
    // its handler has finished, so the notification has been sent (or failed to be); once the
    // runtime has let go of the client's handler state (the handler holds the only other
    // reference to `alive`), no handler of that client can run any more and the count is final.
    service.reset();
    // The runtime may let go of the handler some time after the service is gone, so the count is
    // polled for up to 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (alive.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(alive.use_count(), 1) << "the runtime still holds the client's handler";
    EXPECT_EQ(afterDestruction, 0);
}
