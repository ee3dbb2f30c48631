/*
 * Holds the finders of one product and asks them in the order they were added. Find reports the
 * first version any of them finds, and otherwise merges what they saw into "unknown" or
 * "not_installed".
 */
#include "updatemanager/src/scanner/VersionFinderSet.h"

#include "basictools/Log.h"

namespace Korvane::UpdateManager {

void VersionFinderSet::Add(std::unique_ptr<VersionFinder> finder)
{
    members.push_back(std::move(finder));
}

bool VersionFinderSet::Find(std::string& version, bool& installed) const
{
    installed = false;
    version = UnknownVersion;
    for (const std::unique_ptr<VersionFinder>& member : members)
    {
        bool memberInstalled = false;
        // All members write into the same `version`, so text left by a member that fails is what
        // the next member starts from.
        const bool found = member->Find(version, memberInstalled);
        // Stays true once any member has seen the product, even a member that read no version.
        installed = installed || memberInstalled;
        if (found)
            return true;
    }
    if (!installed)
        version = NotInstalledVersion;
    KORVANE_LOG("update_manager", LogLevel::Debug, "VersionFinderSet: Didn't find any version number.");
    return false;
}

} // namespace Korvane::UpdateManager
