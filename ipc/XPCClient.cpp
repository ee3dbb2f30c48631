#include "ipc/XPCClient.h"

#include "ipc/IPCConstants.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Korvane::IPC {

struct XPCClient::ConnectionState
{
    // Set when the connection is made; cleared once the runtime reports it invalid.
    std::atomic<bool> connected{true};
    NotificationHandler notificationHandler;
    std::mutex mutex;
    std::condition_variable cancellationDelivered;
    bool invalid = false; // the runtime has delivered the connection's end: no handler runs again
};

struct XPCClient::Request
{
    std::promise<IPCErrorCode> slot;
    std::string replyText; // written before the slot is fulfilled
    std::atomic<bool> fulfilled{false};

    void Fulfil(IPCErrorCode::Code code)
    {
        if (!fulfilled.exchange(true))
            slot.set_value(IPCErrorCode(code));
    }
};

XPCClient::XPCClient(const std::string& clientName, const std::string& serviceName,
                     NotificationHandler handler, uint32_t timeout, bool isPrivileged, bool connectNow)
    : IMessageClient(clientName, serviceName), replyTimeout(timeout), privileged(isPrivileged),
      notificationHandler(std::move(handler))
{
    if (connectNow)
        EnsureConnected();
}

XPCClient::~XPCClient()
{
    Disconnect();
}

// Cancels the connection, lets an outstanding reply complete (the runtime fails it once the
// connection is cancelled), and waits for the runtime to deliver the cancellation. Waiting for
// that event rather than for a fixed time is what keeps the handlers, which run on the runtime's
// thread, from ever running after the client is gone.
void XPCClient::Disconnect()
{
    if (connection)
        xpc_connection_cancel(connection);
    if (pendingReply.valid())
        pendingReply.get();
    request.reset();
    if (state)
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->cancellationDelivered.wait(lock, [this] { return state->invalid; });
    }
    if (connection)
    {
        xpc_release(connection);
        connection = nullptr;
    }
    state.reset();
}

IPCErrorCode XPCClient::Connect()
{
    Disconnect();
    const std::string registeredName = serviceNamePrefix + service;
    auto connectionState = std::make_shared<ConnectionState>();
    connectionState->notificationHandler = notificationHandler;
    state = connectionState;
    connection = xpc_connection_create_mach_service(registeredName.c_str(), nullptr,
                                                    privileged ? XPC_CONNECTION_MACH_SERVICE_PRIVILEGED : 0);
    xpc_connection_t handle = connection; // the runtime keeps it alive while its handlers run
    xpc_connection_set_event_handler(connection, [connectionState, handle](xpc_object_t event) {
        if (xpc_get_type(event) == XPC_TYPE_ERROR)
        {
            if (event == XPC_ERROR_TERMINATION_IMMINENT)
            {
                xpc_connection_cancel(handle);
            }
            else if (event != XPC_ERROR_CONNECTION_INTERRUPTED)
            {
                connectionState->connected = false;
                if (event == XPC_ERROR_CONNECTION_INVALID)
                {
                    std::lock_guard<std::mutex> lock(connectionState->mutex);
                    connectionState->invalid = true;
                    connectionState->cancellationDelivered.notify_all();
                }
            }
            return;
        }
        if (xpc_get_type(event) != XPC_TYPE_DICTIONARY || !connectionState->notificationHandler)
            return;
        size_t length = 0;
        const void* bytes = xpc_dictionary_get_data(event, messageKey, &length);
        if (bytes)
            connectionState->notificationHandler(std::string(static_cast<const char*>(bytes), length));
    });
    xpc_connection_resume(connection);
    return ipcSuccess;
}

std::pair<IPCErrorCode, bool> XPCClient::EnsureConnected()
{
    if (state && state->connected)
        return {ipcSuccess, false};
    return {Connect(), true};
}

xpc_object_t XPCClient::BuildMessage(const std::string& message) const
{
    xpc_object_t dictionary = xpc_dictionary_create(nullptr, nullptr, 0);
    xpc_dictionary_set_string(dictionary, sourceKey, name.c_str());
    xpc_dictionary_set_data(dictionary, messageKey, message.data(), message.size());
    return dictionary;
}

// Connecting never fails here: a missing service shows in the reply.
IPCErrorCode XPCClient::ReadyToSend(bool connectFirst)
{
    if (pendingReply.valid())
        return IPCErrorCode(IPCErrorCode::RequestPending);
    if (connectFirst)
        EnsureConnected();
    return connection ? ipcSuccess : IPCErrorCode(IPCErrorCode::ConnectionError);
}

IPCErrorCode XPCClient::Send(const std::string& message, bool connectFirst)
{
    if (const IPCErrorCode refused = ReadyToSend(connectFirst))
        return refused;
    xpc_object_t dictionary = BuildMessage(message);
    xpc_connection_send_message(connection, dictionary);
    xpc_release(dictionary);
    return ipcSuccess;
}

IPCErrorCode XPCClient::SendRequest(const std::string& message, bool connectFirst)
{
    if (const IPCErrorCode refused = ReadyToSend(connectFirst))
        return refused;
    auto current = std::make_shared<Request>();
    request = current;
    pendingReply = current->slot.get_future();
    std::shared_ptr<ConnectionState> connectionState = state;
    xpc_object_t dictionary = BuildMessage(message);
    xpc_connection_send_message_with_reply(connection, dictionary, nullptr, [current, connectionState](xpc_object_t reply) {
        if (xpc_get_type(reply) == XPC_TYPE_ERROR)
        {
            const bool lost = reply == XPC_ERROR_CONNECTION_INVALID || reply == XPC_ERROR_CONNECTION_INTERRUPTED;
            // Cleared here too, before the caller learns of the failure, so that its next
            // request connects anew instead of racing the event handler.
            if (reply == XPC_ERROR_CONNECTION_INVALID)
                connectionState->connected = false;
            current->Fulfil(lost ? IPCErrorCode::ConnectionError : IPCErrorCode::ServiceError);
            return;
        }
        size_t length = 0;
        if (const void* bytes = xpc_dictionary_get_data(reply, messageKey, &length))
            current->replyText.assign(static_cast<const char*>(bytes), length);
        current->Fulfil(IPCErrorCode::NoError);
    });
    xpc_release(dictionary);
    return ipcSuccess;
}

IPCErrorCode XPCClient::GetReply(std::string& reply)
{
    if (!pendingReply.valid())
        return IPCErrorCode(IPCErrorCode::NoPendingRequest);
    if (replyTimeout > 0 &&
        pendingReply.wait_for(std::chrono::milliseconds(replyTimeout)) != std::future_status::ready)
    {
        // Too slow: give up on the connection; the runtime then fails the reply.
        xpc_connection_cancel(connection);
        state->connected = false;
        const IPCErrorCode result = pendingReply.get();
        request.reset();
        return result;
    }
    const IPCErrorCode result = pendingReply.get();
    reply = request->replyText;
    request.reset();
    return result;
}

} // namespace Korvane::IPC
