/*
 * Tests InstallHelperService::Answer without any transport. GETVERSION returns the version given
 * to the constructor, and "run" followed by a command line runs it through a shell and reports its
 * exit status. Any other request, including a lowercase one, is unknown, and the log stream
 * records each command and each failure.
 */
#include "helper/InstallHelperService.h"

#include "basictools/Settings.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using Korvane::Helper::InstallHelperService;

TEST(InstallHelperService, AnswersVersionAndRunsCommandLinesThroughTheShell)
{
    Korvane::Testing::TempFolder folder;
    std::ostringstream log;
    InstallHelperService service("1.0.2", log);
    const std::string marker = folder / "made by \"helper\"";
    struct Case
    {
        std::string request;
        std::string reply;
    };
    const Case cases[] = {
        {"GETVERSION", "1.0.2"},
        {"run exit 0", "ok"},
        {"run exit 3", "failed with status 3"},
        {"run MARK=1 sh -c 'test \"$MARK\" = 1'", "ok"},
        {"run touch \"" + folder.Path() + "/made by \\\"helper\\\"\"", "ok"},
        {"getversion", "unknown request"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(service.Answer(c.request, "updater"), c.reply) << c.request;
    EXPECT_EQ(Korvane::Testing::ReadFile(marker), "");
    EXPECT_TRUE(std::ifstream(marker).good());
    EXPECT_NE(log.str().find("running for \"updater\": exit 3"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("exit status 3: exit 3"), std::string::npos) << log.str();
}
