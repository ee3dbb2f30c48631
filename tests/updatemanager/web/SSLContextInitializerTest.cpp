#include "updatemanager/src/web/SSLContextInitializer.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestHttpServer.h"
#include "updatemanager/src/web/EncipheredConstants.h"
#include "updatemanager/src/web/HttpClient.h"

#include <Poco/Crypto/X509Certificate.h>
#include <Poco/Net/SSLManager.h>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

using namespace Korvane::UpdateManager;
using Korvane::Testing::LogRecorder;
using Korvane::Testing::Reply;
using Korvane::Testing::TempFolder;
using Korvane::Testing::TestCertificates;
using Korvane::Testing::TestHttpServer;

namespace {

// Each case runs in its own process, so the process-wide set-up starts afresh in every one.
class SSLContextInitializerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestCertificates::Get(); // made before TMPDIR moves
        Korvane::Testing::EnableLogging({"init", "web", Decipher(Constant::CertificateCategory)});
        environment.Set("TMPDIR", temp.Path());
        environment.Set("HOME", home.Path());
    }

    static bool Empty(const std::string& folder) { return boost::filesystem::is_empty(folder); }

    // Trusts the test authority on top of what the set-up installed.
    static void TrustTestAuthority()
    {
        Poco::Net::SSLManager::instance().defaultClientContext()->addCertificateAuthority(
            Poco::Crypto::X509Certificate(TestCertificates::Get().authorityCertificate));
    }

    Korvane::Testing::ScopedEnvironment environment; // TMPDIR and HOME go back after each case
    TempFolder temp;
    TempFolder home;
    LogRecorder log;
};

} // namespace

TEST_F(SSLContextInitializerTest, SetsUpOnceAndLeavesNoCertificateFile)
{
    {
        Poco::Korvane::SSLContextInitializer first;
    }
    EXPECT_TRUE(log.HasMessage(Decipher(Constant::InitSetupStart)));
    EXPECT_TRUE(log.HasMessage(Decipher(Constant::InitSuccess)));
    EXPECT_EQ(log.CountContaining(Decipher(Constant::InitAttemptStart)), 1);
    EXPECT_TRUE(Empty(temp.Path()));
    EXPECT_TRUE(Empty(home.Path()));

    Poco::Korvane::SSLContextInitializer second;
    EXPECT_EQ(log.CountContaining(Decipher(Constant::InitSetupStart)), 1);
}

// The system's temporary folder is tried twice (the resources folder is empty, which means the
// same folder), then the home folder takes the file.
TEST_F(SSLContextInitializerTest, FallsBackToTheHomeFolder)
{
    environment.Set("TMPDIR", temp / "missing");
    Poco::Korvane::SSLContextInitializer initializer;
    EXPECT_EQ(log.CountContaining(Decipher(Constant::InitFileErrorPrefix) + Decipher(Constant::InitFileOpenError)), 2);
    EXPECT_TRUE(log.HasMessage("Resources Folder not yet defined"));
    EXPECT_TRUE(log.HasMessage(Decipher(Constant::InitSuccess)));
    EXPECT_TRUE(Empty(home.Path()));
}

// A name planted in advance, as a file or a link, is not written through: the attempt fails.
TEST_F(SSLContextInitializerTest, CertificateFileIsCreatedSafely)
{
    const std::string fresh = temp / "fresh";
    Poco::Korvane::WriteCertificateAuthorities(fresh);
    EXPECT_EQ(boost::filesystem::status(fresh).permissions(), boost::filesystem::owner_read | boost::filesystem::owner_write);
    EXPECT_EQ(Korvane::Testing::ReadFile(fresh).rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);

    const std::string victim = home.Write("victim", "untouched");
    boost::filesystem::create_symlink(victim, temp / "link");
    EXPECT_THROW(Poco::Korvane::WriteCertificateAuthorities(temp / "link"), std::runtime_error);
    EXPECT_THROW(Poco::Korvane::WriteCertificateAuthorities(victim), std::runtime_error);
    EXPECT_EQ(Korvane::Testing::ReadFile(victim), "untouched");
}

TEST_F(SSLContextInitializerTest, TrustedServerIsReachedOverHttps)
{
    Poco::Korvane::SSLContextInitializer initializer;
    TrustTestAuthority();
    TestHttpServer server(TestHttpServer::Security::Trusted);
    server.On("/api", Reply::Status(200, "secret answer"));
    HttpClient client;
    // The capital scheme is taken as secure too.
    client.Request("HTTPS://" + server.HostAndPort("/api"), {});
    std::ostringstream body;
    while (client.IsOk() && client.HasMoreData())
        client.ReadChunk(body);
    EXPECT_EQ(body.str(), "secret answer");
    EXPECT_EQ(client.GetStatus(), HttpComplete);
}

// A certificate nobody vouches for is rejected, and the handler says what it was.
TEST_F(SSLContextInitializerTest, SelfSignedServerIsRejectedWithTheCertificateLogged)
{
    Poco::Korvane::SSLContextInitializer initializer;
    TrustTestAuthority();
    TestHttpServer server(TestHttpServer::Security::SelfSigned);
    HttpClient client;
    client.Request(server.Url("/api"), {});
    EXPECT_FALSE(client.IsOk());
    EXPECT_EQ(client.GetStatus(), HttpConnectionFailed);
    EXPECT_TRUE(server.Requests().empty());

    const std::string date = "[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT";
    const std::regex line("Certificate rejected: .+ error number: [0-9]+ depth: 0 issuer: .*CN=127\\.0\\.0\\.1.* "
                          "subject: .*CN=127\\.0\\.0\\.1.* common name: 127\\.0\\.0\\.1 valid from: " + date +
                          " valid until: " + date + " now: " + date);
    int found = 0;
    for (const std::string& message : log.Messages())
        found += std::regex_match(message, line) ? 1 : 0;
    EXPECT_GE(found, 1) << "handler line missing";
}

// With no certificate file anywhere, servers are still verified against the system's authorities.
TEST_F(SSLContextInitializerTest, WithoutAnyFolderHttpsStillVerifies)
{
    environment.Set("TMPDIR", temp / "missing");
    environment.Set("HOME", home / "missing");
    Poco::Korvane::SSLContextInitializer initializer;
    EXPECT_TRUE(log.HasMessage(Decipher(Constant::InitFallback)));
    TestHttpServer server(TestHttpServer::Security::SelfSigned);
    HttpClient client;
    client.Request(server.Url("/api"), {});
    EXPECT_EQ(client.GetStatus(), HttpConnectionFailed);
    EXPECT_TRUE(server.Requests().empty());
}
