#pragma once

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// Runs `commandLine` through the shell as the superuser, by the privileged helper
// "com.Korvane.InstallHelper". Makes sure the helper is installed and of the version shipped in
// the application bundle first (installing it asks for an administrator's authorisation), then
// sends the command. True exactly when the helper answered "ok". Blocks for the whole sequence:
// at least 200 milliseconds, the authorisation dialog, and the command's run time.
bool RunPrivilegedCommand(const std::string& commandLine);

// As above, with each of the version probe's attempts waiting `probeTimeoutMilliseconds` for the
// helper's answer. The one-argument form keeps the probe short, so that a helper that does not
// answer costs little before it is installed again; a longer wait lets an answering helper's
// answer count even on a busy machine.
bool RunPrivilegedCommand(const std::string& commandLine, uint32_t probeTimeoutMilliseconds);

} // namespace Korvane::UpdateManager
