/*
 * Tests how CLog reads a configuration file: what it prints while reading, the threshold each
 * category ends with, and how an OutputFile line sends standard output into a plain or stamped log
 * file. The console is read through OutputCapture, and thresholds through Threshold, which probes
 * IsEnabled level by level. CLog is a singleton, so tests that open a log file call
 * DestroyInstance to close it and hand standard output back before the capture is read.
 */
#include "basictools/Log.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestData.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

using namespace Korvane::Testing;

namespace {

std::string Configure(const std::string& path, bool verbose = true, bool reportMissing = true)
{
    // The capture starts before Configure, so the whole report is caught.
    OutputCapture output;
    CLog::GetInstance().Configure(path, verbose, reportMissing);
    return output.Text();
}

// The lowest level each category lets through (7: none).
int Threshold(const std::string& category)
{
    // IsEnabled is asked from the lowest level up, so the first level it accepts is the threshold.
    for (int level = 0; level <= 6; ++level)
    {
        if (CLog::GetInstance().IsEnabled(category, level))
            return level;
    }
    return 7;
}

// The parameter turns the data file's line ends into CRLF, and both kinds of line end must give
// the same report.
class LogConfiguration : public ::testing::TestWithParam<bool>
{
};

TEST_P(LogConfiguration, ReadsEveryKindOfLine)
{
    const bool crlf = GetParam();
    TempFolder folder;
    std::string text = ReadFile(TestDataPath("logconf/everything.conf"));
    ASSERT_FALSE(text.empty());
    if (crlf)
        boost::replace_all(text, "\n", "\r\n");
    const std::string path = folder.Write("everything.conf", text);

    // A header, one line per recognised line, an error for the unknown level and a warning for the
    // malformed line, then the output file, here none.
    const std::string expected = "## Config File : " + path + "\n"
                                 "###################### \n"
                                 "## Log Conf parsing ## \n"
                                 "###################### \n"
                                 "## LogInRelease : 1\n"
                                 "## ExtendedFilename : 0\n"
                                 "## Category : web          level : info\n"
                                 "## Category : web          level : error\n"
                                 "## Category : #            level : indented\n"
                                 "Log level indented not existing.\n"
                                 "## WARNING : this line is ignored as not well-formed three tokens here\n"
                                 "## Category : early        level : notice\n"
                                 "## DebugAllFlag : 1\n"
                                 "## Category : late         level : error\n"
                                 "###################### \n"
                                 "## Final Output File : \n"
                                 "#### Output file not open ()\n";
    EXPECT_EQ(Configure(path), expected);

    // A repeated category keeps its first level, DebugAllFlag lowers only later categories to
    // debug, and a category never named starts at warning.
    EXPECT_EQ(Threshold("web"), LogLevel::Info) << "the first line for a category stays in force";
    EXPECT_EQ(Threshold("#"), LogLevel::Error);
    EXPECT_EQ(Threshold("early"), LogLevel::Notice) << "DebugAllFlag only touches later lines";
    EXPECT_EQ(Threshold("late"), LogLevel::Debug);
    EXPECT_EQ(Threshold("unnamed"), LogLevel::Warning);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, LogConfiguration, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CRLF" : "LF"; });

TEST(LogConfigurationFile, QuietReadingPrintsOnlyFlagsAndProblems)
{
    // With verbose false, only flag lines and problems are printed; headers and category lines are
    // not.
    const std::string expected = "## LogInRelease : 1\n"
                                 "## ExtendedFilename : 0\n"
                                 "Log level indented not existing.\n"
                                 "## WARNING : this line is ignored as not well-formed three tokens here\n"
                                 "## DebugAllFlag : 1\n";
    EXPECT_EQ(Configure(TestDataPath("logconf/everything.conf"), false), expected);
}

TEST(LogConfigurationFile, EmptyOrMissingFileChangesNothing)
{
    TempFolder folder;
    // Web is first enabled at info, so the later calls can show that they leave it alone.
    Configure(folder.Write("on.conf", "LogInRelease 1\nweb info\n"), false);
    ASSERT_EQ(Threshold("web"), LogLevel::Info);

    // An empty path prints one line, and so does a missing file when reportMissing is true; with
    // false, a missing file prints nothing.
    EXPECT_EQ(Configure("", false), "#### Log conf file empty.\n");
    EXPECT_EQ(Configure(folder / "absent.conf", false, true), "Conf file " + folder / "absent.conf" + " not found.\n");
    EXPECT_EQ(Configure(folder / "absent.conf", false, false), "");
    EXPECT_EQ(Threshold("web"), LogLevel::Info);
}

TEST(LogConfigurationFile, FlagValuesAreReadAsLeadingDigits)
{
    TempFolder folder;
    // "2x" is read as 2, which still turns LogInRelease on.
    Configure(folder.Write("a.conf", "LogInRelease 2x\n"), false);
    EXPECT_EQ(Threshold("x"), LogLevel::Warning);
    Configure(folder.Write("b.conf", "LogInRelease yes\n"), false);
    EXPECT_EQ(Threshold("x"), 7) << "a value that is not a number switches the flag off";
    // A non-numeric DebugAllFlag leaves the flag off, so "late" keeps its own level.
    Configure(folder.Write("c.conf", "LogInRelease 1\nDebugAllFlag many\nlate error\n"), false);
    EXPECT_EQ(Threshold("late"), LogLevel::Error);
}

TEST(LogConfigurationFile, OverlongLineIsSkippedAndReadingGoesOn)
{
    TempFolder folder;
    // Longer than 255 characters, so it must be reported and skipped while the lines after it are
    // still read.
    const std::string longLine = "OutputFile /" + std::string(300, 'a');
    const std::string output =
        Configure(folder.Write("long.conf", "LogInRelease 1\n" + longLine + "\nweb debug\n"), false);
    EXPECT_NE(output.find("## WARNING : this line is ignored as longer than 255 characters OutputFile /aaa"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("## OutputFile"), std::string::npos);
    EXPECT_EQ(Threshold("web"), LogLevel::Debug);
}

std::string CurrentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(1900 + local.tm_year);
}

TEST(LogConfigurationFile, OutputFileWithAFolderGetsTheStampAfterItsWholeName)
{
    // The year is taken before and after configuring, so a stamp made at the turn of a year still
    // matches.
    const std::string yearBefore = CurrentYear(); // the stamp is the logger's start, made just below
    TempFolder folder;
    const std::string log = folder / "run.log";
    OutputCapture console; // outlives the redirection, which hands it back at the end
    // The stamp goes after the whole name "run.log", so no file named plain run.log is expected.
    CLog::GetInstance().Configure(folder.Write("f.conf", "OutputFile " + log + "\nweb info\n"), false, true);
    EXPECT_EQ(console.Text(), "## OutputFile : " + log + "\n");
    LogWarning("web", "into the file");
    CLog::DestroyInstance();

    std::vector<std::string> names;
    for (const auto& entry : boost::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    std::string logName;
    for (const auto& name : names)
        if (name.rfind("run.log_", 0) == 0)
            logName = name;
    const std::string year = "(" + yearBefore + "|" + CurrentYear() + ")";
    // The stamp is year, three-letter month, day (an underscore pads a one-digit day), then hours,
    // minutes and seconds joined by dashes.
    ASSERT_TRUE(std::regex_match(logName, std::regex("run\\.log_" + year + R"(_[A-Z][a-z]{2}_(_\d|\d\d)_\d\d-\d\d-\d\d)")))
        << logName;
    const std::string content = ReadFile(folder / logName);
    EXPECT_EQ(content.rfind("#### Stdout redirected to file " + folder / logName + "\n", 0), 0u) << content;
    EXPECT_NE(content.find("| into the file\n"), std::string::npos);
    // Lines written to the file carry no colour codes.
    EXPECT_EQ(content.find("\033["), std::string::npos);
}

TEST(LogConfigurationFile, BareOutputFileNameGoesToTheDesktop)
{
    TempFolder home;
    ScopedEnvironment environment;
    // HOME is pointed at a temporary folder, so a bare name lands in its Desktop folder.
    environment.Set("HOME", home.Path());
    boost::filesystem::create_directories(home / "Desktop");
    OutputCapture console;
    CLog::GetInstance().Configure(home.Write("f.conf", "OutputFile bare.log\nExtendedFilename 0\n"), true, true);
    const std::string output = console.Text();
    // The desktop folder and the name are joined with a doubled slash, and ExtendedFilename 0
    // keeps the name unstamped.
    EXPECT_NE(output.find("## Final Output File : " + home.Path() + "/Desktop//bare.log\n"), std::string::npos) << output;
    LogWarning("web", "on the desktop");
    CLog::DestroyInstance();
    EXPECT_NE(ReadFile(home / "Desktop/bare.log").find("on the desktop"), std::string::npos);
}

TEST(LogConfigurationFile, ASecondFileClosesTheFirstLogAndOpensItsOwn)
{
    TempFolder folder;
    OutputCapture console;
    CLog& log = CLog::GetInstance();
    log.Configure(folder.Write("1.conf", "OutputFile " + folder / "one.log" + "\nExtendedFilename 0\n"), false, true);
    LogWarning("web", "first");
    // Configuring again closes one.log, so "second" must appear only in two.log.
    log.Configure(folder.Write("2.conf", "OutputFile " + folder / "two.log" + "\nExtendedFilename 0\n"), false, true);
    LogWarning("web", "second");
    CLog::DestroyInstance();

    const std::string one = ReadFile(folder / "one.log");
    const std::string two = ReadFile(folder / "two.log");
    EXPECT_NE(one.find("first"), std::string::npos);
    EXPECT_EQ(one.find("second"), std::string::npos);
    EXPECT_NE(two.find("second"), std::string::npos);
    EXPECT_EQ(console.Text().find("first"), std::string::npos) << "log lines never reach the console";
}

TEST(LogConfigurationFile, StandardOutputComesBackWhenTheLoggerGoes)
{
    TempFolder folder;
    OutputCapture console;
    CLog::GetInstance().Configure(folder.Write("1.conf", "OutputFile " + folder / "x.log" + "\n"), false, true);
    // Destroying the logger must restore standard output, so later text reaches the capture again.
    CLog::DestroyInstance();
    std::cout << "after" << std::flush;
    EXPECT_NE(console.Text().find("after"), std::string::npos);
}

} // namespace
