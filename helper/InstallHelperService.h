#pragma once

#include "platform/Xpc.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace Korvane::Helper {

// The privileged helper's service "com.Korvane.InstallHelper": answers "GETVERSION" with its
// version and "run " + command line with "ok" exactly when the command line, run through the
// shell (GetSettings().shellTool), exited with status 0.
//
// It serves only the client its configuration names (see HelperConfiguration, ClientIdentity):
// the process at the other end of every connection is checked when it connects, and any other
// process is refused before it can send a thing. What it runs and whom it refuses goes to `log`.
class InstallHelperService
{
public:
    InstallHelperService(std::string version, std::ostream& log);
    // Stops listening, and returns once the listener has ended.
    ~InstallHelperService();
    InstallHelperService(const InstallHelperService&) = delete;
    InstallHelperService& operator=(const InstallHelperService&) = delete;

    // Starts listening; `onStopped` runs (on the runtime's thread) if the service cannot listen or
    // stops listening.
    void Start(std::function<void()> onStopped);

    // The reply to one request's body, from the client `source`.
    std::string Answer(const std::string& request, const std::string& source);

    // The exit status of `commandLine` run through the shell; -1 when it could not run or ended
    // by a signal.
    static int RunShellCommand(const std::string& commandLine);

private:
    struct Core;
    static std::string AnswerRequest(Core& core, const std::string& request, const std::string& source);

    std::shared_ptr<Core> core; // shared with the runtime's handlers
    xpc_connection_t listener = nullptr;
};

} // namespace Korvane::Helper
