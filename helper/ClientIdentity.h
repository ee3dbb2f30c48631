#pragma once

#include "helper/HelperConfiguration.h"

#include <string>
#include <sys/types.h>

namespace Korvane::Helper {

// The SHA-256 of a file's content as 64 lower-case hexadecimal digits; empty when unreadable.
std::string FileSha256(const std::string& path);

// Whether the process `pid` runs the allowed client: its executable must be the configured path
// and have the configured content hash. The content is read through the process's own executable
// link, so a file swapped in at that path after the process started does not pass for it.
// `description` names the process for the log, `problem` says why it was refused.
bool IsAllowedClient(pid_t pid, const HelperConfiguration& configuration, std::string& description,
                     std::string& problem);

} // namespace Korvane::Helper
