#pragma once

#include "updatemanager/src/scanner/VersionFinder.h"

#include <cstddef>
#include <list>
#include <memory>

namespace Korvane::UpdateManager {

// The finders of one product, asked in order until one finds a version. The set owns them.
class VersionFinderSet : public VersionFinder
{
public:
    void Add(std::unique_ptr<VersionFinder> finder);
    std::size_t Size() const { return members.size(); }

    // Starts from `version` = "unknown"; the first member that finds a version ends the search.
    // When none does, `version` is "not_installed" if no member found anything at all, else what
    // the members left in it ("unknown", or the empty version of a bundle without one).
    bool Find(std::string& version, bool& installed) const override;

private:
    std::list<std::unique_ptr<VersionFinder>> members;
};

} // namespace Korvane::UpdateManager
