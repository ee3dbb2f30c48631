#pragma once

#include <functional>
#include <sys/types.h>

namespace Korvane::Testing {

// The children of these functions are killed when the thread that started them ends, as it does
// when the test process crashes or is killed, so none is ever left behind.

// Runs `body` in a child process as the unprivileged user "nobody" and returns the child's exit
// status: `body`'s result, 100 when it could not become that user, -1 when it did not exit.
int RunAsNobody(const std::function<int()>& body);

// Starts a child process as "nobody" that calls `start` (which sets a service going) and then
// waits to be stopped; returns the child's id once `start` has returned.
pid_t StartAsNobody(const std::function<void()>& start);

// Stops a child from StartAsNobody; true when it was still waiting (it had not exited by itself,
// which its services do when something reaches them that must not).
bool StopChild(pid_t child);

} // namespace Korvane::Testing
