/*
 * Tests the helper's client checks. FileSha256 hashes a file's content into lowercase hex and
 * gives an empty string for a file it cannot read. IsAllowedClient accepts a process only when
 * both its executable path and that executable's hash match the configuration.
 */
#include "helper/ClientIdentity.h"

#include "tests/helper/HelperSandbox.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Korvane::Helper;
using Korvane::Testing::OwnExecutable;
using Korvane::Testing::OwnExecutableHash;

TEST(ClientIdentity, FileSha256)
{
    Korvane::Testing::TempFolder folder;
    EXPECT_EQ(FileSha256(folder.Write("abc", "abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(FileSha256(folder / "missing"), "");
}

TEST(ClientIdentity, OnlyTheConfiguredExecutableWithItsContentPasses)
{
    Korvane::Testing::TempFolder folder;
    // A copy has the same content at another path; a file at the right path is not enough either.
    const std::string copy = folder.Write("copy", Korvane::Testing::ReadFile(OwnExecutable()));
    struct Case
    {
        const char* name;
        HelperConfiguration configuration;
        bool allowed;
    };
    const Case cases[] = {
        {"the configured client", {OwnExecutable(), OwnExecutableHash()}, true},
        {"another path, same content", {copy, OwnExecutableHash()}, false},
        {"same path, other content", {OwnExecutable(), std::string(64, '0')}, false},
        {"nothing configured", {}, false},
    };
    for (const Case& c : cases)
    {
        std::string who, problem;
        // The test process checks itself: `who` names its pid in every case, and `problem` is
        // filled exactly when the client is refused.
        EXPECT_EQ(IsAllowedClient(::getpid(), c.configuration, who, problem), c.allowed) << c.name;
        EXPECT_NE(who.find("pid " + std::to_string(::getpid())), std::string::npos) << who;
        EXPECT_EQ(problem.empty(), c.allowed) << c.name << ": " << problem;
    }
}
