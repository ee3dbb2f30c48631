/*
 * Saves each variable's value, or its absence, on the first Set or Unset of it, and puts every
 * saved one back when destroyed.
 */
#include "tests/support/ScopedEnvironment.h"

#include <cstdlib>

namespace Korvane::Testing {

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto& [name, value] : saved)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void ScopedEnvironment::Remember(const std::string& name)
{
    // Only the first change is saved, so repeated Sets of one name still restore the value from
    // before all of them.
    if (saved.count(name) != 0)
        return;
    const char* value = std::getenv(name.c_str());
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value)
{
    Remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::Unset(const std::string& name)
{
    Remember(name);
    ::unsetenv(name.c_str());
}

} // namespace Korvane::Testing
