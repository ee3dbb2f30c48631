#include "updatemanager/src/web/EncipheredConstants.h"

#include <gtest/gtest.h>

#include <regex>

using namespace Korvane::UpdateManager;

TEST(EncipheredConstants, BuildStampHasTheCompilerDateAndTimeForm)
{
    EXPECT_TRUE(std::regex_match(BuildStamp(), std::regex("[A-Z][a-z]{2} [ 123][0-9] [0-9]{4}[0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << BuildStamp();
}

// The build's default values come back out; a wrong key or keystream would give noise.
TEST(EncipheredConstants, DecipherGivesTheBuildSettings)
{
    EXPECT_EQ(Decipher(Constant::AffinityHeaderName).size(), 12u);
    EXPECT_EQ(Decipher(Constant::CertificateCategory), "ssl");
    EXPECT_EQ(Decipher(Constant::InitSetupStart), "Initialising TLS client context");

    const std::vector<std::string>& lines = CertificateLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "-----BEGIN CERTIFICATE-----");
    EXPECT_EQ(lines.back(), "-----END CERTIFICATE-----");
    EXPECT_EQ(&lines, &CertificateLines()) << "deciphered once and kept";
}
