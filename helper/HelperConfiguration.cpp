/*
 * Reads the allowed client's path and hash from a file of "<key> <value>" lines. A file owned by
 * neither root nor the effective user, or writable by group or others, is rejected unread.
 */
#include "helper/HelperConfiguration.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Korvane::Helper {

HelperConfiguration HelperConfiguration::Load(const std::string& path, std::string& problem)
{
    HelperConfiguration configuration;
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0)
    {
        problem = "no configuration file " + path;
        return configuration;
    }
    // Example: a file owned by root with mode 0664 is refused because the group can write it.
    if ((status.st_uid != 0 && status.st_uid != ::geteuid()) || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        problem = "configuration file " + path + " may be written by other users";
        return configuration;
    }
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        // Only the first space splits a line, so paths containing spaces survive; lines without a
        // space and unknown keys are skipped, and a repeated key keeps its last value.
        const auto space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::string key = line.substr(0, space);
        std::string value = line.substr(space + 1);
        if (key == "AllowedClientPath")
            configuration.allowedClientPath = value;
        else if (key == "AllowedClientSHA256")
        {
            // Lower-casing lets the hash match FileSha256's lower-case output.
            std::transform(value.begin(), value.end(), value.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            configuration.allowedClientHash = value;
        }
    }
    if (!configuration.IsComplete())
    {
        problem = "configuration file " + path + " names no allowed client";
        // An empty configuration is returned instead of the partial one, so no half-read file can
        // serve anyone.
        return HelperConfiguration();
    }
    return configuration;
}

} // namespace Korvane::Helper
