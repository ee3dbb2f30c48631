#include "tests/ipc/AsNobody.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace Korvane::Testing {

namespace {

constexpr uid_t nobody = 65534;

bool BecomeNobody()
{
    return ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
}

} // namespace

int RunAsNobody(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(BecomeNobody() ? body() : 100);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t StartAsNobody(const std::function<void()>& start)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (!BecomeNobody())
            ::_exit(100);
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
