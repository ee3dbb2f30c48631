#pragma once

#include "ipc/IPCErrorCode.h"

#include <functional>
#include <string>
#include <utility>

namespace Korvane::IPC {

// Receives the body of each unsolicited message from the service, on the transport's thread.
using NotificationHandler = std::function<void(const std::string&)>;

// A client that exchanges short messages with one named local service.
//
// At most one request is outstanding: SendRequest arms a one-shot result slot that the reply (or
// the error in its place) fulfils exactly once, and GetReply takes it. Destroying a client with a
// request outstanding waits until the transport has fulfilled that request's slot. Operations
// never throw or log; they report through IPCErrorCode. One thread at a time uses a client.
class IMessageClient
{
public:
    IMessageClient(std::string clientName, std::string serviceName)
        : name(std::move(clientName)), service(std::move(serviceName))
    {
    }
    virtual ~IMessageClient() = default;
    IMessageClient(const IMessageClient&) = delete;
    IMessageClient& operator=(const IMessageClient&) = delete;

    // Replaces the name sent as the source of every later message.
    virtual void SetName(const std::string& clientName) { name = clientName; }

    // Sends a message that expects no reply; RequestPending while a request is outstanding.
    virtual IPCErrorCode Send(const std::string& message, bool connectFirst) = 0;
    // Sends a request and arms the client for its one reply; RequestPending while one is outstanding.
    virtual IPCErrorCode SendRequest(const std::string& message, bool connectFirst) = 0;
    // Waits for the outstanding request's outcome and stores the reply's body in `reply`;
    // NoPendingRequest (and `reply` untouched) when there is none.
    virtual IPCErrorCode GetReply(std::string& reply) = 0;
    // Connects when not connected; the flag tells whether a connection attempt was made.
    virtual std::pair<IPCErrorCode, bool> EnsureConnected() = 0;
    // Drops any connection and connects anew.
    virtual IPCErrorCode Connect() = 0;

    const std::string& GetName() const { return name; }
    const std::string& GetServiceName() const { return service; }

protected:
    std::string name;    // this process's name, sent as the source of every message
    std::string service; // the service to talk to; each transport derives its address from it
};

} // namespace Korvane::IPC
