#pragma once

#include "ipc/IMessageClient.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>

namespace Korvane::IPC {

// The message client over a local stream socket at GetSettings().socketPathPrefix + service name
// (at most 103 bytes), speaking length-prefixed text frames (see SocketFrame.h).
//
// A worker thread does all reading and writing: the caller hands it one message at a time and
// waits for the outcome through a one-shot result slot; in between, the worker passes unsolicited
// notifications to the notification handler (on the worker thread). Every wait of the worker is
// bounded (a 50-millisecond select or a 10-millisecond sleep), and a wake pipe makes it react to
// new messages at once.
//
// The socket file lives where any local user may create it first. A client built with
// `privileged` therefore only talks to a peer that runs as the superuser, and otherwise treats
// the connection as failed before anything is sent.
class SocketClient : public IMessageClient
{
public:
    // `timeout` (milliseconds) bounds sending a frame, receiving a frame and waiting for a reply.
    SocketClient(const std::string& clientName, const std::string& serviceName, NotificationHandler notificationHandler,
                 uint32_t timeout, bool connectNow, bool privileged = false);
    // Waits for an outstanding request's outcome (or RequestPending when the worker had not taken
    // it), then stops the worker.
    ~SocketClient() override;

    IPCErrorCode Send(const std::string& message, bool connectFirst) override;
    IPCErrorCode SendRequest(const std::string& message, bool connectFirst) override;
    IPCErrorCode GetReply(std::string& reply) override;
    std::pair<IPCErrorCode, bool> EnsureConnected() override;
    IPCErrorCode Connect() override;

private:
    // The outcome of reading one frame.
    struct ReadResult
    {
        IPCErrorCode code;
        size_t length = 0;          // 0: nothing was read
        bool isNotification = false;
        std::string body;
    };

    std::string SocketPath() const;
    IPCErrorCode ConnectLocked();
    // RequestPending while a result is pending; with `connectFirst`, the connection's error.
    IPCErrorCode ReadyToSend(bool connectFirst);
    void HandOver(const std::string& message, bool withReply);
    void CloseSocket();
    void WakeWorker();
    // Waits up to 50 ms for the socket (and the wake pipe, when reading) to become ready.
    void WaitForActivity(bool forWriting, bool withWakePipe);
    IPCErrorCode WriteFrame(const std::string& frame);
    // Reads `size` bytes into `out`, waiting while none are available, until `deadline`.
    IPCErrorCode ReadExactly(char* out, size_t size, std::chrono::steady_clock::time_point deadline, bool& nothing);
    ReadResult ReadFrame();
    void Notify(const std::string& body);
    void Run();

    std::atomic<int> socket{-1};
    int wakeWrite = -1;
    int wakeRead = -1;
    uint32_t timeout;
    bool privileged;
    NotificationHandler notificationHandler;
    std::string outgoingSource;
    std::string outgoingBody;
    bool expectReply = false;
    std::atomic<bool> sendPending{false};
    std::string replyText;
    std::atomic<bool> stop{false};
    std::promise<IPCErrorCode> replySlot;
    std::future<IPCErrorCode> pendingResult;
    std::thread worker;
    std::mutex socketMutex;
    std::mutex selectMutex;
    std::atomic<bool> closing{false};
};

} // namespace Korvane::IPC
