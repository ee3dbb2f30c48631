/*
 * Runs a listener on the messaging runtime for the clients' tests. All data lives in a State
 * shared by the object and every handler, so a handler can never reach a freed object. The
 * listener's handler retains each new peer, counts it as live and installs a per-peer handler.
 * That handler runs the script, records the request and its source, and then sends notifications
 * and a reply as the Answer says. Stop cancels the listener, waits for its last event, cancels
 * every peer and waits until each has reported that it is invalid before releasing them.
 */
#include "tests/ipc/XpcTestService.h"

#include "ipc/IPCConstants.h"

#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace Korvane::Testing {

struct XpcTestService::State
{
    Script script;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> requests;
    std::vector<std::string> sources;
    // Each peer stays retained from acceptance until Stop, which also makes the raw peer captured
    // by its handler valid until then.
    std::vector<xpc_connection_t> peers; // retained until the service goes
    // Raised for each accepted peer and lowered when that peer reports that it is invalid; Stop
    // waits for it to reach 0.
    size_t livePeers = 0;
    // Set by the listener's first event that is not a new connection, after which no peer is
    // added.
    bool listenerDone = false;
};

namespace {

void SendNotification(xpc_connection_t peer, const std::string& text, bool withMessage)
{
    // A new dictionary carries no reply context, so the client gets it as an unsolicited message.
    // The text goes in as data with its size, and it is left out when withMessage is false.
    xpc_object_t message = xpc_dictionary_create(nullptr, nullptr, 0);
    xpc_dictionary_set_string(message, IPC::sourceKey, "service");
    if (withMessage)
        xpc_dictionary_set_data(message, IPC::messageKey, text.data(), text.size());
    xpc_connection_send_message(peer, message);
    xpc_release(message);
}

} // namespace

bool WaitForServiceSocket(const std::string& name, bool privileged, std::chrono::milliseconds deadline)
{
    const std::string path = XpcServiceSocketPath(name, privileged);
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The name and domain map to one socket path, which is checked every 2 ms until it exists or
    // the deadline passes.
    while (::access(path.c_str(), F_OK) != 0)
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

XpcTestService::XpcTestService(const std::string& name, bool privileged, Script script)
    : state(std::make_shared<State>())
{
    state->script = std::move(script);
    listener = xpc_connection_create_mach_service(
        name.c_str(), nullptr, XPC_CONNECTION_MACH_SERVICE_LISTENER | (privileged ? XPC_CONNECTION_MACH_SERVICE_PRIVILEGED : 0));
    // The handlers capture this copy instead of this, so they keep the State alive on their own.
    std::shared_ptr<State> shared = state;
    xpc_connection_set_event_handler(listener, [shared](xpc_object_t event) {
        // Any event on the listener other than a connection, such as the error after cancelling,
        // marks it as done.
        if (xpc_get_type(event) != XPC_TYPE_CONNECTION)
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->listenerDone = true;
            shared->changed.notify_all();
            return;
        }
        auto peer = reinterpret_cast<xpc_connection_t>(event);
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->peers.push_back(xpc_retain(peer));
            ++shared->livePeers;
        }
        xpc_connection_set_event_handler(peer, [shared, peer](xpc_object_t message) {
            if (xpc_get_type(message) == XPC_TYPE_ERROR)
            {
                // Only the invalid error ends a peer; any other error leaves the live count as it
                // is.
                if (message == XPC_ERROR_CONNECTION_INVALID)
                {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    --shared->livePeers;
                    shared->changed.notify_all();
                }
                return;
            }
            size_t length = 0;
            const void* bytes = xpc_dictionary_get_data(message, IPC::messageKey, &length);
            // A message without data is recorded as an empty request.
            const std::string request = bytes ? std::string(static_cast<const char*>(bytes), length) : "";
            const char* source = xpc_dictionary_get_string(message, IPC::sourceKey);
            // The script runs outside the lock, so a script that calls back into Requests cannot
            // deadlock.
            const Answer answer = shared->script(request);
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                shared->requests.push_back(request);
                shared->sources.push_back(source ? source : "");
                shared->changed.notify_all();
            }
            // The delay blocks this handler, so the notifications and the reply follow the
            // recording by at least the delay.
            std::this_thread::sleep_for(answer.delay);
            for (const std::string& notification : answer.notifications)
                SendNotification(peer, notification, true);
            if (answer.notificationWithoutMessage)
                SendNotification(peer, "", false);
            if (answer.dropConnection)
            {
                // Cancelling makes the peer's own invalid event lower the live count later, so no
                // reply is built.
                xpc_connection_cancel(peer);
                return;
            }
            // The runtime gives no reply object for a message that asked for none, as from a plain
            // Send, so such requests are only recorded.
            xpc_object_t reply = xpc_dictionary_create_reply(message);
            if (reply && answer.sendReply)
            {
                if (answer.withMessage)
                    xpc_dictionary_set_data(reply, IPC::messageKey, answer.reply.data(), answer.reply.size());
                xpc_connection_send_message(peer, reply);
            }
            if (reply)
                xpc_release(reply);
        });
        // Neither the peer nor, below, the listener delivers events before it is resumed.
        xpc_connection_resume(peer);
    });
    xpc_connection_resume(listener);
    // The listener binds on its runtime thread: a test must not talk to it before its socket
    // exists. No destructor runs for a constructor that throws, hence the explicit Stop.
    if (!WaitForServiceSocket(name, privileged))
    {
        Stop();
        throw std::runtime_error("the socket of service " + name + " never appeared");
    }
}

XpcTestService::~XpcTestService()
{
    Stop();
}

void XpcTestService::Stop()
{
    xpc_connection_cancel(listener);
    std::vector<xpc_connection_t> peers;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        // Waiting for the listener's last event means no new peer can be added once the list is
        // copied.
        state->changed.wait(lock, [this] { return state->listenerDone; });
        // The peers are cancelled from a copy outside the lock, because their handlers take the
        // same mutex.
        peers = state->peers;
    }
    for (xpc_connection_t peer : peers)
        xpc_connection_cancel(peer);
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        // Releasing before every invalid event has arrived could free peers that handlers still
        // use.
        state->changed.wait(lock, [this] { return state->livePeers == 0; });
    }
    for (xpc_connection_t peer : peers)
        xpc_release(peer);
    xpc_release(listener);
}

std::vector<std::string> XpcTestService::Requests() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->requests;
}

std::vector<std::string> XpcTestService::Sources() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->sources;
}

bool XpcTestService::WaitForRequests(size_t count, std::chrono::milliseconds deadline) const
{
    std::unique_lock<std::mutex> lock(state->mutex);
    // The predicate form covers an already reached count and spurious wakeups; false means the
    // deadline passed first.
    return state->changed.wait_for(lock, deadline, [&] { return state->requests.size() >= count; });
}

} // namespace Korvane::Testing
