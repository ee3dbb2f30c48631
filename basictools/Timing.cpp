/*
 * Measures time from construction with the system clock and, on destruction, logs it under
 * "timing" unless the level lies outside Info to Warning.
 */
#include "basictools/Timing.h"

#include "basictools/Log.h"

namespace Korvane {

CTiming::CTiming(const std::string& name, int level, bool inMilliseconds)
    : name(name)
    , level(level)
    , inMilliseconds(inMilliseconds)
    , start(Clock::now())
{
}

CTiming::~CTiming()
{
    const int64_t elapsed = GetElapsed();
    if (level < LogLevel::Info || level > LogLevel::Warning)
        return;
    KORVANE_LOG("timing", level, name << " : " << elapsed << " " << GetUnit());
}

int64_t CTiming::GetElapsed()
{
    stop = Clock::now();
    const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(stop - start).count();
    // Integer division truncates, so 1999 microseconds reports as 1 ms.
    return inMilliseconds ? micros / 1000 : micros;
}

std::string CTiming::GetUnit() const
{
    return inMilliseconds ? "ms" : "micros";
}

} // namespace Korvane
