#include "updatemanager/src/web/Rc4.h"

#include <gtest/gtest.h>

#include <cstdio>

using Korvane::UpdateManager::Rc4;

namespace {

std::string Hex(const std::string& bytes)
{
    std::string out;
    char digits[3];
    for (unsigned char c : bytes)
    {
        std::snprintf(digits, sizeof digits, "%02X", c);
        out += digits;
    }
    return out;
}

} // namespace

// The published RC4 test vectors: a routine that passes them is RC4 and nothing else.
TEST(Rc4, MatchesPublishedTestVectors)
{
    struct Case
    {
        const char* key;
        const char* plain;
        const char* cipherHex;
    };
    const Case cases[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Hex(Rc4(c.key, c.plain)), c.cipherHex) << c.key;
        EXPECT_EQ(Rc4(c.key, Rc4(c.key, c.plain)), c.plain) << c.key;
    }
}

TEST(Rc4, KeepsZeroBytesAndEmptyInput)
{
    const std::string withZeros("a\0b\0", 4);
    EXPECT_EQ(Rc4("Jan  1 202400:00:00", Rc4("Jan  1 202400:00:00", withZeros)), withZeros);
    EXPECT_EQ(Rc4("Key", ""), "");
}
