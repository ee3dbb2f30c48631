#pragma once

#include "updatemanager/src/ProductInfo.h"

namespace Korvane::UpdateManager {

// Recomputes `uninstallerAvailable` and `uninstallerIndex` of `info` from its candidate paths,
// its installed version and its uninstall minimum version. Run before each poll of a product and
// after each scan, since uninstallers come and go while the program runs.
//
// The uninstaller is unavailable when there is no candidate, or when a minimum version is set and
// the installed version is below it. A version that is not a number cannot be shown to reach the
// minimum, so it also makes the uninstaller unavailable (with a warning) instead of throwing out
// of the poll. Otherwise the first existing candidate sets the index.
void RefreshUninstaller(ProductInfo& info);

} // namespace Korvane::UpdateManager
