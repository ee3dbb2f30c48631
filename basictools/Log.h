#pragma once

// The process-wide category logger.
//
// Every diagnostic line goes through CLog, tagged with a category and one of seven levels. A line
// is produced only when its level reaches its category's threshold, and only after the logger has
// been switched on by Configure (see LogConfiguration.cpp): until then IsEnabled answers false and
// nothing is written. Callers ask IsEnabled before they build a message:
//
//     CLog& log = CLog::GetInstance();
//     if (log.IsEnabled("web", LogLevel::Info)) {
//         std::ostringstream message;
//         message << "...";
//         log.Write("web", LogLevel::Info, message);
//     }
//
// Any thread may log; the log's mutex keeps whole lines together.

#include "basictools/Singleton.h"

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

struct LogLevel
{
    enum : int
    {
        Debug = 0,   // "debug"
        Info = 1,    // "info"
        Notice = 2,  // "notice"
        Warning = 3, // "warning"
        Error = 4,   // "error"
        Except = 5,  // "except"
        Assert = 6,  // "assert"
    };
};

// Name of a level as lines and the configuration file show it. Only 0..6 are valid.
const char* LogLevelName(int level);

// Receives every formatted line, final newline included. It is called with the log's lock held,
// so that it sees lines in the order they were written; it must not log itself.
class LogListener
{
public:
    virtual ~LogListener() = default;
    virtual void OnLogLine(const std::string& line) = 0;
};

class CLog : public CSingleton<CLog>
{
public:
    virtual ~CLog();

    bool IsEnabled(std::string_view category, int level);
    void Write(std::string_view category, int level, const std::ostringstream& message);
    void LogText(std::string_view category, int level, const char* text);

    // Reads the log configuration file at `path`; see LogConfiguration.cpp.
    void Configure(const std::string& path, bool verbose, bool reportMissing);

    // Not owned; null uninstalls. Nothing in the product installs one: tests and tools do.
    void SetListener(LogListener* listener);

private:
    friend class CSingleton<CLog>;
    CLog();

    // The settings that Configure replaces as a whole.
    struct Settings
    {
        std::map<std::string, int, std::less<>> categories;
        std::string outputFile;
        bool extendedFilename = true;
        bool logInRelease = false;
        bool redirected = false;
        std::ofstream file;
    };

    std::string FormatLine(std::string_view category, int level, const std::ostringstream& message) const;
    std::string FileNameStamp() const;
    void RestoreStandardOutput();

    LogListener* listener = nullptr;
    Settings settings;
    std::chrono::system_clock::time_point startTime;
    std::streambuf* consoleBuffer = nullptr; // standard output's own buffer while redirected
    std::mutex mutex;
};

void LogInfo(const std::string& category, const std::string& message);
void LogNotice(const std::string& category, const std::string& message);
void LogWarning(const std::string& category, const std::string& message);
void LogError(const std::string& category, const std::string& message);

// Logs `stream_expression` (anything that can follow "<<") at `level` in `category`; the message is
// built only when the line will be written.
//     KORVANE_LOG("web", LogLevel::Info, "GET " << url << " answered " << status);
#define KORVANE_LOG(category, level, stream_expression)                                                      \
    do                                                                                                       \
    {                                                                                                        \
        CLog& korvaneLog_ = CLog::GetInstance();                                                             \
        if (korvaneLog_.IsEnabled((category), (level)))                                                      \
        {                                                                                                    \
            std::ostringstream korvaneMessage_;                                                              \
            korvaneMessage_ << stream_expression;                                                            \
            korvaneLog_.Write((category), (level), korvaneMessage_);                                         \
        }                                                                                                    \
    } while (false)
