/*
 * Carries XPC-style messages over Unix stream sockets in the service-runtime folder. Objects are
 * reference-counted. Dictionaries hold string and data entries plus message numbers. Connections
 * are clients, listeners, or peers that a listener accepts. Nothing happens on a connection until
 * Resume starts its one detached runtime thread. That thread owns the socket: it sends what
 * Enqueue put in the outbox, decodes length-prefixed frames, matches replies to waiting handlers
 * by number, and passes other messages to the event handler. Other threads reach it only through
 * mutex-guarded fields and a wake pipe. Cancellation ends the loop, and Finish delivers the final
 * errors.
 */
#include "platform/Xpc.h"

#include "basictools/Settings.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

const xpc_type_s xpcTypeDictionary{"dictionary"};
const xpc_type_s xpcTypeError{"error"};
const xpc_type_s xpcTypeConnection{"connection"};

struct xpc_object_s
{
    explicit xpc_object_s(xpc_type_t objectType, bool isImmortal = false) : type(objectType), immortal(isImmortal) {}
    virtual ~xpc_object_s() = default;

    const xpc_type_t type;
    const bool immortal; // the error constants: never freed
    // Starts at 1 for the creator's reference; immortal objects never change it.
    std::atomic<int> references{1};
};

namespace {

struct ErrorObject : xpc_object_s
{
    explicit ErrorObject(const char* text) : xpc_object_s(XPC_TYPE_ERROR, true), description(text) {}
    const char* description;
};

// Immortal statics: retain and release leave them alone, so handlers may receive and keep them
// without counting.
ErrorObject connectionInvalid("Connection invalid");
ErrorObject connectionInterrupted("Connection interrupted");
ErrorObject terminationImminent("Termination imminent");

// A message's entries, and where it came from when it was received.
struct Dictionary : xpc_object_s
{
    Dictionary() : xpc_object_s(XPC_TYPE_DICTIONARY) {}
    ~Dictionary() override
    {
        // Releases the connection reference taken when the message was received or the reply
        // created, so the connection outlives every message that can answer through it.
        if (remote)
            xpc_release(remote);
    }

    struct Entry
    {
        bool isData = false;
        std::string bytes;
    };
    std::map<std::string, Entry> entries;
    uint64_t id = 0;                   // the sender's number for the message
    uint64_t replyTo = 0;              // the number of the message this one answers; 0: none
    bool wantsReply = false;           // the sender waits for a reply
    xpc_connection_t remote = nullptr; // retained; the connection it arrived on
};

Dictionary* AsDictionary(xpc_object_t object)
{
    return object && object->type == XPC_TYPE_DICTIONARY ? static_cast<Dictionary*>(object) : nullptr;
}

// Frames on the socket: a 4-byte length, then the message number, the number it answers, the
// reply flag and the entries (kind, key, value).
constexpr uint32_t maxFrameSize = 16u << 20;

// Writes least significant byte first and drops bits above `bytes`: 0x0102 with 2 bytes becomes
// 0x02, 0x01.
void PutInteger(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

void PutText(std::string& out, const std::string& text)
{
    PutInteger(out, text.size(), 4);
    out += text;
}

// Entries go out in the map's key order. An empty dictionary gives a 21-byte body (8+8+1+4) and a
// 25-byte frame. Adding a string "a" with value "bc" adds 1 + (4+1) + (4+2) = 12 bytes: body 33,
// frame 37.
std::string EncodeFrame(const Dictionary& message, uint64_t id, uint64_t replyTo, bool wantsReply)
{
    std::string body;
    PutInteger(body, id, 8);
    PutInteger(body, replyTo, 8);
    PutInteger(body, wantsReply ? 1 : 0, 1);
    PutInteger(body, message.entries.size(), 4);
    for (const auto& [key, entry] : message.entries)
    {
        PutInteger(body, entry.isData ? 2 : 1, 1);
        PutText(body, key);
        PutText(body, entry.bytes);
    }
    std::string frame;
    PutInteger(frame, body.size(), 4);
    return frame + body;
}

class Reader
{
public:
    explicit Reader(const std::string& text) : data(text) {}

    bool Integer(uint64_t& value, int bytes)
    {
        // position never passes data.size(), so the subtraction cannot wrap; the remaining bytes
        // are checked before any are read.
        if (data.size() - position < static_cast<size_t>(bytes))
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<uint64_t>(static_cast<unsigned char>(data[position + i])) << (8 * i);
        position += bytes;
        return true;
    }

    bool Text(std::string& text)
    {
        uint64_t length = 0;
        // Comparing the remaining bytes with the length, rather than adding the length to
        // position, keeps a huge 32-bit length from overflowing.
        if (!Integer(length, 4) || data.size() - position < length)
            return false;
        text = data.substr(position, length);
        position += length;
        return true;
    }

    bool AtEnd() const { return position == data.size(); }

private:
    // Only a reference is held, so the string must outlive the Reader.
    const std::string& data;
    size_t position = 0;
};

bool DecodeBody(const std::string& body, Dictionary& message)
{
    Reader reader(body);
    uint64_t flag = 0, count = 0;
    if (!reader.Integer(message.id, 8) || !reader.Integer(message.replyTo, 8) || !reader.Integer(flag, 1) ||
        !reader.Integer(count, 4))
        return false;
    message.wantsReply = flag != 0;
    // A count larger than the entries present fails on the first missing byte. A repeated key
    // keeps its last value. Kinds other than 1 (string) and 2 (data) reject the whole frame.
    for (uint64_t i = 0; i < count; ++i)
    {
        uint64_t kind = 0;
        std::string key;
        Dictionary::Entry entry;
        if (!reader.Integer(kind, 1) || (kind != 1 && kind != 2) || !reader.Text(key) || !reader.Text(entry.bytes))
            return false;
        entry.isData = kind == 2;
        message.entries[key] = std::move(entry);
    }
    // Trailing bytes after the last entry also make the frame invalid.
    return reader.AtEnd();
}

// False when `path` does not fit in a socket address.
bool ServiceAddress(const std::string& path, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The path plus its terminating zero must fit in sun_path.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void CloseDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // Resetting to -1 lets LoseConnection, Finish and the destructor each call this and close the
    // descriptor only once.
    fd = -1;
}

} // namespace

struct xpc_connection_s : xpc_object_s
{
    enum class Kind
    {
        Client,   // made by xpc_connection_create_mach_service to reach a service
        Listener, // a service's listener
        Peer,     // a service's end of one client's connection
    };

