/*
 * Tests how CLog writes lines. It checks silence before any configuration, the padded field
 * layout, the warning default for unknown categories, and console colours by level. It also checks
 * that lines from many threads reach a log file whole and uncoloured. EnableLogging switches
 * categories on and LogRecorder collects the lines written.
 */
#include "basictools/Log.h"

#include "tests/support/LogRecorder.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace Korvane::Testing;

namespace {

TEST(Log, UnconfiguredLoggerIsSilent)
{
    OutputCapture output;
    CLog& log = CLog::GetInstance();
    for (int level = 0; level <= 6; ++level)
        EXPECT_FALSE(log.IsEnabled("web", level));
    std::ostringstream message;
    message << "nobody hears this";
    // An explicit Write is as silent as the macro while nothing is configured.
    log.Write("web", LogLevel::Error, message);
    LogError("web", "nor this");
    EXPECT_EQ(output.Text(), "");
}

TEST(Log, LineFormatPadsEveryFieldOnTheRight)
{
    EnableLogging({"web"});
    LogRecorder recorder;
    OutputCapture output;
    LogInfo("web", "hello | world");
    // The longer category was never enabled, so it sits at warning and this notice is dropped.
    LogNotice("a_category_longer_than_15", " leading space");
    const auto lines = recorder.Lines();
    ASSERT_EQ(lines.size(), 1u) << "the unnamed category starts at warning";

    // "[LOG] " ms(width 6) " | " thread(width 5) " | " category(width 15) " | " level(width 6) " | " text
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match,
                                 std::regex(R"(\[LOG\] (\d+ *) \| (0x[0-9a-f]+ *) \| (web +) \| (info  ) \| hello \| world\n)")))
        << lines[0];
    // The millisecond field may grow past its width of six; the category is padded to exactly 15.
    EXPECT_GE(match[1].length(), 6);
    EXPECT_EQ(match[3].length(), 15);

    LogWarning("a_category_longer_than_15", " leading space");
    ASSERT_EQ(recorder.Lines().size(), 2u);
    EXPECT_NE(recorder.Lines()[1].find(" | a_category_longer_than_15 | warning |  leading space\n"), std::string::npos)
        << "long fields are never cut";
}

TEST(Log, UnknownCategoryGetsWarningThresholdOnFirstQuery)
{
    EnableLogging({});
    CLog& log = CLog::GetInstance();
    // Levels 0 to 2 are refused and 3 to 6 let through, the warning threshold.
    const bool expected[] = {false, false, false, true, true, true, true};
    for (int level = 0; level <= 6; ++level)
        EXPECT_EQ(log.IsEnabled("install", level), expected[level]) << level;
}

TEST(Log, ConsoleLinesAreColouredByLevel)
{
    EnableLogging({"web"});
    struct Case
    {
        int level;
        const char* prefix;
    };
    // Only warning and error get a colour prefix, yet every line ends with the reset code after
    // its newline.
    const Case cases[] = {{LogLevel::Info, ""},      {LogLevel::Warning, "\033[1;33m"}, {LogLevel::Error, "\033[1;31m"},
                          {LogLevel::Except, ""},    {LogLevel::Assert, ""}};
    for (const Case& c : cases)
    {
        OutputCapture output;
        CLog::GetInstance().LogText("web", c.level, "text");
        const std::string text = output.Text();
        EXPECT_EQ(text.rfind(std::string(c.prefix) + "[LOG] ", 0), 0u) << c.level << ": " << text;
        EXPECT_EQ(text.substr(text.size() - 9), "text\n\033[0m") << c.level;
    }
}

TEST(Log, LinesFromManyThreadsReachTheLogFileWhole)
{
    TempFolder folder;
    OutputCapture console; // outlives the redirection, which hands it back at the end
    CLog::GetInstance().Configure(folder.Write("log.conf", "OutputFile " + folder / "run.log" + "\nExtendedFilename 0\n"),
                                  false, true);
    // All 1600 lines from 8 threads must arrive, each with a single line's shape, so no two writes
    // may interleave.
    constexpr int threads = 8, perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                LogWarning("web", "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& worker : workers)
        worker.join();
    CLog::DestroyInstance(); // closes the file and gives standard output back

    std::istringstream file(ReadFile(folder / "run.log"));
    std::string line;
    // The first line is the redirection notice; every line after it must be a log line.
    std::getline(file, line);
    EXPECT_EQ(line, "#### Stdout redirected to file " + folder / "run.log");
    int count = 0;
    const std::regex shape(R"(\[LOG\] \d+ * \| 0x[0-9a-f]+ * \| web +\| warning \| thread \d line \d+)");
    while (std::getline(file, line))
    {
        EXPECT_TRUE(std::regex_match(line, shape)) << "colour codes or torn line: " << line;
        ++count;
    }
    EXPECT_EQ(count, threads * perThread);
}

} // namespace
