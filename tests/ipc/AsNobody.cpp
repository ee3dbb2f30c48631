#include "tests/ipc/AsNobody.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Korvane::Testing {

namespace {

constexpr uid_t nobody = 65534;

// In a child forked by `parent`: becomes "nobody", or exits with 100. The child then dies with
// its parent, so that a test that fails or crashes never leaves it behind; a change of user
// clears that setting, hence its place here. Exits with 101 when the parent has already gone.
void BecomeNobody(pid_t parent)
{
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
        ::_exit(100);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(101);
}

} // namespace

int RunAsNobody(const std::function<int()>& body)
{
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
    {
        BecomeNobody(parent);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t StartAsNobody(const std::function<void()>& start)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
    {
        BecomeNobody(parent);
        start();
        [[maybe_unused]] ssize_t written = ::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started)
    {
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

bool StopChild(pid_t child)
{
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

} // namespace Korvane::Testing
