#pragma once

#include <string>
#include <vector>

namespace Korvane {

// The fixed places of the system, in one spot.
//
// Every folder, file and tool path that the product uses as a constant is a field here, holding
// the product's value. Nothing else in the tree spells these paths out, so a test (or a demo)
// can point them at a temporary folder before it exercises the code that uses them.
//
// Each field can also be overridden from the environment by the variable named beside it; that
// is how a test points a child process (the updater, the helper, the service runtime) elsewhere.
// The environment is read once, on the first call of GetSettings.
//
// The settings are meant to be changed before the code that reads them runs: they are not
// guarded against concurrent writes.
struct Settings
{
    std::string programDataFolder = "/Library/";                  // KORVANE_PROGRAM_DATA_FOLDER
    std::string downloadFolder = "/tmp/Korvane";                   // KORVANE_DOWNLOAD_FOLDER
    std::string softwareFolder = "/Library/Korvane/Trellane";      // KORVANE_SOFTWARE_FOLDER
    std::string mountPointBase = "/Volumes/updatemanager";         // KORVANE_MOUNT_POINT_BASE
    std::string systemVersionPlist = "/System/Library/CoreServices/SystemVersion.plist"; // KORVANE_SYSTEM_VERSION_PLIST
    std::string hdiutilTool = "/usr/bin/hdiutil";                  // KORVANE_HDIUTIL_TOOL
    std::string installerTool = "/usr/sbin/installer";            // KORVANE_INSTALLER_TOOL
    std::string openTool = "/usr/bin/open";                        // KORVANE_OPEN_TOOL
    std::string unmountTool = "umount";                            // KORVANE_UNMOUNT_TOOL
    std::string shellTool = "/bin/sh";                             // KORVANE_SHELL_TOOL
    std::string socketPathPrefix = "/tmp/Korvane.";               // KORVANE_SOCKET_PATH_PREFIX
    // Where the service runtime keeps the sockets of the services it starts; root-owned.
    std::string serviceRuntimeFolder = "/var/run/com.Korvane.launchd"; // KORVANE_SERVICE_RUNTIME_FOLDER
    // Where blessed privileged helpers and their job descriptions are installed; root-owned.
    std::string privilegedHelperFolder = "/Library/PrivilegedHelperTools"; // KORVANE_PRIVILEGED_HELPER_FOLDER
    std::string launchDaemonsFolder = "/Library/LaunchDaemons";   // KORVANE_LAUNCH_DAEMONS_FOLDER
    // The application bundle whose resources the program reads; empty: the bundle holding the
    // running executable.
    std::string mainBundleFolder = "";                             // KORVANE_MAIN_BUNDLE_FOLDER
    // The privileged helper's own configuration (which client it serves); root-owned.
    std::string helperConfigFile = "/Library/Korvane/InstallHelper.conf"; // KORVANE_HELPER_CONFIG_FILE
    // The system's authorisation agent, asked when a user who is not the superuser needs a right.
    std::string authorizationAgent = "/usr/bin/pkcheck";           // KORVANE_AUTHORIZATION_AGENT
};

// The process-wide settings: the product's values, with any environment overrides applied.
Settings& GetSettings();

// Puts every field back to the product's value plus environment overrides (for tests).
void ResetSettings();

// The environment variable that overrides `field` ("downloadFolder" → "KORVANE_DOWNLOAD_FOLDER"),
// for code that hands settings on to a child process.
std::string SettingsEnvironmentName(const std::string& field);

// Exports every field as its environment variable, so that children of this process see the
// same places as it does.
void ExportSettingsToEnvironment();

// Every field as "VARIABLE=value", for building a child's environment without changing ours.
std::vector<std::string> SettingsEnvironmentEntries();

} // namespace Korvane
