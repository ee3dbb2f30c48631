/*
 * Tests SocketClient against SocketTestService, whose handler returns a list of steps for each
 * request. A step is a frame to write, with an optional pause before it, or a close of the
 * connection. The fixture aims the socket path prefix at a temporary folder, and Serve wraps a
 * handler that looks only at the body. The cases cover sending, replies, notifications that reach
 * the handler on a worker thread, contract errors, read failures, reconnection, destruction with a
 * request outstanding, and the privileged client's check of its peer.
 */
#include "ipc/SocketClient.h"

#include "basictools/Settings.h"
#include "ipc/SocketFrame.h"
#include "tests/ipc/AsNobody.h"
#include "tests/ipc/SocketTestService.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

using namespace Korvane::IPC;
using Korvane::Testing::SocketTestService;
using Step = SocketTestService::Step;
using namespace std::chrono_literals;

namespace {

class SocketClientTest : public ::testing::Test
{
protected:
    void SetUp() override { Korvane::GetSettings().socketPathPrefix = folder.Path() + "/Korvane."; }
    void TearDown() override { Korvane::ResetSettings(); }

    // The path the prefix gives for service "Test", where every service in this file listens.
    std::string SocketPath() const { return folder.Path() + "/Korvane.Test"; }

    // A service that answers every request with the steps `answer` gives.
    std::unique_ptr<SocketTestService> Serve(std::function<std::vector<Step>(const std::string&)> answer)
    {
        return std::make_unique<SocketTestService>(
            SocketPath(), [answer](const std::string& body, bool) { return answer(body); });
    }

    Korvane::Testing::TempFolder folder;
};

} // namespace

TEST_F(SocketClientTest, RequestGetsReplyAndNotificationsInterleavedReachTheHandler)
{
    auto service = Serve([](const std::string& body) {
        return std::vector<Step>{{SocketTestService::Notification("first")},
                                 {SocketTestService::Notification("second"), 20ms},
                                 {SocketTestService::Frame("message", "echo " + body, false), 20ms}};
    });
    std::vector<std::string> notifications; // written on the worker, read after GetReply
    std::mutex mutex;
    SocketClient client("updater", "Test", [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        notifications.push_back(text);
    }, 5000, true);
    // The service writes two notifications before the reply, the second one and the reply each
    // after 20 ms, so the handler must hold both once GetReply has returned.
    ASSERT_EQ(client.SendRequest("GETVERSION", true), ipcSuccess);
    std::string reply;
    EXPECT_EQ(client.GetReply(reply), ipcSuccess);
    EXPECT_EQ(reply, "echo GETVERSION");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(notifications, (std::vector<std::string>{"first", "second"}));
}

TEST_F(SocketClientTest, SendWritesAFrameWithoutReplyFlag)
{
    std::atomic<bool> expectedReply{true};
    SocketTestService service(SocketPath(), [&](const std::string&, bool expectsReply) {
        expectedReply = expectsReply;
        // An empty step list writes nothing back, which fits a send that expects no reply.
        return std::vector<Step>{};
    });
    SocketClient client("updater", "Test", nullptr, 5000, false);
    EXPECT_EQ(client.Send("hello", true), ipcSuccess);
    ASSERT_TRUE(service.WaitForRequests(1));
    EXPECT_EQ(service.Requests(), std::vector<std::string>{"hello"});
    EXPECT_FALSE(expectedReply);
}

TEST_F(SocketClientTest, ContractErrors)
{
    auto service = Serve([](const std::string&) { return std::vector<Step>{{SocketTestService::Reply("r"), 100ms}}; });
    SocketClient client("updater", "Test", nullptr, 5000, true);
    std::string reply = "untouched";
    // With nothing sent, GetReply fails and leaves `reply` as it was.
    EXPECT_EQ(client.GetReply(reply).code, IPCErrorCode::NoPendingRequest);
    EXPECT_EQ(reply, "untouched");
    ASSERT_EQ(client.SendRequest("one", true), ipcSuccess);
    // While the first request waits for its delayed reply, both a second request and a plain send
    // are refused, and the service never sees them.
    EXPECT_EQ(client.SendRequest("two", true).code, IPCErrorCode::RequestPending);
    EXPECT_EQ(client.Send("three", true).code, IPCErrorCode::RequestPending);
    EXPECT_EQ(client.GetReply(reply), ipcSuccess);
    EXPECT_EQ(reply, "r");
    EXPECT_EQ(service->Requests(), std::vector<std::string>{"one"});
}

TEST_F(SocketClientTest, NoServiceIsAConnectionError)
{
    SocketClient client("updater", "Test", nullptr, 100, true);
    EXPECT_EQ(client.SendRequest("x", true).code, IPCErrorCode::ConnectionError);
    EXPECT_EQ(client.Send("x", true).code, IPCErrorCode::ConnectionError);
    EXPECT_EQ(client.Connect().code, IPCErrorCode::ConnectionError);
}

// One read-failure case: the client's timeout, the steps the service plays back, and the code and
// reply GetReply must give.
struct FailureCase
{
    const char* name;
    uint32_t timeout;
    std::vector<Step> steps;
    int32_t code;
    const char* reply;
};

