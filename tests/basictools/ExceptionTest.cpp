/*
 * Checks that CException text is the message followed by "(file:line)", and that KORVANE_THROW
 * records the throwing file and is caught as a std::exception.
 */
#include "basictools/Exception.h"

#include <gtest/gtest.h>

using Korvane::CException;

TEST(Exception, TextIsMessageThenFileAndLineInParentheses)
{
    EXPECT_STREQ(CException("Scanner definition file: Unknown macro <x>", "Scanner.cpp", 120).what(),
                 "Scanner definition file: Unknown macro <x>(Scanner.cpp:120)");
    EXPECT_STREQ(CException("", "a.cpp", 7).what(), "(a.cpp:7)");
}

TEST(Exception, ThrowMacroNamesThisFileAndIsCaughtAsStdException)
{
    try
    {
        KORVANE_THROW("boom");
        // Reached only when the macro did not throw.
        FAIL() << "nothing thrown";
    }
    catch (const std::exception& error)
    {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("boom(", 0), 0u);
        EXPECT_NE(text.find("ExceptionTest.cpp:"), std::string::npos);
    }
}
