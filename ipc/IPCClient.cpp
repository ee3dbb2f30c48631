/*
 * Forwards every IMessageClient operation to one owned transport, an XPCClient or a SocketClient,
 * picked in the constructor. Without a transport, every operation returns an error code instead.
 */
#include "ipc/IPCClient.h"

#include "ipc/SocketClient.h"
#include "ipc/XPCClient.h"

namespace Korvane::IPC {

IPCClient::IPCClient(const std::string& clientName, const std::string& serviceName, int transportKind,
                     NotificationHandler notificationHandler, uint32_t replyTimeout, bool privileged, bool connectNow)
    : IMessageClient(clientName, serviceName)
{
    if (transportKind == XPC)
        transport = std::make_unique<XPCClient>(clientName, serviceName, std::move(notificationHandler), replyTimeout,
                                                privileged, connectNow);
    else if (transportKind == Socket)
        transport = std::make_unique<SocketClient>(clientName, serviceName, std::move(notificationHandler), replyTimeout,
                                                   connectNow, privileged);
    // The outcome is discarded; a failed connection surfaces only when a later call connects.
    if (connectNow)
        EnsureConnected();
}

IPCClient::IPCClient(const std::string& clientName, const std::string& serviceName, uint32_t replyTimeout,
                     bool privileged, bool connectNow)
    : IPCClient(clientName, serviceName, XPC, NotificationHandler(), replyTimeout, privileged, connectNow)
{
}

IPCClient::~IPCClient() = default;

void IPCClient::SetName(const std::string& clientName)
{
    IMessageClient::SetName(clientName);
    // Both copies are updated because GetName reads the base copy while the transport sends its
    // own.
    if (transport)
        transport->SetName(clientName);
}

IPCErrorCode IPCClient::Send(const std::string& message, bool connectFirst)
{
    // Connecting happens here, so the transport is called with false; any connection error is
    // returned and nothing is sent.
    if (const IPCErrorCode connected = connectFirst ? EnsureConnected().first : ipcSuccess)
        return connected;
    return transport ? transport->Send(message, false) : IPCErrorCode(IPCErrorCode::ConnectionError);
}

IPCErrorCode IPCClient::SendRequest(const std::string& message, bool connectFirst)
{
    if (const IPCErrorCode connected = connectFirst ? EnsureConnected().first : ipcSuccess)
        return connected;
    return transport ? transport->SendRequest(message, false) : IPCErrorCode(IPCErrorCode::ConnectionError);
}

IPCErrorCode IPCClient::GetReply(std::string& reply)
{
    // Without a transport no request can be outstanding, which matches GetReply's contract.
    return transport ? transport->GetReply(reply) : IPCErrorCode(IPCErrorCode::NoPendingRequest);
}

std::pair<IPCErrorCode, bool> IPCClient::EnsureConnected()
{
    if (!transport)
        return {IPCErrorCode(IPCErrorCode::ConnectionError), false};
    return transport->EnsureConnected();
}

IPCErrorCode IPCClient::Connect()
{
    return transport ? transport->Connect() : IPCErrorCode(IPCErrorCode::ConnectionError);
}

} // namespace Korvane::IPC
