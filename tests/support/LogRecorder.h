#pragma once

#include "basictools/Log.h"

#include <mutex>
#include <string>
#include <vector>

namespace Korvane::Testing {

// Installs itself as the logger's listener for its lifetime and keeps every line it is given.
// Recorders nest: one made while another is installed hands every line on to the outer one too,
// and gives the listener back to it when it goes. Recorders are made and destroyed on one thread.
class LogRecorder : public LogListener
{
public:
    LogRecorder() : outer(current)
    {
        current = this;
        CLog::GetInstance().SetListener(this);
    }
    ~LogRecorder() override
    {
        current = outer;
        CLog::GetInstance().SetListener(outer);
    }

    void OnLogLine(const std::string& line) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        }
        if (outer)
            outer->OnLogLine(line);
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

    // The messages that begin with `prefix`, in order.
    std::vector<std::string> MessagesStartingWith(const std::string& prefix) const;
    bool HasMessageStartingWith(const std::string& prefix) const { return !MessagesStartingWith(prefix).empty(); }

    // How many messages hold `text` somewhere.
    int CountContaining(const std::string& text) const;
    bool HasMessageContaining(const std::string& text) const { return CountContaining(text) > 0; }

private:
    static inline LogRecorder* current = nullptr;

    LogRecorder* const outer;
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

// Switches logging on for every category at `threshold` and up, on no output but listeners:
// writes a configuration file enabling the given categories and calls Configure with it.
void EnableLogging(const std::vector<std::string>& categories, const char* threshold = "debug");

} // namespace Korvane::Testing
