#include "updatemanager/src/web/HttpClient.h"

#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHttpServer.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Korvane::UpdateManager;
using Korvane::Testing::LogRecorder;
using Korvane::Testing::Reply;
using Korvane::Testing::TestHttpServer;

namespace {

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override { Korvane::Testing::EnableLogging({"web"}); }

    // Requests `url` and reads the whole body.
    std::string Fetch(const std::string& url, const std::map<std::string, std::string>& headers = {})
    {
        client.Request(url, headers);
        std::ostringstream sink;
        while (client.IsOk() && client.HasMoreData())
            client.ReadChunk(sink);
        return sink.str();
    }

    LogRecorder log;
    TestHttpServer server;
    HttpClient client;
};

} // namespace

TEST_F(HttpClientTest, FetchesABodyAndReportsCompletion)
{
    const std::string content(20000, 'x'); // more than two chunks
    server.On("/files/setup.dmg", Reply::File(content));
    EXPECT_EQ(Fetch(server.Url("/files/setup.dmg")), content);
    EXPECT_EQ(client.GetStatus(), HttpComplete);
    EXPECT_EQ(client.GetExpectedTotal(), 20000);
    EXPECT_EQ(client.GetBytesWritten(), 20000);
    EXPECT_DOUBLE_EQ(client.GetProgress(), 1.0);
    EXPECT_EQ(client.GetFileExtension(), ".dmg");
    EXPECT_EQ(server.Requests().at(0).requestLine, "GET /files/setup.dmg HTTP/1.1");
    EXPECT_TRUE(log.HasMessage("Request URI: /files/setup.dmg"));
}

// Without a scheme, or with one in capitals, the URL still reaches the server the right way.
TEST_F(HttpClientTest, SchemeForms)
{
    server.On("/a", Reply::Status(200, "plain"));
    EXPECT_EQ(Fetch(server.HostAndPort("/a")), "plain");
    EXPECT_EQ(Fetch("HTTP://" + server.HostAndPort("/a")), "plain");
    EXPECT_EQ(client.GetStatus(), HttpComplete);
    EXPECT_EQ(server.Requests().size(), 2u);
}

// The session is kept for the same scheme, host and port only: every request reaches its own server.
TEST_F(HttpClientTest, ChangesSessionWhenHostOrPortChanges)
{
    TestHttpServer other;
    server.On("/a", Reply::Status(200, "a"));
    other.On("/b", Reply::Status(200, "b"));
    EXPECT_EQ(Fetch(server.Url("/a")), "a");
    EXPECT_EQ(Fetch(server.Url("/a")), "a");
    EXPECT_EQ(Fetch(other.Url("/b")), "b");
    EXPECT_EQ(Fetch("http://localhost:" + std::to_string(server.Port()) + "/a"), "a");
    EXPECT_EQ(Fetch(server.Url("/a")), "a");
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(other.Requests().size(), 1u);
}

TEST_F(HttpClientTest, ResumesWithARangeAndCountsTheFileFromItsStart)
{
    std::string content(3000, 'a');
    content.replace(1000, 2000, std::string(2000, 'b'));
    server.On("/f.zip", Reply::File(content));
    Korvane::Testing::TempFolder folder;
    const std::string path = folder.Write("f.zip", content.substr(0, 1000));

    client.SetRangeStart(1000);
    client.Request(server.Url("/f.zip"), {});
    {
        std::ofstream sink(path, std::ios::binary | std::ios::app);
        while (client.IsOk() && client.HasMoreData())
            client.ReadChunk(sink);
    }
    EXPECT_EQ(server.Requests().at(0).Header("Range"), "bytes=1000-");
    EXPECT_EQ(client.GetStatus(), HttpComplete);
    EXPECT_EQ(client.GetExpectedTotal(), 3000);
    EXPECT_EQ(client.GetBytesWritten(), 3000);
    EXPECT_DOUBLE_EQ(client.GetProgress(), 1.0);
    EXPECT_EQ(Korvane::Testing::ReadFile(path), content);

    client.SetRangeStart(0);
    Fetch(server.Url("/f.zip"));
    EXPECT_FALSE(server.Requests().at(1).Header("Range").has_value());
}

TEST_F(HttpClientTest, WholeResourceAnsweringARangeRequestCountsFromZero)
{
    server.On("/f.zip", Reply::Status(200, std::string(3000, 'w')));
    client.SetRangeStart(1000);
    std::ostringstream sink;
    client.Request(server.Url("/f.zip"), {});
    while (client.IsOk() && client.HasMoreData())
        client.ReadChunk(sink);
    EXPECT_EQ(server.Requests().at(0).Header("Range"), "bytes=1000-");
    EXPECT_EQ(client.GetRangeStart(), 0);
    EXPECT_EQ(client.GetExpectedTotal(), 3000);
    EXPECT_EQ(client.GetStatus(), HttpComplete);
    EXPECT_DOUBLE_EQ(client.GetProgress(), 1.0);
}

