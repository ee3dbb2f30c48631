/*
 * Reads an application bundle's version. The constructor expands the path macros once, and Find
 * checks that the path exists, then reads the bundle version from Contents/Info.plist.
 */
#include "updatemanager/src/scanner/FileVersionFinder.h"

#include "basictools/Log.h"
#include "basictools/xml_tools.h"
#include "updatemanager/src/PathExists.h"
#include "updatemanager/src/scanner/Placeholders.h"

#include <boost/filesystem/path.hpp>

namespace Korvane::UpdateManager {

FileVersionFinder::FileVersionFinder(const std::string& path) : path(ExpandPathMacros(path)) {}

bool FileVersionFinder::Find(std::string& version, bool& installed) const
{
    // `installed` depends on the path alone, so a bundle without a usable property list still
    // counts as installed.
    installed = PathExists(path);
    if (!installed)
        return false;

    const PropertyList plist((boost::filesystem::path(path) / "Contents" / "Info.plist").string());
    if (!plist.HasDictionary())
        return false;

    version = plist.GetBundleVersion();
    if (version.empty())
        return false;
    KORVANE_LOG("update_manager", LogLevel::Debug, "FileVersion: Found version " << version << " for item " << path);
    return true;
}

} // namespace Korvane::UpdateManager
