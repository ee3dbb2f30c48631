#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Korvane::Testing {

// A scriptable service on a local stream socket, in the test's own process, for the socket
// transport's tests. It serves one connection at a time and answers each client frame with the
// steps its script returns: raw bytes (well-formed frames or not), pauses, closing the connection.
class SocketTestService
{
public:
    struct Step
    {
        std::string bytes;                 // written as they are
        std::chrono::milliseconds delay{0}; // waited before writing
        bool close = false;                // close the connection after writing
    };
    using Script = std::function<std::vector<Step>(const std::string& body, bool expectsReply)>;

    SocketTestService(const std::string& path, Script script);
    ~SocketTestService();

    // A service frame: "source:service", optionally "reply:0", then `key` ":" body.
    static std::string Frame(const std::string& key, const std::string& body, bool withReplyLine = true);
    static std::string Reply(const std::string& body) { return Frame("message", body); }
    static std::string Notification(const std::string& body) { return Frame("notif", body); }

    std::vector<std::string> Requests() const;
    bool WaitForRequests(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

private:
    void Serve();
    // False once the service stops or the connection ends.
    bool ReadExactly(int connection, char* out, size_t size);
    bool Pause(std::chrono::milliseconds delay);

    std::string path;
    Script script;
    int listener = -1;
    int stopRead = -1;
    int stopWrite = -1;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> requests;
    std::thread thread;
};

} // namespace Korvane::Testing