TEST_F(SocketClientTest, RequestFailures)
{
    // A 2000-byte body framed with its length, cut short after 1004 bytes, so the announced length
    // is never reached.
    std::string partial = SocketFrame::WithLength(std::string(2000, 'x')).substr(0, 1004);
    // The late reply's pause is far beyond any timeout here; it costs nothing, because destroying
    // the service ends a pause at once.
    const FailureCase cases[] = {
        {"reply later than the timeout", 100, {{SocketTestService::Reply("late"), 60s}}, IPCErrorCode::NoError, ""},
        {"no reply with timeout 0", 0, {}, IPCErrorCode::NoError, ""},
        {"service closes while waiting", 5000, {{"", 20ms, true}}, IPCErrorCode::ConnectionError, ""},
        {"partial frame", 3000, {{partial}}, IPCErrorCode::Timeout, ""},
        {"source line of exactly source", 5000, {{SocketFrame::WithLength("source\nmessage:ok")}},
         IPCErrorCode::MalformedMessage, ""},
        {"negative length", 5000, {{std::string("\xff\xff\xff\xff", 4)}}, IPCErrorCode::MalformedMessage, ""},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SocketTestService service(SocketPath(), [&](const std::string&, bool) { return c.steps; });
        SocketClient client("updater", "Test", nullptr, c.timeout, true);
        ASSERT_EQ(client.SendRequest("q", true), ipcSuccess);
        std::string reply = "untouched";
        // The expected codes show two kinds of silence. A reply that never starts within the
        // timeout, or no reply under timeout 0, ends with NoError, while a frame that starts and
        // then stalls ends with Timeout. Every case leaves `reply` empty.
        EXPECT_EQ(client.GetReply(reply).code, c.code);
        EXPECT_EQ(reply, c.reply);
    }
}

TEST_F(SocketClientTest, ReconnectsAfterTheServiceClosedTheConnection)
{
    int calls = 0;
    auto service = Serve([&](const std::string&) {
        return ++calls == 1 ? std::vector<Step>{{"", 0ms, true}} : std::vector<Step>{{SocketTestService::Reply("ok")}};
    });
    SocketClient client("updater", "Test", nullptr, 5000, true);
    std::string reply;
    ASSERT_EQ(client.SendRequest("a", true), ipcSuccess);
    // The service closes the first request's connection, so its reply fails. The next SendRequest
    // connects anew and gets an answer.
    EXPECT_EQ(client.GetReply(reply).code, IPCErrorCode::ConnectionError);
    ASSERT_EQ(client.SendRequest("b", true), ipcSuccess);
    EXPECT_EQ(client.GetReply(reply), ipcSuccess);
    EXPECT_EQ(reply, "ok");
}

TEST_F(SocketClientTest, DestroyingWithARequestOutstandingWaitsForItsOutcome)
{
    auto service = Serve([](const std::string& body) {
        // Only the request "answered" gets a reply, 200 ms later; any other request gets none.
        return body == "answered" ? std::vector<Step>{{SocketTestService::Reply("r"), 200ms}} : std::vector<Step>{};
    });
    // Each client is destroyed once its request has reached the service, so that the request is
    // really outstanding rather than dropped before it was written.
    {
        // The reply comes while the destructor waits for it.
        SocketClient client("updater", "Test", nullptr, 5000, true);
        ASSERT_EQ(client.SendRequest("answered", true), ipcSuccess);
        ASSERT_TRUE(service->WaitForRequests(1));
    }
    {
        // The service never answers: the destructor still returns once the timeout has passed.
        SocketClient client("updater", "Test", nullptr, 300, true);
        ASSERT_EQ(client.SendRequest("unanswered", true), ipcSuccess);
        ASSERT_TRUE(service->WaitForRequests(2));
    }
    EXPECT_EQ(service->Requests(), (std::vector<std::string>{"answered", "unanswered"}));
}

// The socket lives where anyone may create it first; a privileged client only talks to a peer
// running as the superuser.
TEST_F(SocketClientTest, PrivilegedClientRefusesAServiceNotRunByTheSuperuser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to start a service as another user";
    // The temporary folder is opened to every user, so the child running as nobody can create the
    // socket there.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0);
    const std::string path = SocketPath();
    std::unique_ptr<SocketTestService> impostor;
    // The impostor's handler exits its process with status 3 if any request reaches it. StopChild
    // then sees an exit instead of a stop by SIGTERM.
    const pid_t child = Korvane::Testing::StartAsNobody([&] {
        impostor = std::make_unique<SocketTestService>(path, [](const std::string&, bool) {
            ::_exit(3); // a command reached the impostor
            return std::vector<Step>{};
        });
    });
    ASSERT_GT(child, 0);
    {
        SocketClient privileged("updater", "Test", nullptr, 2000, false, true);
        // The privileged client refuses this peer, so the command never reaches it.
        EXPECT_EQ(privileged.SendRequest("run id", true).code, IPCErrorCode::ConnectionError);
        SocketClient ordinary("updater", "Test", nullptr, 2000, false, false);
        // An ordinary client connects to the same socket without complaint, so the refusal comes
        // from the privileged flag.
        EXPECT_EQ(ordinary.EnsureConnected().first, ipcSuccess);
    }
    EXPECT_TRUE(Korvane::Testing::StopChild(child)) << "the impostor received a command";
}
