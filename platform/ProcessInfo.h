#pragma once

// Stands in for the operating-system-version query of the platform's process-information object
// (NSProcessInfo's operatingSystemVersion). Here the version is the running kernel's release.

struct NSOperatingSystemVersion
{
    long majorVersion = 0;
    long minorVersion = 0;
    long patchVersion = 0;
};

// True when the version could be read; `version` is then filled.
bool NSProcessInfoOperatingSystemVersion(NSOperatingSystemVersion& version);
