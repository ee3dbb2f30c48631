#pragma once

// The words the privileged helper and its caller share.

namespace Korvane::Helper {

// The helper's launchd label and registered messaging name.
constexpr const char* helperLabel = "com.Korvane.InstallHelper";
// Asks for the helper's version.
constexpr const char* versionRequest = "GETVERSION";
// Followed by a command line: asks the helper to run it.
constexpr const char* runRequest = "run ";
// The reply to a run request whose command exited with status 0, and only to that.
constexpr const char* successReply = "ok";

} // namespace Korvane::Helper
