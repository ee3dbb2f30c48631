/*
 * Runs the socket message client. A caller on any thread stages one message in the outgoing fields
 * with a fresh promise. The worker loop in Run then writes it, reads frames until the reply when
 * one is expected, and fulfils the promise. The worker holds socketMutex for every read and write,
 * and callers hold it while they connect, so the descriptor never changes under an operation in
 * progress. CloseSocket, the closing flag and selectMutex keep the descriptor from being closed
 * while the worker's idle select watches it. Send collects its outcome at once, while SendRequest
 * leaves it for GetReply, and until then every further send is refused.
 */
#include "ipc/SocketClient.h"

#include "basictools/Settings.h"
#include "ipc/SocketFrame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Korvane::IPC {

namespace {

using Clock = std::chrono::steady_clock;
// Bounds each select, so the worker rechecks stop, closing and sendPending at least this often.
constexpr auto activityWait = std::chrono::milliseconds(50);
// Used while no socket exists or while CloseSocket is waiting to close it.
constexpr auto idleSleep = std::chrono::milliseconds(10);
// SocketPath cuts the path to this many bytes so that ConnectLocked's copy, which includes the
// terminating zero, fits sun_path.
constexpr size_t maxSocketPath = 103;
// Upper bound on the bytes one recv call asks for.
constexpr size_t chunkSize = 1024;

} // namespace

SocketClient::SocketClient(const std::string& clientName, const std::string& serviceName, NotificationHandler handler,
                           uint32_t timeoutMilliseconds, bool connectNow, bool isPrivileged)
    : IMessageClient(clientName, serviceName), timeout(timeoutMilliseconds), privileged(isPrivileged),
      notificationHandler(std::move(handler))
{
    // The pipe exists before the worker starts, so that the worker never sees it change.
    int ends[2];
    // If pipe2 fails, both ends stay -1 and WakeWorker does nothing, so the worker notices new
    // messages only when its 50 ms select ends. Non-blocking ends keep a wake write from blocking
    // on a full pipe and let the drain loop in Run stop once the pipe is empty.
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0)
    {
        wakeRead = ends[0];
        wakeWrite = ends[1];
    }
    // The worker starts before any connection exists and sleeps in 10 ms steps until one does.
    worker = std::thread(&SocketClient::Run, this);
    // A failure here is dropped; a later send with connectFirst tries again.
    if (connectNow)
        EnsureConnected();
}

SocketClient::~SocketClient()
{
    // Setting stop and then waking the worker ends its select at once instead of after up to 50
    // ms.
    stop = true;
    WakeWorker();
    // This wait must come before the join: the worker either fulfils a handed-over message or,
    // once its loop ends, answers it with RequestPending.
    if (pendingResult.valid())
        pendingResult.get();
    // The join comes before the descriptors are closed, so the worker never touches a closed
    // descriptor.
    worker.join();
    CloseSocket();
    if (wakeRead >= 0)
        ::close(wakeRead);
    if (wakeWrite >= 0)
        ::close(wakeWrite);
}

std::string SocketClient::SocketPath() const
{
    // With the 13-character default prefix, "/tmp/Korvane." plus "audio" gives an 18-byte path,
    // and any service name longer than 90 characters is cut.
    return (GetSettings().socketPathPrefix + service).substr(0, maxSocketPath);
}

void SocketClient::WakeWorker()
{
    if (wakeWrite >= 0)
    {
        const char byte = 1;
        // A failed write is ignored: it can fail because the pipe is full, and a full pipe already
        // ends the select.
        [[maybe_unused]] ssize_t written = ::write(wakeWrite, &byte, 1);
    }
}

void SocketClient::CloseSocket()
{
    if (socket < 0)
        return;
    // While closing is set, Run sleeps instead of entering its idle select, and the wake byte ends
    // a select already in progress. Taking selectMutex then waits for that select to return. The
    // worker also calls this from WriteFrame and ReadExactly; it holds selectMutex only around its
    // idle wait, so it does not block itself.
    closing = true;
    WakeWorker();
    std::lock_guard<std::mutex> lock(selectMutex);
    ::close(socket);
    socket = -1;
    closing = false;
}

IPCErrorCode SocketClient::ConnectLocked()
{
    // Any old connection is dropped first, so a failed attempt leaves socket at -1.
    CloseSocket();
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return IPCErrorCode(IPCErrorCode::ConnectionError);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = SocketPath();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // Every step must succeed. With privileged set, SO_PEERCRED reports the peer's credentials,
    // and only uid 0 is accepted.
    if (::fcntl(s, F_SETFL, O_NONBLOCK) != 0 || ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (privileged && (::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != 0)))
    {
        ::close(s);
        return IPCErrorCode(IPCErrorCode::ConnectionError);
    }
    // The descriptor is published only after every check passes, so the worker never reads or
    // writes an unverified connection.
    socket = s;
    return ipcSuccess;
}

