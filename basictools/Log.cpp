/*
 * Implements the category logger declared in Log.h. IsEnabled filters each request by the
 * configured state and the category's threshold. FormatLine stamps the line with elapsed
 * milliseconds, thread and level name. Write sends the line to standard output, which Configure
 * may have pointed at the log file, and then to any listener. The mutex guards the settings and
 * the listener. The free Log functions go through the singleton's LogText, which does the check
 * and the write in one call.
 */
#include "basictools/Log.h"

#include <pthread.h>

#include <iomanip>
#include <iostream>

namespace {

// Indexed by level number, so the order must match the LogLevel values.
const char* const levelNames[] = {"debug", "info", "notice", "warning", "error", "except", "assert"};

// Threshold for a category that the configuration never named. Such a category logs warning,
// error, except and assert lines, and drops the lower levels.
constexpr int defaultThreshold = LogLevel::Warning;

} // namespace

const char* LogLevelName(int level)
{
    return levelNames[level];
}

CLog::CLog()
    : startTime(std::chrono::system_clock::now())
{
}

CLog::~CLog()
{
    // Standard output must not keep writing into the buffer of a file stream that dies here.
    RestoreStandardOutput();
}

void CLog::RestoreStandardOutput()
{
    if (consoleBuffer)
    {
        std::cout.flush();
        std::cout.rdbuf(consoleBuffer);
        consoleBuffer = nullptr;
    }
}

void CLog::SetListener(LogListener* newListener)
{
    std::lock_guard<std::mutex> lock(mutex);
    listener = newListener;
}

bool CLog::IsEnabled(std::string_view category, int level)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Logging stays off until Configure either sets LogInRelease or opens a log file, because only
    // then does one of these flags become true.
    if (!settings.logInRelease && !settings.redirected)
        return false;
    auto it = settings.categories.find(category);
    if (it == settings.categories.end())
        it = settings.categories.emplace(std::string(category), defaultThreshold).first;
    return level >= it->second;
}

std::string CLog::FormatLine(std::string_view category, int level, const std::ostringstream& message) const
{
    using namespace std::chrono;
    // Microseconds divided by 1000 give whole milliseconds since the logger was constructed.
    const auto elapsed = duration_cast<microseconds>(system_clock::now() - startTime).count() / 1000;

    std::ostringstream line;
    line << std::left << "[LOG] " << std::setw(6) << elapsed << " | " << std::setw(5)
         << reinterpret_cast<const void*>(pthread_self()) << " | " << std::setw(15) << category << " | "
         << std::setw(6) << LogLevelName(level) << " | " << message.str() << '\n';
    return line.str();
}

void CLog::Write(std::string_view category, int level, const std::ostringstream& message)
{
    // The line is formatted before the lock is taken, so clock and string work do not hold up
    // other threads.
    const std::string line = FormatLine(category, level, message);

    std::lock_guard<std::mutex> lock(mutex);
    // While a file is open, standard output already writes into it, so the line goes there without
    // escape sequences.
    if (settings.file.is_open())
    {
        std::cout << line;
        std::cout.flush();
    }
    else if (settings.logInRelease)
    {
        // Warning and error lines get a terminal escape sequence in front, and the sequence after
        // the line resets it.
        if (level == LogLevel::Warning)
            std::cout << "\033[1;33m";
        else if (level == LogLevel::Error)
            std::cout << "\033[1;31m";
        std::cout << line << "\033[0m";
        std::cout.flush();
    }
    // The listener sees each line that passed IsEnabled, whether or not it was printed anywhere.
    if (listener)
        listener->OnLogLine(line);
}

void CLog::LogText(std::string_view category, int level, const char* text)
{
    // Write does not filter on its own, so LogText checks first.
    if (!IsEnabled(category, level))
        return;
    std::ostringstream message;
    message << text;
    Write(category, level, message);
}

void LogInfo(const std::string& category, const std::string& message)
{
    CLog::GetInstance().LogText(category, LogLevel::Info, message.c_str());
}

void LogNotice(const std::string& category, const std::string& message)
{
    CLog::GetInstance().LogText(category, LogLevel::Notice, message.c_str());
}

void LogWarning(const std::string& category, const std::string& message)
{
    CLog::GetInstance().LogText(category, LogLevel::Warning, message.c_str());
}

void LogError(const std::string& category, const std::string& message)
{
    CLog::GetInstance().LogText(category, LogLevel::Error, message.c_str());
}
