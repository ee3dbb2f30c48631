/*
 * Builds the sandbox the helper tests run in. The constructor points the global settings' helper,
 * daemon and runtime folders into a temporary folder and writes a configuration that allows this
 * process. The destructor removes the helper's job from the system launchd domain and restores the
 * default settings. MakeBundle lays out a bundle carrying a helper binary, Bless installs the main
 * bundle's helper, and the other methods read the daemon's pid file and log.
 */
#include "tests/helper/HelperSandbox.h"

#include "basictools/Settings.h"
#include "helper/ClientIdentity.h"
#include "platform/ServiceManagement.h"

#include <boost/filesystem.hpp>

#include <csignal>
#include <fstream>
#include <sys/stat.h>

namespace Korvane::Testing {

namespace {

constexpr const char* label = "com.Korvane.InstallHelper";

} // namespace

std::string OwnExecutable()
{
    return boost::filesystem::read_symlink("/proc/self/exe").string();
}

std::string OwnExecutableHash()
{
    return Helper::FileSha256(OwnExecutable());
}

HelperSandbox::HelperSandbox()
{
    Settings& settings = GetSettings();
    settings.serviceRuntimeFolder = folder / "run";
    settings.privilegedHelperFolder = folder / "PrivilegedHelperTools";
    settings.launchDaemonsFolder = folder / "LaunchDaemons";
    settings.helperConfigFile = folder / "InstallHelper.conf";
    settings.authorizationAgent = folder / "no-agent";
    AllowClient(OwnExecutable(), OwnExecutableHash());
}

HelperSandbox::~HelperSandbox()
{
    CFStringRef job = CFStringCreateWithCString(kCFAllocatorDefault, label, kCFStringEncodingUTF8);
    // Removing the job stops any daemon a test started, before the settings go back to their
    // defaults.
    SMJobRemove(kSMDomainSystemLaunchd, job, nullptr, true, nullptr);
    CFRelease(job);
    ResetSettings();
}

void HelperSandbox::AllowClient(const std::string& path, const std::string& hash) const
{
    folder.Write("InstallHelper.conf", "AllowedClientPath " + path + "\nAllowedClientSHA256 " + hash + "\n");
}

std::string HelperSandbox::MakeBundle(const std::string& helper, const std::string& version) const
{
    // Counts bundles across every sandbox in the process, so successive calls get Bundle1.app,
    // Bundle2.app and so on.
    static int count = 0;
    const std::string bundle = folder / ("Bundle" + std::to_string(++count) + ".app");
    const std::string bundled = bundle + "/Contents/Library/LaunchServices/" + label;
    boost::filesystem::create_directories(boost::filesystem::path(bundled).parent_path());
    boost::filesystem::copy_file(helper, bundled);
    ::chmod(bundled.c_str(), 0755);
    if (!version.empty())
        folder.Write(bundle.substr(folder.Path().size() + 1) + "/Contents/Resources/InstallHelper-Info.plist",
                     "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n<key>CFBundleVersion</key>\n<string>" +
                         version + "</string>\n</dict>\n</plist>\n");
    return bundle;
}

bool HelperSandbox::Bless() const
{
    AuthorizationRef authorization = nullptr;
    AuthorizationItem right = {kSMRightBlessPrivilegedHelper, 0, nullptr, 0};
    AuthorizationRights rights = {1, &right};
    // Asks for the right to bless a privileged helper, with extended rights and interaction
    // allowed. If that is refused, it returns false before anything is installed.
    if (AuthorizationCreate(&rights, nullptr, kAuthorizationFlagExtendRights | kAuthorizationFlagInteractionAllowed,
                            &authorization) != errAuthorizationSuccess)
        return false;
    CFStringRef job = CFStringCreateWithCString(kCFAllocatorDefault, label, kCFStringEncodingUTF8);
    const bool blessed = SMJobBless(kSMDomainSystemLaunchd, job, authorization, nullptr);
    CFRelease(job);
    AuthorizationFree(authorization, kAuthorizationFlagDefaults);
    return blessed;
}

pid_t HelperSandbox::DaemonPid() const
{
    std::ifstream in(GetSettings().serviceRuntimeFolder + "/" + label + ".pid");
    pid_t pid = 0;
    // A missing or unreadable file, a pid of 0 or 1, or a process that kill with signal 0 cannot
    // reach all give 0.
    if (!(in >> pid) || pid <= 1 || ::kill(pid, 0) != 0)
        return 0;
    return pid;
}

std::string HelperSandbox::DaemonLog() const
{
    return ReadFile(GetSettings().serviceRuntimeFolder + "/" + label + ".log");
}

std::string HelperSandbox::InstalledHelper() const
{
    return GetSettings().privilegedHelperFolder + "/" + label;
}

} // namespace Korvane::Testing