IPCErrorCode SocketClient::Connect()
{
    std::lock_guard<std::mutex> lock(socketMutex);
    return ConnectLocked();
}

std::pair<IPCErrorCode, bool> SocketClient::EnsureConnected()
{
    std::lock_guard<std::mutex> lock(socketMutex);
    if (socket >= 0)
    {
        char byte;
        // A peek that returns data (n > 0) or EAGAIN means the connection is open. A return of 0
        // means the peer has closed it, and any other error means it is broken; both lead to a
        // reconnect.
        const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
            return {ipcSuccess, false};
    }
    // The second value is true whenever a connection was attempted, whether or not it succeeded.
    return {ConnectLocked(), true};
}

void SocketClient::HandOver(const std::string& message, bool withReply)
{
    // A promise can be fulfilled only once, so each message gets a new one.
    replySlot = std::promise<IPCErrorCode>();
    pendingResult = replySlot.get_future();
    outgoingSource = name;
    outgoingBody = message;
    expectReply = withReply;
    // The staged fields are written before this atomic store, so once the worker sees true and
    // takes socketMutex it reads a complete message. A staged message waits until a socket exists.
    sendPending.exchange(true);
    WakeWorker();
}

IPCErrorCode SocketClient::ReadyToSend(bool connectFirst)
{
    // pendingResult stays valid from a SendRequest until GetReply consumes it; Send consumes its
    // own at once.
    if (pendingResult.valid())
        return IPCErrorCode(IPCErrorCode::RequestPending);
    return connectFirst ? EnsureConnected().first : ipcSuccess;
}

IPCErrorCode SocketClient::Send(const std::string& message, bool connectFirst)
{
    if (const IPCErrorCode refused = ReadyToSend(connectFirst))
        return refused;
    HandOver(message, false);
    // Blocks until the worker has written the frame or failed, and returns WriteFrame's result.
    return pendingResult.get();
}

IPCErrorCode SocketClient::SendRequest(const std::string& message, bool connectFirst)
{
    if (const IPCErrorCode refused = ReadyToSend(connectFirst))
        return refused;
    HandOver(message, true);
    return ipcSuccess;
}

IPCErrorCode SocketClient::GetReply(std::string& reply)
{
    if (!pendingResult.valid())
        return IPCErrorCode(IPCErrorCode::NoPendingRequest);
    // Blocks until the worker has finished with the request. The worker fills replyText before
    // set_value, so reading it after get sees the full reply. On success it may be empty if no
    // reply came within the timeout.
    const IPCErrorCode result = pendingResult.get();
    reply = replyText;
    return result;
}

void SocketClient::WaitForActivity(bool forWriting, bool withWakePipe)
{
    fd_set descriptors;
    FD_ZERO(&descriptors);
    // The descriptor is read once so that FD_SET and highest use the same value. With neither
    // descriptor present, select only sleeps for the 50 ms.
    const int s = socket;
    int highest = -1;
    if (s >= 0)
    {
        FD_SET(s, &descriptors);
        highest = s;
    }
    if (withWakePipe && wakeRead >= 0)
    {
        FD_SET(wakeRead, &descriptors);
        highest = std::max(highest, wakeRead);
    }
    timeval wait{0, static_cast<suseconds_t>(std::chrono::microseconds(activityWait).count())};
    // An interruption by a signal counts as a timeout.
    ::select(highest + 1, forWriting ? nullptr : &descriptors, forWriting ? &descriptors : nullptr, nullptr, &wait);
}

