#pragma once

#include "platform/Xpc.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Korvane::Testing {

// Waits (up to `deadline`) until the listening socket of the service `name` in the system or the
// user's domain exists, which a listener makes on its runtime thread some time after it resumes;
// false when it never appeared.
bool WaitForServiceSocket(const std::string& name, bool privileged,
                          std::chrono::milliseconds deadline = std::chrono::seconds(20));

// A scriptable service on the messaging runtime, in the test's own process, for the clients'
// tests: each request is answered as the script says, on the runtime's thread.
class XpcTestService
{
public:
    struct Answer
    {
        std::string reply;                       // the reply's "message" entry
        bool withMessage = true;                 // false: a reply dictionary without "message"
        bool sendReply = true;                   // false: never answer
        bool dropConnection = false;             // close the connection instead of answering
        std::chrono::milliseconds delay{0};      // wait this long first
        std::vector<std::string> notifications;  // unsolicited messages sent before the reply
        bool notificationWithoutMessage = false; // also send an unsolicited dictionary without "message"
    };
    using Script = std::function<Answer(const std::string& request)>;

    // Listens as `name` (the full registered name) in the system or the user's domain; throws
    // std::runtime_error, with the service stopped again, when its socket never appears.
    XpcTestService(const std::string& name, bool privileged, Script script);
    // Closes every connection and returns once the runtime has delivered all cancellations.
    ~XpcTestService();

    // The request bodies received so far, and their sources.
    std::vector<std::string> Requests() const;
    std::vector<std::string> Sources() const;
    // Waits (up to `deadline`) until `count` requests have arrived.
    bool WaitForRequests(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

private:
    // Closes every connection and waits until the runtime has delivered all cancellations.
    void Stop();

    struct State;
    std::shared_ptr<State> state;
    xpc_connection_t listener;
};

} // namespace Korvane::Testing
