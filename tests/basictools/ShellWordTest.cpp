/*
 * Tests ShellWord, which wraps a value in double quotes and backslash-escapes the characters a
 * shell still interprets there. It checks the exact output first, then passes a hostile value
 * through a real shell.
 */
#include "basictools/ShellWord.h"

#include "tests/support/TempFolder.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using Korvane::ShellWord;

TEST(ShellWord, EscapesTheFourCharactersThatStayLiveInsideDoubleQuotes)
{
    EXPECT_EQ(ShellWord(""), "\"\"");
    EXPECT_EQ(ShellWord("/Volumes/My Disk"), "\"/Volumes/My Disk\"");
    EXPECT_EQ(ShellWord(R"(a"b\c$d`e)"), R"("a\"b\\c\$d\`e")");
}

TEST(ShellWord, TheShellGetsBackExactlyTheValue)
{
    const Korvane::Testing::TempFolder folder;
    const std::string marker = folder / "pwned"; // made only if the value escaped its quotes
    const std::string nasty = "x\"; touch " + marker + "; echo \"$(id)`id`\\ $HOME 'q'";
    // printf '%s' prints its argument unchanged, so the output is exactly the word the shell
    // rebuilt from the quoted form.
    FILE* pipe = popen(("printf '%s' " + ShellWord(nasty)).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    EXPECT_EQ(out, nasty);
    EXPECT_FALSE(boost::filesystem::exists(marker));
}
