// CLog::Configure: the log configuration file that switches logging on.
//
// One setting per line, a key and a value separated by spaces or tabs:
//   OutputFile        log file; a bare name goes to the Desktop folder
//   ExtendedFilename  > 0: a time stamp follows the log file name (default on)
//   LogInRelease      > 0: lines may go to the console (default off)
//   DebugAllFlag      >= 1: categories named on later lines get threshold "debug"
//   <category>        <level name>: that category's threshold
//   PERF_...          ignored
// Empty lines, blank lines and lines beginning "//" or "#" at column 0 are ignored.
// Messages go to standard output, not through the logger.

#include "basictools/Log.h"
#include "basictools/Resources.h"
#include "basictools/xml_tools.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>

namespace {

// The longest line the reader takes. A longer line is skipped whole with a warning rather than
// cut: a cut value (a log file path, say) would quietly do something the file did not say.
constexpr std::size_t maxLineLength = 255;

int LeadingInteger(const std::string& value)
{
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

int LevelFromName(const std::string& name)
{
    for (int level = LogLevel::Debug; level <= LogLevel::Assert; ++level)
    {
        if (name == LogLevelName(level))
            return level;
    }
    return -1;
}

} // namespace

std::string CLog::FileNameStamp() const
{
    // ctime gives "Www Mmm dd hh:mm:ss yyyy\n"; the stamp is "yyyy_Mmm_dd_hh-mm-ss".
    const std::time_t start = std::chrono::system_clock::to_time_t(startTime);
    char text[32] = {};
    ctime_r(&start, text);
    std::string stamp = text;
    stamp.erase(std::remove(stamp.begin(), stamp.end(), '\n'), stamp.end());
    const std::string year = stamp.substr(stamp.size() - 4);
    std::string middle = stamp.substr(4, stamp.size() - 4 - 5); // "Mmm dd hh:mm:ss"
    std::replace(middle.begin(), middle.end(), ' ', '_');
    std::replace(middle.begin(), middle.end(), ':', '-');
    return year + "_" + middle;
}

void CLog::Configure(const std::string& path, bool verbose, bool reportMissing)
{
    std::lock_guard<std::mutex> lock(mutex);

    if (path.empty())
    {
        std::cout << "#### Log conf file empty." << std::endl;
    }
    else
    {
        std::cout.setf(std::ios::left, std::ios::adjustfield);
        if (verbose)
            std::cout << "## Config File : " << path << std::endl;

        std::ifstream input(path);
        if (!input)
        {
            if (reportMissing)
                std::cout << "Conf file " << path << " not found." << std::endl;
        }
        else
        {
            if (verbose)
                std::cout << "###################### " << std::endl
                          << "## Log Conf parsing ## " << std::endl
                          << "###################### " << std::endl;

            Settings fresh;
            int debugAll = 0;
            std::string line;
            while (std::getline(input, line))
            {
                line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }),
                           line.end());
                if (line.find_first_not_of(" \t") == std::string::npos)
                    continue;
                if (StartsWith(line, "//") || line[0] == '#')
                    continue;
                if (line.size() > maxLineLength)
                {
                    std::cout << "## WARNING : this line is ignored as longer than " << maxLineLength
                              << " characters " << line.substr(0, maxLineLength) << std::endl;
                    continue;
                }

                const std::vector<std::string> tokens = Korvane::SplitTokens(line, " \t");
                const bool perf = StartsWith(tokens[0], "PERF_");
                if (tokens.size() != 2)
                {
                    if (!perf)
                        std::cout << "## WARNING : this line is ignored as not well-formed " << line << std::endl;
                    continue;
                }
                if (perf)
                    continue;

                const std::string& key = tokens[0];
                const std::string& value = tokens[1];
                if (key == "OutputFile")
                {
                    std::cout << "## OutputFile : " << value << std::endl;
                    fresh.outputFile = value;
                }
                else if (key == "ExtendedFilename")
                {
                    std::cout << "## ExtendedFilename : " << value << std::endl;
                    fresh.extendedFilename = LeadingInteger(value) > 0;
                }
                else if (key == "LogInRelease")
                {
                    std::cout << "## LogInRelease : " << value << std::endl;
                    fresh.logInRelease = LeadingInteger(value) > 0;
                }
                else if (key == "DebugAllFlag")
                {
                    std::cout << "## DebugAllFlag : " << value << std::endl;
                    debugAll = LeadingInteger(value);
                }
                else
                {
                    if (verbose)
                        std::cout << "## Category : " << std::setw(12) << key << " level : " << value << std::endl;
                    int threshold = LogLevel::Debug;
                    if (debugAll < 1)
                    {
                        threshold = LevelFromName(value);
                        if (threshold < 0)
                        {
                            std::cout << "Log level " << value << " not existing." << std::endl;
                            threshold = LogLevel::Error;
                        }
                    }
                    fresh.categories.emplace(key, threshold);
                }
            }
            input.close();

            // The new settings replace the old as a whole; standard output leaves the old log file
            // before that file is closed.
            RestoreStandardOutput();
            settings = std::move(fresh);
            if (verbose)
                std::cout << "###################### " << std::endl;
        }
    }

    std::string name = settings.outputFile;
    if (!name.empty())
    {
        if (name.find('/') == std::string::npos && name.find('\\') == std::string::npos)
        {
            std::string desktop;
            Korvane::GetSpecialFolder(Korvane::DesktopFolder, desktop);
            name = desktop + "/" + name;
        }
        if (settings.extendedFilename)
            name += "_" + FileNameStamp();
    }
    if (verbose)
        std::cout << "## Final Output File : " << name << std::endl;

    if (!settings.file.is_open())
        settings.file.open(name, std::ios::out | std::ios::trunc);

    if (settings.file.is_open())
    {
        settings.redirected = true;
        if (!consoleBuffer)
            consoleBuffer = std::cout.rdbuf();
        std::cout.rdbuf(settings.file.rdbuf());
        std::cout.clear();
        std::cout << "#### Stdout redirected to file " << name << std::endl;
    }
    else if (verbose)
    {
        std::cout << "#### Output file not open (" << name << ")" << std::endl;
    }
}