IPCErrorCode SocketClient::WriteFrame(const std::string& frame)
{
    // The deadline covers the whole frame, not each send. It is checked after each wait of up to
    // 50 ms, so a 2000 ms timeout can run to about 2050 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    size_t sent = 0;
    while (sent < frame.size())
    {
        // MSG_NOSIGNAL makes a closed peer report EPIPE as an error instead of raising SIGPIPE.
        const ssize_t n = ::send(socket, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        {
            WaitForActivity(true, false);
            if (Clock::now() >= deadline)
            {
                // The socket is closed after a partial write because the stream can no longer be
                // followed.
                CloseSocket();
                return IPCErrorCode(IPCErrorCode::Timeout);
            }
            continue;
        }
        CloseSocket();
        return IPCErrorCode(IPCErrorCode::ConnectionError);
    }
    return ipcSuccess;
}

// When `nothing` is true on entry, returns success at once if no byte is available yet. It becomes
// false once all `size` bytes have arrived; after a first byte, the loop keeps waiting until the
// deadline.
IPCErrorCode SocketClient::ReadExactly(char* out, size_t size, Clock::time_point deadline, bool& nothing)
{
    size_t received = 0;
    while (received < size)
    {
        const ssize_t n = ::recv(socket, out + received, std::min(size - received, chunkSize), MSG_DONTWAIT);
        if (n > 0)
        {
            received += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        {
            if (received == 0 && nothing)
                return ipcSuccess; // no frame has started: nothing to read
            WaitForActivity(false, false);
            if (Clock::now() >= deadline)
            {
                CloseSocket();
                return IPCErrorCode(IPCErrorCode::Timeout);
            }
            continue;
        }
        // A return of 0 from recv, the peer's orderly close, ends up here too.
        CloseSocket(); // closed by the peer, or failed
        return IPCErrorCode(IPCErrorCode::ConnectionError);
    }
    nothing = false;
    return ipcSuccess;
}

SocketClient::ReadResult SocketClient::ReadFrame()
{
    ReadResult result;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    int32_t length = 0;
    bool nothing = true;
    // The length is read in host byte order, matching WithLength.
    result.code = ReadExactly(reinterpret_cast<char*>(&length), sizeof(length), deadline, nothing);
    // If no frame has started, the result is NoError with length 0.
    if (result.code || nothing)
        return result;
    if (length < 0 || length > SocketFrame::maxPayloadSize)
    {
        // The stream cannot be followed past a length like this one.
        CloseSocket();
        result.code = IPCErrorCode(IPCErrorCode::MalformedMessage);
        return result;
    }
    std::string payload(static_cast<size_t>(length), '\0');
    // The payload always waits until the deadline, because its length prefix has already been
    // read.
    bool none = false;
    result.code = ReadExactly(payload.data(), payload.size(), deadline, none);
    if (result.code)
        return result;
    // The 4-byte prefix is counted, so any frame that was read, even one with an empty payload,
    // gives a nonzero length.
    result.length = sizeof(length) + payload.size();
    // A parse failure leaves the socket open, since the whole frame was consumed and the stream is
    // still aligned.
    if (!SocketFrame::ParseServicePayload(payload, result.body, result.isNotification))
        result.code = IPCErrorCode(IPCErrorCode::MalformedMessage);
    return result;
}

void SocketClient::Notify(const std::string& body)
{
    // Runs on the worker thread while it holds socketMutex.
    if (notificationHandler)
        notificationHandler(body);
}

void SocketClient::Run()
{
    while (!stop)
    {
        if (closing)
        {
            std::this_thread::sleep_for(idleSleep);
            continue;
        }
        std::unique_lock<std::mutex> socketLock(socketMutex);
        if (socket < 0)
        {
            socketLock.unlock();
            std::this_thread::sleep_for(idleSleep);
            continue;
        }
        // The exchange clears the flag, so each handover is served once.
        if (sendPending.exchange(false))
        {
            IPCErrorCode result;
            if (expectReply)
            {
                // Cleared before the reply wait, so a failure or timeout leaves an empty reply.
                replyText.clear();
                result = WriteFrame(SocketFrame::BuildClientFrame(outgoingSource, true, outgoingBody));
                const auto start = Clock::now();
                // The first frame that is not a notification is taken as the reply. The loop ends
                // if an error closes the socket. Each ReadFrame has its own deadline.
                while (!result && socket >= 0)
                {
                    ReadResult frame = ReadFrame();
                    if (frame.code)
                    {
                        result = frame.code;
                        break;
                    }
                    if (frame.length == 0)
                        WaitForActivity(false, false);
                    else if (frame.isNotification)
                        Notify(frame.body);
                    else
                    {
                        replyText = std::move(frame.body);
                        break;
                    }
                    // No reply within the timeout: success with an empty reply.
                    if (Clock::now() - start >= std::chrono::milliseconds(timeout))
                        break;
                }
            }
            else
            {
                result = WriteFrame(SocketFrame::BuildClientFrame(outgoingSource, false, outgoingBody));
            }
            // Fulfilled after replyText is set, so GetReply sees the reply.
            replySlot.set_value(result);
        }
        // Handles every frame already available. The loop stops when nothing has started, on any
        // error (MalformedMessage included), or when the socket closes.
        while (socket >= 0)
        {
            ReadResult frame = ReadFrame();
            if (frame.code || frame.length == 0)
                break;
            if (frame.isNotification)
                Notify(frame.body); // replies nobody asked for are dropped
        }
        // Released before the idle wait so that callers can connect.
        socketLock.unlock();
        // A message staged while the lock was held is served without waiting.
        if (sendPending)
            continue;
        // Held across the select so that CloseSocket waits for it to end.
        std::lock_guard<std::mutex> selectLock(selectMutex);
        WaitForActivity(false, true);
        char drain[8];
        // Drains the wake bytes so the next select does not return at once; a non-blocking read on
        // an empty pipe returns -1.
        while (wakeRead >= 0 && ::read(wakeRead, drain, sizeof(drain)) > 0)
        {
        }
    }
    // A message staged but never taken gets RequestPending, so the destructor's wait on it
    // returns.
    if (sendPending.exchange(false))
        replySlot.set_value(IPCErrorCode(IPCErrorCode::RequestPending));
}

} // namespace Korvane::IPC
