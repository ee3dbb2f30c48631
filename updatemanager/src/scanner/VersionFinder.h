#pragma once

#include <string>

namespace Korvane::UpdateManager {

// Looks at one place on the machine and tells whether a product is there and in which version.
// Finders hold no state that changes while they search.
class VersionFinder
{
public:
    virtual ~VersionFinder() = default;

    // Returns true when a version was found and written into `version`. `installed` tells whether
    // anything of the product was found at all. A finder that returns false may still have changed
    // `version`; each kind says when.
    virtual bool Find(std::string& version, bool& installed) const = 0;
};

// Result texts that are not versions: something was found but no version read, or nothing found.
inline constexpr const char* UnknownVersion = "unknown";
inline constexpr const char* NotInstalledVersion = "not_installed";

} // namespace Korvane::UpdateManager