    xpc_connection_s(Kind connectionKind, std::string serviceName, bool isPrivileged)
        : xpc_object_s(XPC_TYPE_CONNECTION), kind(connectionKind), name(std::move(serviceName)), privileged(isPrivileged)
    {
        int ends[2];
        // The pipe is non-blocking, so Wake never blocks and draining loops stop when it is empty.
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0)
        {
            wakeRead = ends[0];
            wakeWrite = ends[1];
        }
    }

    ~xpc_connection_s() override
    {
        CloseDescriptor(fd);
        CloseDescriptor(wakeRead);
        CloseDescriptor(wakeWrite);
    }

    // One byte makes the runtime thread's poll return. If the pipe is full the write fails, but
    // the bytes already there still wake the thread.
    void Wake()
    {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeWrite, &byte, 1);
    }

    void Resume();
    void Cancel();
    void Enqueue(const Dictionary& message, uint64_t replyTo, xpc_handler_t replyHandler, bool withReply);

    const Kind kind;
    const std::string name;
    const bool privileged;

private:
    struct Outgoing
    {
        // Encoded, and given its number, when queued, not when sent.
        std::string frame;
        uint64_t id = 0;
        bool withReply = false;
        xpc_handler_t replyHandler;
    };

    void Run();
    void RunListener();
    bool Connect();
    bool BindListener();
    bool WriteAll(const std::string& frame);
    bool ReadAvailable();
    void Dispatch(Dictionary* message);
    void LoseConnection();
    void Finish();
    bool Cancelled()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return cancelled;
    }

public:
    // Guards the public fields that other threads touch.
    std::mutex mutex;
    xpc_handler_t eventHandler;
    std::deque<Outgoing> outbox;
    bool resumed = false;
    bool cancelled = false;
    bool finished = false; // the cancellation has been delivered
    // Starts at 1 because a replyTo of 0 means the message answers nothing.
    uint64_t nextId = 1;
    pid_t peerPid = 0;
    uid_t peerUid = static_cast<uid_t>(-1);
    int fd = -1; // the connection's socket, or the listening socket; runtime thread only once resumed
    int wakeRead = -1;
    int wakeWrite = -1;
    std::string socketFile; // the listening socket's file when the listener made it

private:
    // Runtime thread only.
    xpc_handler_t handler;
    // Reply handlers keyed by the number of the message they wait on.
    std::map<uint64_t, xpc_handler_t> pendingReplies;
    // Received bytes that do not yet make a whole frame.
    std::string inbox;
};