TEST_F(HttpClientTest, UsableAndUnusableStatusCodes)
{
    struct Case
    {
        int code;
        bool ok;
        HttpStatus status;
    };
    const Case cases[] = {
        {200, true, HttpComplete}, {201, true, HttpComplete}, {202, true, HttpComplete},
        {206, true, HttpComplete}, {302, true, HttpComplete}, {204, false, HttpFailed},
        {301, false, HttpFailed},  {403, false, HttpFailed},  {404, false, HttpFailed},
        {500, false, HttpFailed},
    };
    for (const Case& c : cases)
    {
        const std::string path = "/code" + std::to_string(c.code);
        server.On(path, Reply::Status(c.code, c.code == 204 ? "" : "page of " + path));
        const std::string body = Fetch(server.Url(path));
        EXPECT_EQ(client.IsOk(), c.ok) << c.code;
        EXPECT_EQ(client.GetStatus(), c.status) << c.code;
        if (c.ok)
        {
            EXPECT_EQ(body, "page of " + path) << "a usable answer's body, a 302's included, is the owner's";
        }
    }
}

// The whole answer of a failed request is logged: status line, header fields and body.
TEST_F(HttpClientTest, LogsAFailedRequestWithItsAnswer)
{
    server.On("/missing", Reply::Status(404, "<h1>Not here</h1>"));
    Fetch(server.Url("/missing"));
    EXPECT_FALSE(client.IsOk());
    EXPECT_EQ(client.GetStatus(), HttpFailed);
    EXPECT_TRUE(log.HasMessageContaining("Request /missing failed,\n  response:\nHTTP/1.1 404 Not Found\r\n"));
    EXPECT_TRUE(log.HasMessageContaining("Content-Length: 17\r\n"));
    EXPECT_TRUE(log.HasMessageContaining("\r\n\r\n<h1>Not here</h1>"));
}

TEST_F(HttpClientTest, AnswerWithoutContentLengthIsReadToTheEnd)
{
    Reply reply = Reply::Status(206, std::string(10000, 'z'));
    reply.sendLength = false;
    server.On("/partial", reply);
    client.Request(server.Url("/partial"), {});
    EXPECT_TRUE(client.IsOk());
    EXPECT_EQ(client.GetExpectedTotal(), -1);
    std::ostringstream sink;
    while (client.HasMoreData())
    {
        client.ReadChunk(sink);
        EXPECT_EQ(client.GetProgress(), 0.0);
    }
    EXPECT_EQ(sink.str().size(), 10000u);
    EXPECT_EQ(client.GetStatus(), HttpComplete);
    EXPECT_TRUE(log.HasMessage("ContentLength not found in response of request /partial"));
}

TEST_F(HttpClientTest, RangeNotSatisfiable)
{
    struct Case
    {
        const char* contentRange; // null: no such header
        int64_t rangeStart;
        bool ok;
        HttpStatus status;
        int64_t contentLength;
        const char* logged;
    };
    const Case cases[] = {
        {"bytes */5000", 5000, true, HttpComplete, 0, nullptr},
        {"bytes */5000", 4000, false, HttpFailed, 1000, "Request /r failed,"},
        {"bytes */lots", 4000, false, HttpFailed, 0, "Bad response header: Content-Range: bytes */lots"},
        {nullptr, 4000, false, HttpConnectionFailed, 0, "Error connecting to "},
    };
    for (const Case& c : cases)
    {
        Reply reply = Reply::Status(416);
        if (c.contentRange != nullptr)
            reply.headers.emplace_back("Content-Range", c.contentRange);
        server.On("/r", reply);
        LogRecorder caseLog;
        client.SetRangeStart(c.rangeStart);
        client.Request(server.Url("/r"), {});
        const std::string label = c.contentRange ? c.contentRange : "none";
        EXPECT_EQ(client.IsOk(), c.ok) << label;
        if (c.status != HttpConnectionFailed)
        {
            EXPECT_EQ(client.GetExpectedTotal() - c.rangeStart, c.contentLength) << label;
        }
        if (c.ok)
        {
            EXPECT_FALSE(client.HasMoreData()) << "nothing is left to read";
        }
        EXPECT_EQ(client.GetStatus(), c.status) << label;
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(caseLog.HasMessageContaining(c.logged)) << label;
        }
    }
}

