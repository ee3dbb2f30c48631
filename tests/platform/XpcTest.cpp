/*
 * Tests mach-service connections whose sockets live under a runtime folder that each case points
 * into its own temporary folder and that TearDown resets. Journal collects the strings produced by
 * client handlers, with the thread of each, and lets a test wait for one. Describe turns an event
 * or reply into such a string, and Message builds a dictionary carrying text under the "message"
 * key. SendJournaled sends that dictionary and journals the reply. The cases cover reply and event
 * order on cancel, a client with no service behind it, and a privileged client facing a listener
 * run by another user.
 */
#include "platform/Xpc.h"

#include "basictools/Settings.h"
#include "tests/ipc/AsNobody.h"
#include "tests/ipc/XpcTestService.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What a client connection's handlers saw, in order, and on which threads.
struct Journal
{
    // Guards both vectors; a test reading them directly must hold it, as the cases do after their
    // waits.
    std::mutex mutex;
    std::condition_variable changed;
    // Parallel to threads: threads[i] is the thread that added events[i].
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;

    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
    }
    bool WaitFor(const std::string& event)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits at most 20 seconds for the event to appear anywhere in the journal, not just as
        // the latest; false on timeout.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }
};

std::string Describe(xpc_object_t object)
{
    // The two connection errors get fixed words; anything else gives the bytes under "message", or
    // "?" when that key holds no data, e.g. a reply carrying "answered" gives "answered".
    if (object == XPC_ERROR_CONNECTION_INVALID)
        return "invalid";
    if (object == XPC_ERROR_CONNECTION_INTERRUPTED)
        return "interrupted";
    size_t length = 0;
    const void* bytes = xpc_dictionary_get_data(object, "message", &length);
    return bytes ? std::string(static_cast<const char*>(bytes), length) : "?";
}

// The caller owns the returned dictionary and must release it.
xpc_object_t Message(const std::string& text)
{
    xpc_object_t message = xpc_dictionary_create(nullptr, nullptr, 0);
    xpc_dictionary_set_data(message, "message", text.data(), text.size());
    return message;
}

// Sends `text` expecting a reply, which the journal records as `label` + " " + the reply.
void SendJournaled(xpc_connection_t client, Journal& journal, const std::string& text, const std::string& label)
{
    xpc_object_t message = Message(text);
    // The journal is captured by reference, so it must outlive every pending reply; the label is
    // captured by value.
    xpc_connection_send_message_with_reply(client, message, nullptr,
                                           [&journal, label](xpc_object_t reply) { journal.Add(label + " " + Describe(reply)); });
    xpc_release(message);
}

class XpcTest : public ::testing::Test
{
protected:
    // Points service sockets into this case's temporary folder; TearDown resets the settings
    // afterwards.
    void SetUp() override { Korvane::GetSettings().serviceRuntimeFolder = folder / "run"; }
    void TearDown() override { Korvane::ResetSettings(); }

    // A client of "com.Korvane.Test" that journals its events; `privileged` for the system domain.
    xpc_connection_t Client(Journal& journal, bool privileged)
    {
        // privileged selects the system domain flag; otherwise no flags are passed.
        xpc_connection_t client = xpc_connection_create_mach_service(
            "com.Korvane.Test", nullptr, privileged ? XPC_CONNECTION_MACH_SERVICE_PRIVILEGED : 0);
        // Connection-level events, such as invalid after cancel, are journaled as "event " plus
        // their description.
        xpc_connection_set_event_handler(client, [&journal](xpc_object_t event) { journal.Add("event " + Describe(event)); });
        xpc_connection_resume(client);
        return client;
    }

    Korvane::Testing::TempFolder folder;
};

} // namespace