std::string XpcServiceSocketPath(const std::string& name, bool privileged)
{
    // Privileged services sit in the runtime folder itself; others sit in "user.<euid>" below it.
    // For euid 1000 and name "svc", that is <folder>/user.1000/svc. Client and service must
    // therefore agree on the flag and, if not privileged, on the user.
    std::string folder = Korvane::GetSettings().serviceRuntimeFolder;
    if (!privileged)
        folder += "/user." + std::to_string(::geteuid());
    return folder + "/" + name;
}

void xpc_connection_s::Resume()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A second resume does nothing. The handler is copied under the lock, so a later
        // xpc_connection_set_event_handler does not reach a running connection.
        if (resumed)
            return;
        resumed = true;
        handler = eventHandler;
    }
    xpc_retain(this); // the runtime thread's reference, dropped once the cancellation is delivered
    std::thread([this] {
        if (kind == Kind::Listener)
            RunListener();
        else
            Run();
        Finish();
    }).detach();
}

void xpc_connection_s::Cancel()
{
    {
        // Only the runtime thread acts on this. On a connection never resumed, nothing is
        // delivered until Resume starts the thread, which then stops at once and runs Finish.
        std::lock_guard<std::mutex> lock(mutex);
        cancelled = true;
    }
    Wake();
}

void xpc_connection_s::Enqueue(const Dictionary& message, uint64_t replyTo, xpc_handler_t replyHandler, bool withReply)
{
    // Numbers are assigned under the lock, so concurrent senders get distinct, increasing ids and
    // frames queue in call order. Messages sent before Resume wait in the outbox.
    std::unique_lock<std::mutex> lock(mutex);
    if (finished)
    {
        lock.unlock();
        // The connection is over: a reply can only be the error, as for any cancelled connection.
        if (withReply && replyHandler)
            replyHandler(XPC_ERROR_CONNECTION_INVALID);
        return;
    }
    Outgoing outgoing;
    outgoing.id = nextId++;
    outgoing.frame = EncodeFrame(message, outgoing.id, replyTo, withReply);
    outgoing.withReply = withReply;
    outgoing.replyHandler = std::move(replyHandler);
    outbox.push_back(std::move(outgoing));
    lock.unlock();
    Wake();
}

// Called whenever a client has no socket: on its first message and after each loss. The socket is
// made non-blocking only after a blocking connect. SO_PEERCRED gives the listening process's pid
// and uid.
bool xpc_connection_s::Connect()
{
    sockaddr_un address;
    if (!ServiceAddress(XpcServiceSocketPath(name, privileged), address))
        return false;
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        (privileged && credentials.uid != 0) || ::fcntl(s, F_SETFL, O_NONBLOCK) != 0)
    {
        // A system service is the superuser's: anyone else holding its socket is an impostor.
        ::close(s);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    fd = s;
    peerPid = credentials.pid;
    peerUid = credentials.uid;
    return true;
}

