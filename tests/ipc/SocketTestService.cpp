/*
 * Serves a local stream socket from a background thread that the constructor starts once the pipe
 * and the listener exist. Serve accepts one connection at a time and reads length-prefixed frames
 * from it. For each frame it finds the reply flag and the body, records the body under the mutex
 * and plays the steps that the script returns. The pipe is the stop signal: every poll in Serve,
 * ReadExactly and Pause also watches its read end. The destructor writes a byte to it, joins the
 * thread, and only then closes the descriptors and removes the socket file.
 */
#include "tests/ipc/SocketTestService.h"

#include "ipc/SocketFrame.h"

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Korvane::Testing {

SocketTestService::SocketTestService(const std::string& socketPath, Script serviceScript)
    : path(socketPath), script(std::move(serviceScript))
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    stopRead = ends[0];
    stopWrite = ends[1];
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes keeps the last byte at the zero set by the initializer, so
    // the path always ends; a longer path is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ::unlink(path.c_str());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 8) != 0)
        throw std::runtime_error("cannot listen on " + path);
    thread = std::thread(&SocketTestService::Serve, this);
}

SocketTestService::~SocketTestService()
{
    // The byte is never read, so the read end stays readable, and every later poll in every loop
    // of the thread sees the stop.
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(stopWrite, &byte, 1);
    // Serve still polls the descriptors until it returns, so they can be closed only after the
    // join.
    thread.join();
    ::close(listener);
    ::close(stopRead);
    ::close(stopWrite);
    ::unlink(path.c_str());
}

std::string SocketTestService::Frame(const std::string& key, const std::string& body, bool withReplyLine)
{
    // For example, Frame("notif", "progress 5") gives "source:service\nreply:0\nnotif:progress 5"
    // with its length in front. Passing false for withReplyLine leaves out the middle line.
    return IPC::SocketFrame::WithLength("source:service\n" + std::string(withReplyLine ? "reply:0\n" : "") + key + ":" +
                                        body);
}

bool SocketTestService::Pause(std::chrono::milliseconds delay)
{
    pollfd stop{stopRead, POLLIN, 0};
    // poll returns 0 only when the whole delay passed without a stop, so a zero delay just checks
    // for a stop without waiting. A stop or a poll failure gives false.
    return ::poll(&stop, 1, static_cast<int>(delay.count())) == 0;
}

bool SocketTestService::ReadExactly(int connection, char* out, size_t size)
{
    size_t received = 0;
    while (received < size)
    {
        pollfd fds[2] = {{stopRead, POLLIN, 0}, {connection, POLLIN, 0}};
        ::poll(fds, 2, -1);
        // The stop is checked before the connection, so it wins even when data is waiting.
        if (fds[0].revents != 0)
            return false;
        const ssize_t n = ::recv(connection, out + received, size - received, 0);
        // A return of 0 means the peer closed, and a negative value is a receive error; either one
        // ends the connection.
        if (n <= 0)
            return false;
        received += static_cast<size_t>(n);
    }
    return true;
}

void SocketTestService::Serve()
{
    for (;;)
    {
        pollfd fds[2] = {{stopRead, POLLIN, 0}, {listener, POLLIN, 0}};
        ::poll(fds, 2, -1);
        if (fds[0].revents != 0)
            return;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        bool open = true;
        while (open)
        {
            int32_t length = 0;
            std::string payload;
            // The length is read in host order. A negative length ends the connection. A zero
            // length reads nothing and gives an empty payload.
            if (!ReadExactly(connection, reinterpret_cast<char*>(&length), sizeof(length)) || length < 0)
                break;
            payload.resize(static_cast<size_t>(length));
            if (!ReadExactly(connection, payload.data(), payload.size()))
                break;
            // "source:<name>\nreply:<0|1>\nmessage:<body>"
            const size_t reply = payload.find("\nreply:");
            const size_t message = payload.find("\nmessage:");
            // "\nreply:" is 7 characters long, so reply + 7 is the flag character. Only "1" means
            // a reply is expected, and a payload without the line counts as 0.
            const bool expectsReply = reply != std::string::npos && payload.compare(reply + 7, 1, "1") == 0;
            // "\nmessage:" is 9 characters long. For "source:u\nreply:0\nmessage:a\nb" the body is
            // "a\nb", and without a message line the whole payload is the body.
            const std::string body = message == std::string::npos ? payload : payload.substr(message + 9);
            const std::vector<Step> steps = script(body, expectsReply);
            {
                // The body is recorded before any step runs, so WaitForRequests can return while
                // the answer is still being paused or sent.
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(body);
                changed.notify_all();
            }
            for (const Step& step : steps)
            {
                // A stop seen during a pause leaves the connection without sending the rest of the
                // steps.
                if (!Pause(step.delay))
                {
                    open = false;
                    break;
                }
                if (!step.bytes.empty())
                    ::send(connection, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
                if (step.close)
                {
                    open = false;
                    break;
                }
            }
        }
        ::close(connection);
    }
}

std::vector<std::string> SocketTestService::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy taken under the lock, so the caller never shares the vector with the thread.
    return requests;
}

bool SocketTestService::WaitForRequests(size_t count, std::chrono::milliseconds deadline) const
{
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is checked first and after every wakeup, so an already reached count returns
    // at once. False means the deadline passed with fewer requests.
    return changed.wait_for(lock, deadline, [&] { return requests.size() >= count; });
}

} // namespace Korvane::Testing
