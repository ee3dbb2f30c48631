#pragma once

#include "ipc/IMessageClient.h"
#include "platform/Xpc.h"

#include <cstdint>
#include <future>
#include <memory>

namespace Korvane::IPC {

// The message client over the platform's messaging runtime: reaches the service registered as
// "com.Korvane." + service name, sends each message as a dictionary {"source": client name as a
// string, "message": the bytes as data}, and takes replies through the runtime's reply handlers.
// Replies and notifications arrive on the runtime's thread.
class XPCClient : public IMessageClient
{
public:
    // `replyTimeout` bounds GetReply in milliseconds (0: no limit); `privileged` reaches a
    // system-wide service; `connectNow` connects at once.
    XPCClient(const std::string& clientName, const std::string& serviceName, NotificationHandler notificationHandler,
              uint32_t replyTimeout, bool privileged, bool connectNow);
    // Cancels the connection and returns once the runtime has delivered the cancellation: no
    // handler of this client runs after that.
    ~XPCClient() override;

    IPCErrorCode Send(const std::string& message, bool connectFirst) override;
    IPCErrorCode SendRequest(const std::string& message, bool connectFirst) override;
    // With a reply timeout that runs out, cancels the connection (so the next request connects
    // anew) and returns ConnectionError with `reply` untouched.
    IPCErrorCode GetReply(std::string& reply) override;
    std::pair<IPCErrorCode, bool> EnsureConnected() override;
    IPCErrorCode Connect() override;

private:
    // What one connection's event handler shares with the client.
    struct ConnectionState;
    // One request's result slot and reply text, shared with its reply handler.
    struct Request;

    void Disconnect();
    // RequestPending while a request is outstanding; connects first when asked.
    IPCErrorCode ReadyToSend(bool connectFirst);
    xpc_object_t BuildMessage(const std::string& message) const;

    xpc_connection_t connection = nullptr;
    std::shared_ptr<ConnectionState> state;
    std::shared_ptr<Request> request;
    std::future<IPCErrorCode> pendingReply;
    uint32_t replyTimeout;
    bool privileged;
    NotificationHandler notificationHandler;
};

} // namespace Korvane::IPC
