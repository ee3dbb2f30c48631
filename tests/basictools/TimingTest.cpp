/*
 * Tests CTiming, a scope timer that logs its name and elapsed time in the timing category when it
 * is destroyed. The time is in milliseconds when the third constructor argument is true and in
 * microseconds otherwise.
 */
#include "basictools/Timing.h"

#include "tests/support/LogRecorder.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using Korvane::CTiming;
using Korvane::Testing::EnableLogging;
using Korvane::Testing::LogRecorder;

TEST(Timing, WritesNameCountAndUnitInTheTimingCategory)
{
    EnableLogging({"timing"});
    LogRecorder recorder;
    {
        CTiming timer("Complete Scan", LogLevel::Notice, true);
    }
    {
        CTiming timer("Download /tmp/x", LogLevel::Info, false);
    }
    const auto lines = recorder.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"(\| timing          \| notice \| Complete Scan : \d+ ms\n$)")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(\| info   \| Download /tmp/x : \d+ micros\n$)"))) << lines[1];
}

TEST(Timing, OnlyLevelsOneToThreeWriteALine)
{
    EnableLogging({"timing"});
    LogRecorder recorder;
    for (int level : {0, 4, 5, 6})
        CTiming timer("silent", level, true);
    for (int level : {1, 2, 3})
        CTiming timer("heard", level, true);
    EXPECT_EQ(recorder.Lines().size(), 3u);
}

TEST(Timing, ElapsedIsAlwaysCountedFromTheStart)
{
    // Level 0 keeps this timer silent when it ends. GetElapsed always counts from construction,
    // not from the previous call, so the second reading is at least 5000 micros above the first.
    CTiming timer("t", 0, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int64_t first = timer.GetElapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int64_t second = timer.GetElapsed();
    EXPECT_GE(first, 5000);
    EXPECT_GE(second, first + 5000);
    EXPECT_EQ(timer.GetUnit(), "micros");
}
