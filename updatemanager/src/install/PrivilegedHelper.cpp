/*
 * Runs a command as the superuser through a privileged helper reached over IPC. A first client
 * asks the installed helper for its version. When that fails, or differs from the version in the
 * bundled property list, the helper is blessed into the system launchd domain under an
 * administrator's authorisation. A second client then sends the run request and compares the reply
 * with the success text. Every request goes through the retry loop in Exchange.
 */
#include "updatemanager/src/install/PrivilegedHelper.h"

#include "basictools/xml_tools.h"
#include "helper/InstallHelperProtocol.h"
#include "ipc/IPCClient.h"
#include "platform/Authorization.h"
#include "platform/CoreFoundation.h"
#include "platform/ServiceManagement.h"

#include <chrono>
#include <thread>

namespace Korvane::UpdateManager {

namespace {

using Helper::helperLabel;
using Helper::runRequest;
using Helper::successReply;
using Helper::versionRequest;
using IPC::IPCClient;
using IPC::IPCErrorCode;

constexpr const char* clientName = "updater";
constexpr const char* helperService = "InstallHelper";
constexpr const char* helperPropertyList = "InstallHelper-Info.plist";
// With a 100 ms pause after each try, an exchange that keeps failing costs at least half a second
// plus five timeouts.
constexpr int attempts = 5;
constexpr uint32_t probeTimeout = 30;
constexpr auto pauseAfterAttempt = std::chrono::milliseconds(100);

// Up to five attempts at one request; the last attempt's result, its reply in `reply`.
IPCErrorCode Exchange(IPCClient& client, const std::string& request, std::string& reply)
{
    // A false error code counts as success. The loop runs at least once, so `result` is always
    // set.
    IPCErrorCode result;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        result = client.SendRequest(request, true);
        if (!result)
            result = client.GetReply(reply);
        // The pause follows every attempt, the successful one too.
        std::this_thread::sleep_for(pauseAfterAttempt);
        if (!result)
            break;
    }
    return result;
}

// The bundle version of the helper's property list in the application's resources; false when
// the list cannot be found there.
bool BundledHelperVersion(std::string& version)
{
    // Each Copy or Create result is released once it has been used.
    CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR(helperPropertyList), nullptr, nullptr);
    if (!url)
        return false;
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    CFRelease(url);
    if (!path)
        return false;
    // A path longer than this 256-byte buffer fails the conversion and counts as not found.
    char buffer[256];
    const bool converted = CFStringGetCString(path, buffer, sizeof(buffer), kCFStringEncodingUTF8);
    CFRelease(path);
    if (!converted)
        return false;
    version = PropertyList(buffer).GetBundleVersion();
    return true;
}

bool InstallHelper()
{
    AuthorizationRef authorization = nullptr;
    // No rights are asked for yet, so this only makes an empty authorisation; the right is
    // requested below.
    if (AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization) != errAuthorizationSuccess)
        return false;
    AuthorizationItem right = {kSMRightBlessPrivilegedHelper, 0, nullptr, 0};
    AuthorizationRights rights = {1, &right};
    // Allowing interaction permits the administrator's dialog, and pre-authorising asks for the
    // right now rather than at the bless call.
    const AuthorizationFlags flags =
        kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights | kAuthorizationFlagPreAuthorize;
    bool installed = false;
    if (AuthorizationCopyRights(authorization, &rights, nullptr, flags, nullptr) == errAuthorizationSuccess)
    {
        CFStringRef label = CFStringCreateWithCString(kCFAllocatorDefault, helperLabel, kCFStringEncodingUTF8);
        // Installs the helper under its label into the system launchd domain.
        installed = SMJobBless(kSMDomainSystemLaunchd, label, authorization, nullptr);
        CFRelease(label);
    }
    // The authorisation holds an administrator's right: it is not kept past this call.
    AuthorizationFree(authorization, kAuthorizationFlagDestroyRights);
    return installed;
}

} // namespace

bool RunPrivilegedCommand(const std::string& commandLine)
{
    return RunPrivilegedCommand(commandLine, probeTimeout);
}

bool RunPrivilegedCommand(const std::string& commandLine, uint32_t probeTimeoutMilliseconds)
{
    bool install = true;
    {
        // The probe exists only inside this block, so its client is gone before any install.
        IPCClient probe(clientName, helperService, probeTimeoutMilliseconds, true, true);
        std::string installedVersion;
        if (!Exchange(probe, versionRequest, installedVersion))
        {
            std::string bundledVersion;
            // Example: installed "1.2" and bundled "1.3" differ, so the helper is installed again.
            // A bundled version that cannot be read also causes a reinstall.
            install = !BundledHelperVersion(bundledVersion) || bundledVersion != installedVersion;
        }
    }
    // A failed install, including a refused authorisation, ends the call with false.
    if (install && !InstallHelper())
        return false;

    IPCClient client(clientName, helperService, 0, true, true);
    std::string reply;
    // The command is appended to the run request. Success needs both a good exchange and a reply
    // exactly equal to the success text.
    return !Exchange(client, std::string(runRequest) + commandLine, reply) && reply == successReply;
}

} // namespace Korvane::UpdateManager
