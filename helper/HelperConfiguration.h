#pragma once

#include <string>

namespace Korvane::Helper {

// The helper's own configuration: which executable it serves. Read from
// GetSettings().helperConfigFile, a file of "<key> <value>" lines:
//
//     AllowedClientPath /Applications/Korvane Updater.app/Contents/MacOS/Korvane Updater
//     AllowedClientSHA256 <64 hexadecimal digits of the executable's SHA-256>
//
// Because the helper runs commands as the superuser for whoever it serves, a configuration that
// anyone but the superuser (or the helper's own user) could have written is not trusted: it then
// counts as missing, and a missing configuration serves nobody.
struct HelperConfiguration
{
    std::string allowedClientPath;
    std::string allowedClientHash; // lower-case hexadecimal

    // Empty (serves nobody) when the file is missing, unsafe or incomplete; `problem` says why.
    static HelperConfiguration Load(const std::string& path, std::string& problem);

    bool IsComplete() const { return !allowedClientPath.empty() && allowedClientHash.size() == 64; }
};

} // namespace Korvane::Helper
