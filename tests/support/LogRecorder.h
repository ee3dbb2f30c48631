#pragma once

#include "basictools/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace Korvane::Testing {

// Installs itself as the logger's listener for its lifetime and keeps every line it is given.
class LogRecorder : public LogListener
{
public:
    LogRecorder() { CLog::GetInstance().SetListener(this); }
    ~LogRecorder() override { CLog::GetInstance().SetListener(nullptr); }

    void OnLogLine(const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }

    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

    // The message part of each line (after the fourth " | "), without the newline.
    std::vector<std::string> Messages() const;

    // True when some line's message equals `message` exactly.
    bool HasMessage(const std::string& message) const;

private:
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

// Switches logging on for every category at `threshold` and up, on no output but listeners:
// writes a configuration file enabling the given categories and calls Configure with it.
void EnableLogging(const std::vector<std::string>& categories, const char* threshold = "debug");

} // namespace Korvane::Testing
