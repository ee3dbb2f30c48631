/*
 * Resets a product's uninstaller fields, then fills them in. A minimum version the product does
 * not reach ends early; otherwise the first candidate path that exists sets the index.
 */
#include "updatemanager/src/UninstallerRefresh.h"

#include "basictools/Log.h"
#include "updatemanager/src/PathExists.h"
#include "updatemanager/src/scanner/VersionToInteger.h"

#include <boost/lexical_cast.hpp>

namespace Korvane::UpdateManager {

namespace {

// Whether the installed version is below the minimum; an unreadable version counts as below.
bool BelowMinimumVersion(const ProductInfo& info)
{
    try
    {
        // VersionToInteger throws bad_lexical_cast for text it cannot convert, whichever of the
        // two versions it is.
        return VersionToInteger(info.localVersion) < VersionToInteger(info.uninstallMinVersion);
    }
    catch (const boost::bad_lexical_cast& error)
    {
        KORVANE_LOG("update_manager", LogLevel::Warning,
                    "Cannot compare version '" << info.localVersion << "' of " << info.name
                                               << " with uninstall minimum version '" << info.uninstallMinVersion
                                               << "': " << error.what());
        return true;
    }
}

} // namespace

void RefreshUninstaller(ProductInfo& info)
{
    // Reset first so every early return leaves the uninstaller unavailable with index 0.
    info.uninstallerIndex = 0;
    info.uninstallerAvailable = false;
    if (info.uninstallerPaths.empty())
        return;
    if (!info.uninstallMinVersion.empty() && BelowMinimumVersion(info))
        return;

    uint64_t index = 0;
    for (const std::string& candidate : info.uninstallerPaths)
    {
        if (PathExists(candidate))
        {
            info.uninstallerAvailable = true;
            // Counts from 0, so an existing second candidate gives 1. Index 0 also means the first
            // candidate, so only uninstallerAvailable tells the two apart.
            info.uninstallerIndex = index;
            return;
        }
        ++index;
    }
}

} // namespace Korvane::UpdateManager
