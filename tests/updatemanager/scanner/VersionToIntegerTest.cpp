/*
 * Tests VersionToInteger, which packs a dotted version into a uint64_t with 16 bits per field, the
 * first field highest. Packed values order like versions, so later versions compare as larger
 * unsigned integers. A table of accepted, zero-valued and rejected texts is followed by ordering
 * checks.
 */
#include "updatemanager/src/scanner/VersionToInteger.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

using Korvane::UpdateManager::VersionToInteger;

namespace {

// Builds the expected value: for example V(2, 0, 10) is 2<<48 | 10 = 0x0002000000000000A.
constexpr uint64_t V(uint64_t a, uint64_t b, uint64_t c = 0, uint64_t d = 0)
{
    return (a << 48) | (b << 32) | (c << 16) | d;
}

TEST(VersionToInteger, Table)
{
    struct Case
    {
        const char* text;
        bool throws;
        uint64_t value;
    };
    // Fewer than two fields gives 0. Text after the fourth field is ignored, but a non-digit
    // inside the first four fields throws, as does an empty field. 65536 does not fit in 16 bits
    // and throws. "-1" wraps to 65535, and a leading '+' is accepted.
    const Case cases[] = {
        {"1.2", false, V(1, 2)},
        {"1.2.0", false, V(1, 2)},
        {"1.2.0.0", false, V(1, 2)},
        {"2.0.10", false, V(2, 0, 10)},
        {"01.002", false, V(1, 2)},
        {"1.2.3.4", false, V(1, 2, 3, 4)},
        {"1.2.3.4.beta", false, V(1, 2, 3, 4)},
        {"65535.65535.65535.65535", false, ~uint64_t(0)},
        {"-1.0", false, V(65535, 0)},
        {"+3.1", false, V(3, 1)},
        {"", false, 0},
        {"5", false, 0},
        {"1.", true, 0},
        {"1..2", true, 0},
        {".1", true, 0},
        {"65536.0", true, 0},
        {"1.2.x", true, 0},
        {"1.2.3.4x", true, 0},
        {"1. 2", true, 0},
        {"1.2a", true, 0},
    };
    for (const Case& c : cases)
    {
        if (c.throws)
            EXPECT_THROW(VersionToInteger(c.text), boost::bad_lexical_cast) << c.text;
        else
            EXPECT_EQ(VersionToInteger(c.text), c.value) << c.text;
    }
}

TEST(VersionToInteger, OrdersVersionsAsUnsignedIntegers)
{
    EXPECT_LT(VersionToInteger("2.0.9"), VersionToInteger("2.0.10"));
    // "5" converts to 0, so it sorts below even 0.0.0.1.
    EXPECT_LT(VersionToInteger("5"), VersionToInteger("0.0.0.1"));
    EXPECT_EQ(VersionToInteger("1.02"), VersionToInteger("1.2"));
    EXPECT_LT(VersionToInteger("32767.0"), VersionToInteger("32768.0")) << "the top bit is not a sign";
}

} // namespace
