#include "platform/ProcessInfo.h"

#include <sys/utsname.h>

#include <cstdio>

bool NSProcessInfoOperatingSystemVersion(NSOperatingSystemVersion& version)
{
    utsname name{};
    if (uname(&name) != 0)
        return false;
    // A release reads like "6.1.0-28-amd64"; a missing patch number counts as 0.
    long major = 0, minor = 0, patch = 0;
    const int read = std::sscanf(name.release, "%ld.%ld.%ld", &major, &minor, &patch);
    if (read < 2)
        return false;
    version.majorVersion = major;
    version.minorVersion = minor;
    version.patchVersion = read == 3 ? patch : 0;
    return true;
}