TEST_F(HttpClientTest, FileExtensionFromUrlAndContentDisposition)
{
    struct Case
    {
        const char* path;
        const char* disposition; // null: none
        const char* extension;
    };
    const Case cases[] = {
        {"/get.php", "attachment; filename=\"setup.2.pkg\"", ".pkg"},
        {"/get.php", "attachment; FILENAME=\"setup.2.pkg\"", ".php"},
        {"/get.php", "attachment;;  filename=setup.zip", ".zip"},
        {"/get.php", "attachment; filename=\"README\"", ".php"},
        {"/dir/archive.tar.gz", nullptr, ".gz"},
        {"/dir/", nullptr, ""},
        {"/", nullptr, ""},
        {"/", "inline; filename=\"x.dmg\"", ".dmg"},
    };
    for (const Case& c : cases)
    {
        Reply reply = Reply::Status(200, "x");
        if (c.disposition != nullptr)
            reply.headers.emplace_back("Content-Disposition", c.disposition);
        server.On(c.path, reply);
        Fetch(server.Url(c.path));
        EXPECT_EQ(client.GetFileExtension(), c.extension) << c.path << " " << (c.disposition ? c.disposition : "");
    }
    server.On("/", Reply::Status(200, "x"));
    Fetch(server.HostAndPort(""));
    EXPECT_EQ(client.GetFileExtension(), "") << "a host alone has no segment";
    EXPECT_EQ(server.Requests().back().uri, "/");
}

// The target is encoded by the URI class and once more, so the server sees blanks as "%2520".
TEST_F(HttpClientTest, EncodesTheTargetTwice)
{
    struct Case
    {
        const char* asGiven;
        const char* asSent;
    };
    const Case cases[] = {
        {"/a b/c.dmg", "/a%2520b/c.dmg"},
        {"/api/x/A;B,C/latest?architecture=intel", "/api/x/A%3BB%252CC/latest?architecture=intel"},
        {"/p%41th", "/pAth"},
        {"/q?x=1%202", "/q?x=1%25202"},
    };
    for (const Case& c : cases)
    {
        const std::string sent = c.asSent;
        server.On(sent.substr(0, sent.find('?')), Reply::Status(200));
        Fetch(server.Url(c.asGiven));
        EXPECT_EQ(server.Requests().back().uri, sent) << c.asGiven;
    }
}

// Basic authentication from the URL; the password shows in no log line, even when the request fails.
TEST_F(HttpClientTest, AuthenticatesFromUserInfoWithoutLoggingThePassword)
{
    server.On("/private", Reply::Status(200, "ok"));
    Fetch("http://alice:s3cr%3At@" + server.HostAndPort("/private"));
    // The user info is percent-decoded, so a password may hold a colon.
    EXPECT_EQ(server.Requests().at(0).Header("Authorization"), "Basic YWxpY2U6czNjcjp0"); // alice:s3cr:t
    EXPECT_TRUE(log.HasMessage("Authenticate with alice"));

    Fetch("http://bob@" + server.HostAndPort("/private"));
    EXPECT_EQ(server.Requests().at(1).Header("Authorization"), "Basic Ym9iOg=="); // bob:

    Fetch("http://alice:s3cr%3At@127.0.0.1:1/private");
    EXPECT_EQ(client.GetStatus(), HttpConnectionFailed);
    EXPECT_TRUE(log.HasMessageContaining("Error connecting to http://alice:***@127.0.0.1:1/private: "));
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;
}

TEST_F(HttpClientTest, SendsTheCallersHeaderFields)
{
    server.On("/h", Reply::Status(200));
    Fetch(server.Url("/h"), {{"KorvAffinity", "staging"}, {"Accept", "application/json"}});
    EXPECT_EQ(server.Requests().at(0).Header("KorvAffinity"), "staging");
    EXPECT_EQ(server.Requests().at(0).Header("Accept"), "application/json");
}

TEST_F(HttpClientTest, BrokenBodies)
{
    Reply cut = Reply::Status(200, std::string(1000, 'c'));
    cut.closeAfter = 300;
    server.On("/cut", cut);
    EXPECT_EQ(Fetch(server.Url("/cut")).size(), 300u);
    EXPECT_EQ(client.GetStatus(), HttpInterrupted);
    EXPECT_EQ(client.GetBytesWritten(), 300);

    // A body that never comes: the timeout ends the transfer.
    Reply stalled = Reply::Status(200, std::string(1000, 's'));
    stalled.stallAfter = 100;
    server.On("/stalled", stalled);
    // Long enough for the head and the first bytes on a busy machine; the stall never ends.
    client.SetTimeout(std::chrono::seconds(3));
    Fetch(server.Url("/stalled"));
    EXPECT_EQ(client.GetStatus(), HttpInterrupted);
}

TEST_F(HttpClientTest, ConnectionFailures)
{
    Reply silent = Reply::Status(200, "late");
    silent.stallBeforeHead = true;
    server.On("/silent", silent);
    client.SetTimeout(std::chrono::milliseconds(300));
    client.Request(server.Url("/silent"), {});
    EXPECT_FALSE(client.IsOk());
    EXPECT_EQ(client.GetStatus(), HttpConnectionFailed);
    EXPECT_TRUE(log.HasMessageContaining("Error connecting to " + server.Url("/silent") + ": "));

    client.Request("http://127.0.0.1:1/refused", {});
    EXPECT_EQ(client.GetStatus(), HttpConnectionFailed);

    EXPECT_THROW(client.Request("http://127.0.0.1:port/x", {}), Poco::SyntaxException);
}
