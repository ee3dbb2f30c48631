/*
 * Implements the helper's listener on the platform messaging runtime. Start creates a privileged
 * mach-service listener. Its handler vets each new peer against a freshly loaded
 * HelperConfiguration, then installs a per-peer handler that passes the request body and source to
 * AnswerRequest and returns the answer in a reply. Core holds the version, a serialised log and
 * the listening flag, and the handlers share it by pointer. The destructor cancels the listener
 * and waits until the handler has cleared that flag.
 */
#include "helper/InstallHelperService.h"

#include "basictools/Settings.h"
#include "helper/ClientIdentity.h"
#include "helper/InstallHelperProtocol.h"
#include "ipc/IPCConstants.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace Korvane::Helper {

struct InstallHelperService::Core
{
    // Only a reference to the stream is kept, so the stream must outlive Core and every handler
    // that holds it.
    Core(std::string helperVersion, std::ostream& output) : version(std::move(helperVersion)), log(output) {}

    std::string version;
    std::ostream& log;
    std::mutex logMutex;
    std::mutex stateMutex;
    std::condition_variable stateChanged;
    bool listening = true; // until the runtime delivers the listener's end

    void Log(const std::string& text)
    {
        // Peers are served concurrently; the mutex keeps each log line whole and guards gmtime's
        // shared result.
        std::lock_guard<std::mutex> lock(logMutex);
        const std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", std::gmtime(&now));
        log << stamp << " InstallHelper: " << text << std::endl;
    }
};

InstallHelperService::InstallHelperService(std::string version, std::ostream& log)
    : core(std::make_shared<Core>(std::move(version), log))
{
}

// Waits for the listener's end, so that nothing it started is still running when the caller
// goes on to exit.
InstallHelperService::~InstallHelperService()
{
    if (!listener)
        return;
    // Cancelling makes the runtime deliver XPC_ERROR_CONNECTION_INVALID to the listener's handler,
    // which clears listening and wakes the wait below.
    xpc_connection_cancel(listener);
    std::unique_lock<std::mutex> lock(core->stateMutex);
    core->stateChanged.wait(lock, [this] { return !core->listening; });
    lock.unlock();
    // The listener is released only after its handler has reported the end.
    xpc_release(listener);
}

int InstallHelperService::RunShellCommand(const std::string& commandLine)
{
    const std::string shell = GetSettings().shellTool;
    // The whole command line is a single "-c" argument, so the shell interprets it, including
    // quoting and operators.
    const char* arguments[] = {shell.c_str(), "-c", commandLine.c_str(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, shell.c_str(), nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0)
        return -1;
    int status = 0;
    // A wait interrupted by a signal is retried; any other failure reports -1.
    while (::waitpid(child, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    // A child killed by a signal reports -1, the same as a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string InstallHelperService::Answer(const std::string& request, const std::string& source)
{
    return AnswerRequest(*core, request, source);
}

std::string InstallHelperService::AnswerRequest(Core& core, const std::string& request, const std::string& source)
{
    if (request == versionRequest)
        return core.version;
    // This is a prefix match on "run " with its space, so a bare "run" falls through to unknown.
    if (request.compare(0, std::strlen(runRequest), runRequest) == 0)
    {
        const std::string commandLine = request.substr(std::strlen(runRequest));
        core.Log("running for \"" + source + "\": " + commandLine);
        const int status = RunShellCommand(commandLine);
        core.Log("exit status " + std::to_string(status) + ": " + commandLine);
        // Any status other than 0, including -1, is named in the failure reply.
        return status == 0 ? successReply : "failed with status " + std::to_string(status);
    }
    core.Log("unknown request from \"" + source + "\": " + request);
    return "unknown request";
}

void InstallHelperService::Start(std::function<void()> onStopped)
{
    listener = xpc_connection_create_mach_service(
        helperLabel, nullptr, XPC_CONNECTION_MACH_SERVICE_LISTENER | XPC_CONNECTION_MACH_SERVICE_PRIVILEGED);
    // The handlers capture the shared Core rather than this, so they never touch the service
    // object itself.
    std::shared_ptr<Core> shared = core;
    xpc_connection_set_event_handler(listener, [shared, onStopped](xpc_object_t event) {
        if (xpc_get_type(event) != XPC_TYPE_CONNECTION)
        {
            // Other error events on the listener are ignored; only invalidation means it has
            // ended.
            if (event != XPC_ERROR_CONNECTION_INVALID)
                return;
            {
                std::lock_guard<std::mutex> lock(shared->stateMutex);
                shared->listening = false;
                shared->stateChanged.notify_all();
            }
            // onStopped runs after stateMutex is released, so it may itself wait on the service.
            if (onStopped)
                onStopped();
            return;
        }
        auto peer = reinterpret_cast<xpc_connection_t>(event);
        // The configuration is read for each connection, so a changed one applies at once.
        std::string problem;
        const HelperConfiguration configuration =
            HelperConfiguration::Load(GetSettings().helperConfigFile, problem);
        std::string who;
        if (!IsAllowedClient(xpc_connection_get_pid(peer), configuration, who, problem))
        {
            shared->Log("refused " + who + ": " + problem);
            return; // never resumed: the connection closes when the runtime drops it
        }
        xpc_connection_set_event_handler(peer, [shared, peer](xpc_object_t message) {
            if (xpc_get_type(message) != XPC_TYPE_DICTIONARY)
                return;
            size_t length = 0;
            const void* bytes = xpc_dictionary_get_data(message, IPC::messageKey, &length);
            const char* source = xpc_dictionary_get_string(message, IPC::sourceKey);
            // A message without data becomes an empty request and gets "unknown request"; a
            // missing source becomes "".
            const std::string answer = AnswerRequest(*shared, bytes ? std::string(static_cast<const char*>(bytes), length) : "",
                                              source ? source : "");
            // The runtime gives no reply object when the message expects none, and then nothing is
            // sent.
            if (xpc_object_t reply = xpc_dictionary_create_reply(message))
            {
                xpc_dictionary_set_data(reply, IPC::messageKey, answer.data(), answer.size());
                xpc_connection_send_message(peer, reply);
                xpc_release(reply);
            }
        });
        xpc_connection_resume(peer);
    });
    // The listener is resumed only after its handler is set, so no connection arrives without a
    // handler.
    xpc_connection_resume(listener);
}

} // namespace Korvane::Helper
