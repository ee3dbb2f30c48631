#pragma once

#include "updatemanager/src/scanner/VersionFinder.h"

#include <string>

namespace Korvane::UpdateManager {

// Finds the version of an application bundle from the property list at "Contents/Info.plist"
// inside it.
class FileVersionFinder : public VersionFinder
{
public:
    // `path` may hold the path macros "<data>", "<user>", "<pf86>" and "<pf64>"; they are expanded
    // here, once.
    explicit FileVersionFinder(const std::string& path);

    // `installed` = the path exists. When the bundle's property list has a dictionary, its bundle
    // version is written into `version` even when empty; true when it is not empty.
    bool Find(std::string& version, bool& installed) const override;

    const std::string& GetPath() const { return path; }

private:
    std::string path;
};

} // namespace Korvane::UpdateManager
