/*
 * Installs and runs a privileged helper. SMJobBless checks its arguments and the authorisation
 * right, then finds the helper inside the main bundle. It stops whatever daemon the pid file
 * names, copies the executable, writes its job description, and starts the daemon. SMJobRemove
 * stops the daemon and unlinks its files. PathsOf maps each label to fixed files in the settings'
 * folders. The pid file is the only link between one blessing and a later stop or re-blessing.
 */
#include "platform/ServiceManagement.h"

#include "basictools/Settings.h"
#include "platform/Xpc.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// Callers must pass this very object, because SMJobBless and SMJobRemove compare pointers. CFSTR
// with the same text returns the same pointer, so it also matches.
const CFStringRef kSMDomainSystemLaunchd = CFSTR("kSMDomainSystemLaunchd");

namespace {

namespace fs = boost::filesystem;

struct JobPaths
{
    std::string label;
    std::string installed; // the helper's installed executable
    std::string jobFile;   // its job description
    std::string pidFile;
    std::string logFile;
};

// For label "com.x.helper": installed is <privilegedHelperFolder>/com.x.helper, jobFile is
// <launchDaemonsFolder>/com.x.helper.plist, and the pid and log files are com.x.helper.pid and
// com.x.helper.log in the service-runtime folder.
JobPaths PathsOf(const std::string& label)
{
    const Korvane::Settings& settings = Korvane::GetSettings();
    return {label, settings.privilegedHelperFolder + "/" + label, settings.launchDaemonsFolder + "/" + label + ".plist",
            settings.serviceRuntimeFolder + "/" + label + ".pid", settings.serviceRuntimeFolder + "/" + label + ".log"};
}

// True while `pid` is a live (not zombie) process running `executable`, even if that file has
// since been replaced; a recycled process id therefore never gets a signal from us.
bool RunsExecutable(pid_t pid, const std::string& executable)
{
    char link[4096];
    const std::string proc = "/proc/" + std::to_string(pid);
    const ssize_t n = ::readlink((proc + "/exe").c_str(), link, sizeof(link) - 1);
    if (n <= 0)
        return false;
    const std::string target(link, static_cast<size_t>(n));
    // The kernel appends " (deleted)" to the exe link once the file has been unlinked or renamed
    // over. InstallExecutable's rename does exactly that to a running daemon, so such a daemon
    // still matches.
    if (target != executable && target != executable + " (deleted)")
        return false;
    std::ifstream stat(proc + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state letter follows the command name, which is in parentheses. Searching for the last
    // ')' keeps a name containing ')' from shifting it, and close + 2 skips ") ".
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

void StopDaemon(const JobPaths& job)
{
    std::ifstream in(job.pidFile);
    pid_t pid = 0;
    // An empty, unreadable or non-numeric pid file, a pid of 0 or 1, or a pid now running another
    // program means there is nothing to stop.
    if (!(in >> pid) || pid <= 1 || !RunsExecutable(pid, job.installed))
        return;
    ::kill(pid, SIGTERM);
    // SIGTERM gets 10 seconds, checked every 10 ms; after that, SIGKILL is sent and the function
    // returns without waiting further.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (RunsExecutable(pid, job.installed))
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Copies to "<installed>.new", sets mode 0544 (owner read and execute, others read), then renames
// over the installed file. A failure of create_directories is not checked itself, but it surfaces
// as the copy's error. overwrite_existing replaces a staging file left by an earlier attempt.
bool InstallExecutable(const std::string& source, const JobPaths& job)
{
    boost::system::error_code error;
    fs::create_directories(fs::path(job.installed).parent_path(), error);
    const std::string staging = job.installed + ".new";
    fs::copy_file(source, staging, fs::copy_options::overwrite_existing, error);
    if (error || ::chmod(staging.c_str(), 0544) != 0)
        return false;
    // Renaming keeps a running daemon's executable intact until that daemon stops.
    fs::rename(staging, job.installed, error);
    return !error;
}

bool WriteJobDescription(const JobPaths& job)
{
    boost::system::error_code error;
    fs::create_directories(fs::path(job.jobFile).parent_path(), error);
    // Truncating replaces an earlier description. The stream's state after all writes is the only
    // check, so a failed open returns false.
    std::ofstream out(job.jobFile, std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "\t<key>Label</key>\n\t<string>" << job.label << "</string>\n"
        << "\t<key>ProgramArguments</key>\n\t<array>\n\t\t<string>" << job.installed << "</string>\n\t</array>\n"
        << "\t<key>MachServices</key>\n\t<dict>\n\t\t<key>" << job.label << "</key>\n\t\t<true/>\n\t</dict>\n"
        << "</dict>\n</plist>\n";
    return static_cast<bool>(out);
}

// Starts the installed helper as a daemon (its own session, not our child) holding the
// listening socket as descriptor 3, and records its process id.
bool StartDaemon(const JobPaths& job)
{
    // The socket is bound here, with privileged set, before the daemon exists. Connections made
    // before the daemon accepts wait in the listen backlog.
    const int listener = XpcListenOnServiceSocket(job.label, true);
    if (listener < 0)
        return false;
    // Every descriptor is opened close-on-exec, so only the copies made by dup2 in the daemon
    // survive execve. The log appends across restarts.
    const int log = ::open(job.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2];
    if (log < 0 || devNull < 0 || ::pipe2(report, O_CLOEXEC) != 0)
    {
        ::close(listener);
        ::close(log);
        ::close(devNull);
        return false;
    }

    // Everything the child needs is built before forking: between fork and exec only
    // async-signal-safe calls are allowed in a threaded process.
    // The daemon sees this process's environment with its settings (places) laid over it.
    std::vector<std::string> variables = Korvane::SettingsEnvironmentEntries();
    // Settings entries come first. An inherited variable is dropped when a setting starts with the
    // same "NAME=", and a stale listener variable is always dropped. For example, setting "A=1"
    // drops inherited "A=2" but keeps "AB=3", since "AB=" is not a prefix of "A=1".
    for (char** entry = environ; *entry; ++entry)
    {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('=') + 1);
        const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const std::string& setting) {
            return setting.compare(0, name.size(), name) == 0;
        });
        if (!replaced && name != XPC_INHERITED_LISTENER_VARIABLE "=")
            variables.push_back(variable);
    }
    // ":3" tells the daemon's listener which descriptor holds the socket for this label.
    variables.push_back(std::string(XPC_INHERITED_LISTENER_VARIABLE) + "=" + job.label + ":3");
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = job.installed;
    // execve takes non-const char pointers, hence a mutable copy of the path.
    char* arguments[] = {program.data(), nullptr};

    // Double fork: the intermediate child calls setsid, forks the daemon, sends the daemon's pid
    // through the pipe and exits. This leaves the daemon outside this process's children, and only
    // the intermediate child is reaped.
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::setsid();
        const pid_t daemon = ::fork();
        if (daemon == 0)
        {
            ::dup2(devNull, 0);
            ::dup2(log, 1);
            ::dup2(log, 2);
            // dup2 onto the same number does nothing and would keep the close-on-exec flag, so in
            // that case the flag is cleared directly.
            if (listener == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(listener, 3);
            ::execve(program.c_str(), arguments, environment.data());
            ::_exit(127);
        }
        // Only async-signal-safe write and _exit are used here.
        [[maybe_unused]] ssize_t written = ::write(report[1], &daemon, sizeof(daemon));
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(listener);
    ::close(log);
    ::close(devNull);
    pid_t daemon = -1;
    // The intermediate child writes the pid and then exits, so this read ends either with the
    // whole pid or with end-of-file.
    const bool reported = child > 0 && ::read(report[0], &daemon, sizeof(daemon)) == sizeof(daemon);
    // The daemon's copy of the pipe closes when it execs: from then on it runs the helper, and
    // can be told from any other process by its executable.
    char ignored;
    while (reported && ::read(report[0], &ignored, 1) > 0)
    {
    }
    ::close(report[0]);
    // Reaps the intermediate child so it does not stay a zombie.
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    if (!reported || daemon <= 0)
        return false;
    // StopDaemon reads this number on the next blessing or removal.
    std::ofstream(job.pidFile, std::ios::trunc) << daemon << "\n";
    return true;
}

} // namespace

Boolean SMJobBless(CFStringRef domain, CFStringRef executableLabel, AuthorizationRef authorization, CFErrorRef* error)
{
    // The buffer includes the terminating zero, so labels longer than 255 bytes fail here.
    char label[256];
    if (domain != kSMDomainSystemLaunchd || error ||
        !CFStringGetCString(executableLabel, label, sizeof(label), kCFStringEncodingUTF8) ||
        !AuthorizationHoldsRight(authorization, kSMRightBlessPrivilegedHelper))
        return false;
    const std::string bundled = MainBundleFolder() + "/Contents/Library/LaunchServices/" + label;
    boost::system::error_code missing;
    if (!fs::is_regular_file(bundled, missing))
        return false;
    const JobPaths job = PathsOf(label);
    // A daemon must be stopped first: StartDaemon rebinds the socket path and overwrites the pid
    // file, which would lose track of the old process.
    StopDaemon(job);
    // Steps stop at the first failure, and earlier steps are not undone, e.g. a new executable
    // without a job description.
    return InstallExecutable(bundled, job) && WriteJobDescription(job) && StartDaemon(job);
}

Boolean SMJobRemove(CFStringRef domain, CFStringRef jobLabel, AuthorizationRef authorization, Boolean, CFErrorRef* error)
{
    char label[256];
    if (domain != kSMDomainSystemLaunchd || error ||
        !CFStringGetCString(jobLabel, label, sizeof(label), kCFStringEncodingUTF8) ||
        (::geteuid() != 0 && !AuthorizationHoldsRight(authorization, kSMRightBlessPrivilegedHelper)))
        return false;
    const JobPaths job = PathsOf(label);
    StopDaemon(job);
    // Unlink errors are ignored, so missing files do not fail a removal; once the arguments pass,
    // it always returns true.
    for (const std::string& file : {job.pidFile, job.jobFile, job.installed, XpcServiceSocketPath(label, true)})
        ::unlink(file.c_str());
    return true;
}
