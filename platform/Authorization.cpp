/*
 * Implements the platform's authorization calls on top of an external agent program. A ref holds
 * the set of right names granted so far. AuthorizationCopyRights grants each right at once when
 * the effective uid is 0, and otherwise asks the agent for each right in turn.
 * AuthorizationHoldsRight checks that set.
 */
#include "platform/Authorization.h"

#include "basictools/Settings.h"

#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the agent inherits this process's environment.
extern char** environ;

struct AuthorizationOpaqueRef
{
    std::set<std::string> rights;
};

namespace {

// pkcheck's exit status 3: the user dismissed the question.
constexpr int agentDismissed = 3;

OSStatus AskAgent(const char* right)
{
    const std::string agent = Korvane::GetSettings().authorizationAgent;
    // An empty or non-executable agent path denies the right without spawning anything.
    if (agent.empty() || ::access(agent.c_str(), X_OK) != 0)
        return errAuthorizationDenied;
    const std::string process = std::to_string(::getpid());
    // No shell between us and the agent: the right's name goes to it as one argument.
    const char* arguments[] = {agent.c_str(), "--action-id", right, "--process", process.c_str(),
                               "--allow-user-interaction", nullptr};
    pid_t child = 0;
    // posix_spawn does no PATH search, so the agent must be given by its path.
    if (::posix_spawn(&child, agent.c_str(), nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0)
        return errAuthorizationDenied;
    int status = 0;
    // Repeats the wait while waitpid fails, for example when a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0)
    {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return errAuthorizationSuccess;
    // Only exit status 3 means canceled. A child killed by a signal, or any other status, is
    // denied.
    return WIFEXITED(status) && WEXITSTATUS(status) == agentDismissed ? errAuthorizationCanceled
                                                                       : errAuthorizationDenied;
}

} // namespace

OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization)
{
    if (!authorization)
        return errAuthorizationInvalidRef;
    *authorization = new AuthorizationOpaqueRef;
    // With no rights requested, the result is an empty ref and success.
    if (rights && rights->count > 0)
    {
        const OSStatus status = AuthorizationCopyRights(*authorization, rights, environment, flags, nullptr);
        if (status != errAuthorizationSuccess)
        {
            // On failure the ref is freed and the output is set to null.
            AuthorizationFree(*authorization, kAuthorizationFlagDefaults);
            *authorization = nullptr;
            return status;
        }
    }
    return errAuthorizationSuccess;
}

OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                 const AuthorizationEnvironment*, AuthorizationFlags flags,
                                 AuthorizationRights** authorizedRights)
{
    if (!authorization)
        return errAuthorizationInvalidRef;
    // Any non-null authorizedRights is refused with InvalidSet.
    if (!rights || (rights->count > 0 && !rights->items) || authorizedRights)
        return errAuthorizationInvalidSet;
    for (uint32_t i = 0; i < rights->count; ++i)
    {
        const char* name = rights->items[i].name;
        if (!name)
            return errAuthorizationInvalidSet;
        if (::geteuid() != 0)
        {
            // A non-root caller needs both the extend and interaction flags before the agent is
            // asked.
            if (!(flags & kAuthorizationFlagExtendRights) || !(flags & kAuthorizationFlagInteractionAllowed))
                return errAuthorizationInteractionNotAllowed;
            const OSStatus answer = AskAgent(name);
            if (answer != errAuthorizationSuccess)
                return answer;
        }
        // Rights granted earlier in the same call stay in the ref even if a later right fails, and
        // duplicate names collapse into one entry.
        authorization->rights.insert(name);
    }
    return errAuthorizationSuccess;
}

OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags)
{
    if (!authorization)
        return errAuthorizationInvalidRef;
    delete authorization;
    return errAuthorizationSuccess;
}

bool AuthorizationHoldsRight(AuthorizationRef authorization, const char* name)
{
    // A null ref or a null name gives false.
    return authorization && name && authorization->rights.count(name) != 0;
}