bool xpc_connection_s::WriteAll(const std::string& frame)
{
    size_t sent = 0;
    while (sent < frame.size())
    {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
        const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
        {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // Waits at most 100 ms at a time, also on the wake pipe, so a cancellation ends a
            // stalled send.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeRead, POLLIN, 0}};
            ::poll(fds, 2, 100);
            if (Cancelled())
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// Reads what the socket holds and dispatches every complete frame; false when the connection is
// lost (closed by the peer, failed, or sent something that is not a frame).
bool xpc_connection_s::ReadAvailable()
{
    char buffer[4096];
    for (;;)
    {
        // Drains the socket completely first. recv returning 0 means the peer closed, which counts
        // as a loss.
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0)
        {
            inbox.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return false;
    }
    while (inbox.size() >= 4)
    {
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= static_cast<uint32_t>(static_cast<unsigned char>(inbox[i])) << (8 * i);
        // A declared length above maxFrameSize ends the connection at once, instead of buffering
        // up to that size.
        if (length > maxFrameSize)
            return false;
        // For example, a header declaring 33 bytes with only 20 body bytes received (24 < 37)
        // waits for more data.
        if (inbox.size() < 4 + static_cast<size_t>(length))
            break;
        // The message starts with one reference, which is dropped after dispatch; a handler that
        // keeps it must retain it.
        auto* message = new Dictionary;
        const bool valid = DecodeBody(inbox.substr(4, length), *message);
        inbox.erase(0, 4 + static_cast<size_t>(length));
        if (!valid)
        {
            xpc_release(message);
            return false;
        }
        Dispatch(message);
        xpc_release(message);
        // After a cancellation, frames still in the inbox are never dispatched.
        if (Cancelled())
            break;
    }
    return true;
}

void xpc_connection_s::Dispatch(Dictionary* message)
{
    // Every received message holds a reference to this connection, released by its destructor, so
    // a reply can be created and sent through it.
    message->remote = this;
    xpc_retain(this);
    if (message->replyTo != 0)
    {
        auto waiting = pendingReplies.find(message->replyTo);
        if (waiting == pendingReplies.end())
            return; // an answer nobody waits for
        // The entry is removed before the handler runs, so each reply handler runs at most once.
        // Handlers run on this runtime thread, so a blocking handler stalls this connection's
        // sending and receiving.
        xpc_handler_t replyHandler = std::move(waiting->second);
        pendingReplies.erase(waiting);
        if (replyHandler)
            replyHandler(message);
        return;
    }
    if (handler)
        handler(message);
}

// The other end went away: outstanding replies fail with "interrupted"; a client connects again
// on its next message, a service's end of a connection is over.
void xpc_connection_s::LoseConnection()
{
    {
        // The descriptor is closed under the lock, because Connect and other threads reach fd
        // through the mutex. A client's next send finds fd below 0 and connects again.
        std::lock_guard<std::mutex> lock(mutex);
        CloseDescriptor(fd);
    }
    inbox.clear();
    auto waiting = std::move(pendingReplies);
    pendingReplies.clear();
    for (auto& [id, replyHandler] : waiting)
    {
        if (replyHandler)
            replyHandler(XPC_ERROR_CONNECTION_INTERRUPTED);
    }
    if (handler)
        handler(XPC_ERROR_CONNECTION_INTERRUPTED);
}

// Each pass takes the cancelled flag and the whole outbox together, under the lock.
void xpc_connection_s::Run()
{
    for (;;)
    {
        std::deque<Outgoing> sending;
        bool stop = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = cancelled;
            sending.swap(outbox);
        }
        // Reply handlers are registered before the stop check, so on cancellation Finish fails
        // them with the invalid error instead of dropping them.
        for (auto& outgoing : sending)
        {
            if (outgoing.withReply)
                pendingReplies[outgoing.id] = std::move(outgoing.replyHandler);
        }
        if (stop)
            return;
        for (auto& outgoing : sending)
        {
            // A peer never reconnects, and a client that cannot connect ends its thread; in both
            // cases Finish fails the rest.
            if (fd < 0 && (kind == Kind::Peer || !Connect()))
                return;
            if (!WriteAll(outgoing.frame))
            {
                if (kind == Kind::Peer)
                    return;
                LoseConnection();
            }
        }
        // Without a socket only the wake pipe is watched, so a disconnected client sleeps until
        // the next Enqueue or Cancel.
        pollfd fds[2] = {{wakeRead, POLLIN, 0}, {fd, POLLIN, 0}};
        ::poll(fds, fd >= 0 ? 2 : 1, -1);
        char drain[64];
        // Drains every wake byte, so the next poll blocks again.
        while (::read(wakeRead, drain, sizeof(drain)) > 0)
        {
        }
        // Any event (data, hang-up or error) triggers a read, which finds out whether the peer
        // closed.
        if (fd >= 0 && fds[1].revents != 0 && !ReadAvailable())
        {
            if (kind == Kind::Peer)
                return;
            LoseConnection();
        }
    }
}

bool xpc_connection_s::BindListener()
{
    // The registry passes "<label>:<fd>", e.g. "com.x.helper:3" for descriptor 3. rfind lets the
    // label itself contain colons. An adopted socket is set close-on-exec so it does not leak into
    // programs this process starts. socketFile stays empty, so Finish leaves the registry's file
    // in place.
    if (const char* inherited = std::getenv(XPC_INHERITED_LISTENER_VARIABLE))
    {
        const std::string value = inherited;
        const auto colon = value.rfind(':');
        if (colon != std::string::npos && value.substr(0, colon) == name)
        {
            std::lock_guard<std::mutex> lock(mutex);
            fd = std::atoi(value.c_str() + colon + 1);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            return true;
        }
    }
    const int s = XpcListenOnServiceSocket(name, privileged);
    if (s < 0)
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    fd = s;
    // Remembered so that Finish unlinks the file this listener created.
    socketFile = XpcServiceSocketPath(name, privileged);
    return true;
}

void xpc_connection_s::RunListener()
{
    if (!BindListener())
        return;
    while (!Cancelled())
    {
        pollfd fds[2] = {{wakeRead, POLLIN, 0}, {fd, POLLIN, 0}};
        ::poll(fds, 2, -1);
        char drain[64];
        while (::read(wakeRead, drain, sizeof(drain)) > 0)
        {
        }
        // A wake without a pending client just loops back to check for cancellation.
        if ((fds[1].revents & POLLIN) == 0)
            continue;
        const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0)
            continue;
        ucred credentials{};
        socklen_t length = sizeof(credentials);
        ::getsockopt(accepted, SOL_SOCKET, SO_PEERCRED, &credentials, &length);
        // Each client becomes a Peer with the non-blocking socket Run expects. The handler gets it
        // and must retain it (and resume it) to keep it, because the listener drops the creation
        // reference right after.
        auto* peer = new xpc_connection_s(Kind::Peer, name, privileged);
        peer->fd = accepted;
        peer->peerPid = credentials.pid;
        peer->peerUid = credentials.uid;
        if (handler)
            handler(peer);
        xpc_release(peer);
    }
}

// Delivers the cancellation: every reply still outstanding fails, then the event handler hears
// that the connection is invalid, and nothing of this connection runs again.
void xpc_connection_s::Finish()
{
    // Messages never sent are failed as well: their reply handlers join the pending ones. Setting
    // finished under the lock makes every later Enqueue answer with the invalid error at once.
    std::deque<Outgoing> unsent;
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        unsent.swap(outbox);
        if (!socketFile.empty())
            ::unlink(socketFile.c_str());
        CloseDescriptor(fd);
    }
    for (auto& outgoing : unsent)
    {
        if (outgoing.withReply)
            pendingReplies[outgoing.id] = std::move(outgoing.replyHandler);
    }
    for (auto& [id, replyHandler] : pendingReplies)
    {
        if (replyHandler)
            replyHandler(XPC_ERROR_CONNECTION_INVALID);
    }
    pendingReplies.clear();
    if (handler)
        handler(XPC_ERROR_CONNECTION_INVALID);
    // Frees whatever the handler holds. The release below drops the runtime thread's reference and
    // may delete the connection.
    handler = nullptr;
    xpc_release(this);
}

