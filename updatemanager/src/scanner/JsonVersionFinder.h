#pragma once

#include "updatemanager/src/scanner/FileVersionFinder.h"

namespace Korvane::UpdateManager {

// Finds a version in the top-level "version" member of a JSON file.
class JsonVersionFinder : public FileVersionFinder
{
public:
    using FileVersionFinder::FileVersionFinder;

    // `installed` = the file exists. A file that cannot be read or parsed, or has no "version",
    // leaves `version` alone and logs a warning; otherwise the member's text is written (even
    // when empty) and true returned when it is not empty.
    bool Find(std::string& version, bool& installed) const override;
};

} // namespace Korvane::UpdateManager
