#pragma once

#include <string>

namespace Korvane::UpdateManager {

// True when `path` names a file or folder: the file-system status reports a type other than
// not-found and status-error. A file-system error while asking counts as absent, never throws.
bool PathExists(const std::string& path);

} // namespace Korvane::UpdateManager