xpc_object_t xpc_retain(xpc_object_t object)
{
    // A relaxed increment is enough because the caller already holds a reference. The acq_rel
    // decrement in release makes earlier writes visible to the thread that deletes the object.
    if (object && !object->immortal)
        object->references.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void xpc_release(xpc_object_t object)
{
    if (object && !object->immortal && object->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete object;
}

// Connections derive from xpc_object_s, so these forward to the object versions.
xpc_connection_t xpc_retain(xpc_connection_t connection)
{
    xpc_retain(static_cast<xpc_object_t>(connection));
    return connection;
}

void xpc_release(xpc_connection_t connection)
{
    xpc_release(static_cast<xpc_object_t>(connection));
}

int XpcListenOnServiceSocket(const std::string& name, bool privileged)
{
    // mkdir errors, such as an existing folder, are ignored. A newly made per-user subfolder gets
    // mode 0700, so only its owner can reach the sockets inside. A leftover socket file is
    // unlinked so bind can reuse the path. Mode 0666 lets any user who can reach the folder
    // connect.
    const std::string path = XpcServiceSocketPath(name, privileged);
    sockaddr_un address;
    if (!ServiceAddress(path, address))
        return -1;
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string system = Korvane::GetSettings().serviceRuntimeFolder;
    ::mkdir(system.c_str(), 0755);
    if (folder != system)
        ::mkdir(folder.c_str(), 0700);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    ::unlink(path.c_str());
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::chmod(path.c_str(), 0666) != 0 ||
        ::listen(s, 64) != 0)
    {
        ::close(s);
        return -1;
    }
    return s;
}

xpc_type_t xpc_get_type(xpc_object_t object)
{
    return object ? object->type : nullptr;
}

// Point at the immortal statics, so handlers may compare error objects by address.
xpc_object_t const xpcErrorConnectionInvalid = &connectionInvalid;
xpc_object_t const xpcErrorConnectionInterrupted = &connectionInterrupted;
xpc_object_t const xpcErrorTerminationImminent = &terminationImminent;

xpc_object_t xpc_dictionary_create(const char* const*, const xpc_object_t*, size_t)
{
    // The arguments are ignored; the result is always an empty dictionary with one reference.
    return new Dictionary;
}

xpc_object_t xpc_dictionary_create_reply(xpc_object_t original)
{
    // Null unless the original arrived with a request for a reply. The reply carries the request's
    // number as replyTo and the same connection. When it is sent, the other side's Dispatch
    // therefore routes it to the waiting handler.
    Dictionary* request = AsDictionary(original);
    if (!request || !request->wantsReply || !request->remote)
        return nullptr;
    auto* reply = new Dictionary;
    reply->replyTo = request->id;
    reply->remote = request->remote;
    xpc_retain(reply->remote);
    return reply;
}

void xpc_dictionary_set_string(xpc_object_t dictionary, const char* key, const char* value)
{
    // The value is stored as a std::string, so the caller's buffer may go away. Setting a key
    // again replaces both its value and its kind.
    if (Dictionary* d = AsDictionary(dictionary))
        d->entries[key] = {false, value};
}

void xpc_dictionary_set_data(xpc_object_t dictionary, const char* key, const void* bytes, size_t length)
{
    if (Dictionary* d = AsDictionary(dictionary))
        d->entries[key] = {true, std::string(static_cast<const char*>(bytes), length)};
}

const char* xpc_dictionary_get_string(xpc_object_t dictionary, const char* key)
{
    // The pointer refers into the dictionary, valid while it lives and the key is not set again. A
    // data entry under the key gives null.
    Dictionary* d = AsDictionary(dictionary);
    if (!d)
        return nullptr;
    auto entry = d->entries.find(key);
    return entry != d->entries.end() && !entry->second.isData ? entry->second.bytes.c_str() : nullptr;
}

const void* xpc_dictionary_get_data(xpc_object_t dictionary, const char* key, size_t* length)
{
    Dictionary* d = AsDictionary(dictionary);
    if (!d)
        return nullptr;
    auto entry = d->entries.find(key);
    if (entry == d->entries.end() || !entry->second.isData)
        return nullptr;
    // On a null result `length` is left untouched.
    if (length)
        *length = entry->second.bytes.size();
    return entry->second.bytes.data();
}

xpc_connection_t xpc_dictionary_get_remote_connection(xpc_object_t dictionary)
{
    Dictionary* d = AsDictionary(dictionary);
    // Not retained for the caller.
    return d ? d->remote : nullptr;
}

xpc_connection_t xpc_connection_create_mach_service(const char* name, dispatch_queue_t, uint64_t flags)
{
    // The listener flag chooses the kind. The privileged flag chooses the socket's folder and, for
    // clients, requires the service to run as the superuser. The connection starts with one
    // reference and stays idle until resumed.
    const auto kind = (flags & XPC_CONNECTION_MACH_SERVICE_LISTENER) ? xpc_connection_s::Kind::Listener
                                                                      : xpc_connection_s::Kind::Client;
    return new xpc_connection_s(kind, name, (flags & XPC_CONNECTION_MACH_SERVICE_PRIVILEGED) != 0);
}

void xpc_connection_set_event_handler(xpc_connection_t connection, xpc_handler_t handler)
{
    std::lock_guard<std::mutex> lock(connection->mutex);
    // Only takes effect if set before resume, since Resume copies it.
    connection->eventHandler = std::move(handler);
}

void xpc_connection_resume(xpc_connection_t connection)
{
    connection->Resume();
}

void xpc_connection_cancel(xpc_connection_t connection)
{
    connection->Cancel();
}

void xpc_connection_send_message(xpc_connection_t connection, xpc_object_t message)
{
    // Anything but a dictionary is ignored. The dictionary's own replyTo is sent along, so a reply
    // made by xpc_dictionary_create_reply arrives as an answer.
    if (Dictionary* d = AsDictionary(message))
        connection->Enqueue(*d, d->replyTo, nullptr, false);
}

void xpc_connection_send_message_with_reply(xpc_connection_t connection, xpc_object_t message, dispatch_queue_t,
                                            xpc_handler_t handler)
{
    // The handler gets the reply dictionary or an error object, on the connection's runtime
    // thread.
    if (Dictionary* d = AsDictionary(message))
        connection->Enqueue(*d, d->replyTo, std::move(handler), true);
}

pid_t xpc_connection_get_pid(xpc_connection_t connection)
{
    std::lock_guard<std::mutex> lock(connection->mutex);
    // 0 until a client has connected, or for a connection never connected.
    return connection->peerPid;
}

uid_t xpc_connection_get_euid(xpc_connection_t connection)
{
    std::lock_guard<std::mutex> lock(connection->mutex);
    return connection->peerUid;
}
