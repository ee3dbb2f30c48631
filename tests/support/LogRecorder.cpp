/*
 * Extracts the message part of the log lines a LogRecorder has kept and searches those messages,
 * and writes a temporary logging configuration for tests. Each query goes through Messages, which
 * works on the copy of the lines that Lines returns under the recorder's lock, so a query sees a
 * fixed snapshot while lines keep arriving.
 */
#include "tests/support/LogRecorder.h"

#include "tests/support/OutputCapture.h"
#include "tests/support/TempFolder.h"

namespace Korvane::Testing {

std::vector<std::string> LogRecorder::Messages() const
{
    std::vector<std::string> messages;
    for (const std::string& line : Lines())
    {
        std::string::size_type position = 0;
        // Steps past up to four " | " separators; a line with fewer ends at npos and is skipped.
        // For "a | b | c | d | hi\n" the position ends at the h, giving "hi".
        for (int separator = 0; separator < 4 && position != std::string::npos; ++separator)
        {
            position = line.find(" | ", position);
            if (position != std::string::npos)
                position += 3;
        }
        if (position == std::string::npos)
            continue;
        std::string message = line.substr(position);
        // Removes one trailing newline only.
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        messages.push_back(message);
    }
    return messages;
}

bool LogRecorder::HasMessage(const std::string& message) const
{
    for (const std::string& m : Messages())
    {
        if (m == message)
            return true;
    }
    return false;
}

std::vector<std::string> LogRecorder::MessagesStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& message : Messages())
    {
        // A prefix match at position 0; an empty prefix matches every message.
        if (message.rfind(prefix, 0) == 0)
            found.push_back(message);
    }
    return found;
}

int LogRecorder::CountContaining(const std::string& text) const
{
    int count = 0;
    // Counts messages, not occurrences: a message holding text twice counts once.
    for (const std::string& message : Messages())
        count += message.find(text) != std::string::npos ? 1 : 0;
    return count;
}

void EnableLogging(const std::vector<std::string>& categories, const char* threshold)
{
    // The folder and its file are removed when this returns, so only what Configure reads during
    // the call takes effect.
    TempFolder folder;
    // Each category line pairs a category with the threshold, e.g. {"net"} at "debug" adds the
    // line "net debug".
    std::string text = "LogInRelease 1\n";
    for (const std::string& category : categories)
        text += category + " " + threshold + "\n";
    const std::string path = folder.Write("log.conf", text);
    OutputCapture quiet; // the reader's own messages are of no interest here
    CLog::GetInstance().Configure(path, false, true);
}

} // namespace Korvane::Testing
