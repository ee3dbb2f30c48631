#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace Korvane {

// Scope timer: declared at the top of a block, it writes one line in category "timing" when the
// block is left, "<name> : <count> <unit>", at its level. Only levels 1 to 3 produce a line.
class CTiming
{
public:
    CTiming(const std::string& name, int level, bool inMilliseconds);
    virtual ~CTiming();

    // Time from construction to now: whole milliseconds (truncated) or microseconds.
    virtual int64_t GetElapsed();
    virtual std::string GetUnit() const;

    CTiming(const CTiming&) = delete;
    CTiming& operator=(const CTiming&) = delete;

private:
    using Clock = std::chrono::system_clock;

    std::string name;
    int level;
    bool inMilliseconds;
    Clock::time_point start;
    Clock::time_point stop{};
};

} // namespace Korvane
