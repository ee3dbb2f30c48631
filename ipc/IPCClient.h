#pragma once

#include "ipc/IMessageClient.h"

#include <cstdint>
#include <memory>

namespace Korvane::IPC {

// The message client callers build: owns one transport, chosen by kind, and forwards to it.
class IPCClient : public IMessageClient
{
public:
    enum TransportKind : int
    {
        XPC = 0,    // the platform's messaging runtime (XPCClient)
        Socket = 1, // a local stream socket (SocketClient)
    };

    // `replyTimeout` in milliseconds, meaning per transport (0: no limit for XPC). `privileged`
    // reaches a system-wide service, and with the socket transport accepts only a peer running as
    // the superuser. A kind other than XPC or Socket gives a client without transport: every
    // operation then fails with ConnectionError (GetReply with NoPendingRequest).
    IPCClient(const std::string& clientName, const std::string& serviceName, int transportKind,
              NotificationHandler notificationHandler, uint32_t replyTimeout, bool privileged, bool connectNow);
    // The XPC transport without notification handler.
    IPCClient(const std::string& clientName, const std::string& serviceName, uint32_t replyTimeout, bool privileged,
              bool connectNow);
    ~IPCClient() override;

    void SetName(const std::string& clientName) override;
    // With `connectFirst`, connects first and returns the connection's error without sending.
    IPCErrorCode Send(const std::string& message, bool connectFirst) override;
    IPCErrorCode SendRequest(const std::string& message, bool connectFirst) override;
    IPCErrorCode GetReply(std::string& reply) override;
    std::pair<IPCErrorCode, bool> EnsureConnected() override;
    IPCErrorCode Connect() override;

private:
    std::unique_ptr<IMessageClient> transport;
};

} // namespace Korvane::IPC
