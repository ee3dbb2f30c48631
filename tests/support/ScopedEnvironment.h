#pragma once

#include <map>
#include <optional>
#include <string>

namespace Korvane::Testing {

// Changes environment variables for as long as it lives, then puts back what each one held
// before its first change (or removes it), so that later cases in the same process see the
// environment they started with.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);

private:
    void Remember(const std::string& name);

    std::map<std::string, std::optional<std::string>> saved;
};

} // namespace Korvane::Testing
