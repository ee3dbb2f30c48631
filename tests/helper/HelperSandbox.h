#pragma once

#include "tests/support/TempFolder.h"

#include <string>
#include <sys/types.h>

namespace Korvane::Testing {

// A private world for the privileged helper: service runtime, installed-helper and job folders
// and the helper's configuration all under a temporary folder, with the configuration allowing
// this test process as the helper's client. Stops a helper daemon started in it when it goes.
class HelperSandbox
{
public:
    HelperSandbox();
    ~HelperSandbox();
    HelperSandbox(const HelperSandbox&) = delete;
    HelperSandbox& operator=(const HelperSandbox&) = delete;

    // Rewrites the helper's configuration to allow `path` with content hash `hash`.
    void AllowClient(const std::string& path, const std::string& hash) const;
    // A bundle under the sandbox holding `helper` as its bundled helper and, unless `version` is
    // empty, an InstallHelper-Info.plist of that version. Returns the bundle's folder.
    std::string MakeBundle(const std::string& helper, const std::string& version) const;
    // Installs the main bundle's helper with a granted authorisation, as an updater would.
    bool Bless() const;

    // The running daemon's process id from its pid file; 0 when there is none or it has ended.
    pid_t DaemonPid() const;
    std::string DaemonLog() const;
    std::string InstalledHelper() const;
    const TempFolder& Folder() const { return folder; }

private:
    TempFolder folder;
};

// This process's executable and its SHA-256.
std::string OwnExecutable();
std::string OwnExecutableHash();

} // namespace Korvane::Testing