// A service that answers "answer" at once and never answers the "hold" requests, which lets the
// test cancel with replies outstanding.
TEST_F(XpcTest, CancelFailsOutstandingRepliesThenDeliversInvalidLastOnTheRuntimeThread)
{
    // Counts every dictionary the service receives, answered or not; it is written from the
    // service's handler threads and read by the test thread.
    std::atomic<int> received{0};
    Journal listening;
    xpc_connection_t listener = xpc_connection_create_mach_service(
        "com.Korvane.Test", nullptr, XPC_CONNECTION_MACH_SERVICE_LISTENER);
    // Events that are not connections, such as invalid after the listener's cancel, go to the
    // listening journal; each new connection gets a handler of its own.
    xpc_connection_set_event_handler(listener, [&](xpc_object_t event) {
        if (xpc_get_type(event) != XPC_TYPE_CONNECTION)
        {
            listening.Add("listener " + Describe(event));
            return;
        }
        auto peer = reinterpret_cast<xpc_connection_t>(event);
        // The client is this same process, so the peer's pid must be ours.
        EXPECT_EQ(xpc_connection_get_pid(peer), ::getpid());
        // peer is captured by value so the handler can reply on it; everything else by reference
        // to this test's locals.
        xpc_connection_set_event_handler(peer, [&, peer](xpc_object_t message) {
            if (xpc_get_type(message) != XPC_TYPE_DICTIONARY)
                return;
            // Only "answer" is replied to; "hold 1" and "hold 2" are counted and left unanswered.
            if (Describe(message) == "answer")
            {
                // A reply made from the message is routed to that message's reply handler on the
                // client.
                xpc_object_t reply = xpc_dictionary_create_reply(message);
                xpc_dictionary_set_data(reply, "message", "answered", 8);
                xpc_connection_send_message(peer, reply);
                xpc_release(reply);
            }
            ++received;
        });
        xpc_connection_resume(peer);
    });
    xpc_connection_resume(listener);
    // Waits for the listener's socket so the client cannot try to connect before it exists.
    ASSERT_TRUE(Korvane::Testing::WaitForServiceSocket("com.Korvane.Test", false));

    Journal journal;
    xpc_connection_t client = Client(journal, false);
    // Three requests, journaled as "answer -> answered" and so on once replies or failures arrive.
    for (const char* text : {"answer", "hold 1", "hold 2"})
        SendJournaled(client, journal, text, std::string(text) + " ->");
    ASSERT_TRUE(journal.WaitFor("answer -> answered"));
    // Polls every 2 ms for up to 20 s until all three requests have reached the service, so the
    // cancel finds the two holds outstanding rather than unsent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(received.load(), 3) << "the service did not receive every request";
    xpc_connection_cancel(client);
    // The test expects invalid as the last delivery, so once it is seen the whole journal can be
    // checked.
    ASSERT_TRUE(journal.WaitFor("event invalid"));
    xpc_release(client);

    std::lock_guard<std::mutex> lock(journal.mutex);
    // Both unanswered replies fail with invalid, in send order, before the connection's own
    // invalid event.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"answer -> answered", "hold 1 -> invalid", "hold 2 -> invalid",
                                                        "event invalid"}));
    // Every handler must have run on a thread other than the test's.
    for (std::thread::id thread : journal.threads)
        EXPECT_NE(thread, std::this_thread::get_id());
    // Cancelling the listener must deliver invalid to its own handler as well.
    xpc_connection_cancel(listener);
    EXPECT_TRUE(listening.WaitFor("listener invalid"));
    xpc_release(listener);
}

TEST_F(XpcTest, MissingServiceIsInvalid)
{
    // Nothing listens on this privileged name in this case's runtime folder, so the reply fails
    // with invalid before the connection's invalid event.
    Journal journal;
    xpc_connection_t client = Client(journal, true);
    SendJournaled(client, journal, "hello", "reply");
    ASSERT_TRUE(journal.WaitFor("event invalid"));
    std::lock_guard<std::mutex> lock(journal.mutex);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"reply invalid", "event invalid"}));
    xpc_release(client);
}

// Only the superuser can be a system service: a socket in its place held by anyone else is not
// connected to.
TEST_F(XpcTest, PrivilegedConnectionRefusesAPeerThatIsNotTheSuperuser)
{
    // Starting a child as another user needs the superuser.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to start a service as another user";
    ::mkdir((folder / "run").c_str(), 0777);
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((folder / "run").c_str(), 0777), 0);
    // The child listens under the privileged name; it exits 3 if any message reaches it and 101 if
    // its socket never appears.
    const pid_t child = Korvane::Testing::StartAsNobody([] {
        xpc_connection_t impostor = xpc_connection_create_mach_service(
            "com.Korvane.Test", nullptr, XPC_CONNECTION_MACH_SERVICE_LISTENER | XPC_CONNECTION_MACH_SERVICE_PRIVILEGED);
        xpc_connection_set_event_handler(impostor, [](xpc_object_t event) {
            if (xpc_get_type(event) == XPC_TYPE_CONNECTION)
            {
                auto peer = reinterpret_cast<xpc_connection_t>(event);
                xpc_connection_set_event_handler(peer, [](xpc_object_t message) {
                    if (xpc_get_type(message) == XPC_TYPE_DICTIONARY)
                        ::_exit(3); // a message reached the impostor
                });
                xpc_connection_resume(peer);
            }
        });
        xpc_connection_resume(impostor);
        if (!Korvane::Testing::WaitForServiceSocket("com.Korvane.Test", true))
            ::_exit(101); // the parent sees a child that never started
    });
    ASSERT_GT(child, 0);
    Journal journal;
    xpc_connection_t client = Client(journal, true);
    SendJournaled(client, journal, "run something", "reply");
    // The client does not connect to a socket held by a user other than the superuser, so the
    // request fails with invalid.
    ASSERT_TRUE(journal.WaitFor("event invalid"));
    xpc_release(client);
    // The failure message names what a false result means in this case: the impostor received a
    // message.
    EXPECT_TRUE(Korvane::Testing::StopChild(child)) << "the impostor received a message";
    std::lock_guard<std::mutex> lock(journal.mutex);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"reply invalid", "event invalid"}));
}
