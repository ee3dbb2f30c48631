#include "updatemanager/src/web/ResourcesApi.h"

#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestData.h"
#include "tests/support/TestHttpServer.h"
#include "updatemanager/src/web/HttpClient.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

using namespace Korvane::UpdateManager;
using Korvane::Testing::Reply;
using Korvane::Testing::TestHttpServer;

TEST(BuildResourcesUrl, Forms)
{
    struct Case
    {
        std::list<std::string> skus;
        const char* platform;
        const char* url;
    };
    const Case cases[] = {
        {{"A", "B"}, "mac", "S/api/resources/soft/A;B/mac/latest"},
        {{"A"}, "", "S/api/resources/soft/A/latest"},
        {{}, "macARM", "S/api/resources/soft//macARM/latest"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildResourcesUrl("S", "soft", c.skus, c.platform, "latest"), c.url);
    EXPECT_EQ(BuildResourcesUrl("http://h/", "soft", {"A"}, "mac", "latest"), "http://h//api/resources/soft/A/mac/latest")
        << "the server is used as it is";
}

namespace {

class GetResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override { Korvane::Testing::EnableLogging({"web"}); }

    bool Get(const std::string& path)
    {
        return GetResources(client, server.Url(path) + "?architecture=intel", tree, {{"KorvAffinity", "beta"}});
    }

    Korvane::Testing::LogRecorder log;
    TestHttpServer server;
    HttpClient client;
    boost::property_tree::ptree tree;
};

} // namespace

TEST_F(GetResourcesTest, ReadsTheAnswerWithTheCallersHeaderFields)
{
    const std::string answer = Korvane::Testing::ReadFile(Korvane::Testing::TestDataPath("resources/answer.json"));
    server.On("/api/resources/soft/trellane%3Bother/mac/latest", Reply::Status(200, answer));
    ASSERT_TRUE(GetResources(client, BuildResourcesUrl(server.Url(""), "soft", {"trellane", "other"}, "mac", "latest") +
                                         "?architecture=intel",
                             tree, {{"KorvAffinity", "beta"}}));
    EXPECT_EQ(tree.get_child("resources").size(), 2u);
    EXPECT_EQ(tree.get_child("resources").front().second.get<std::string>("version"), "3.1.0");
    const auto request = server.Requests().at(0);
    EXPECT_EQ(request.uri, "/api/resources/soft/trellane%3Bother/mac/latest?architecture=intel");
    EXPECT_EQ(request.Header("KorvAffinity"), "beta");
}

TEST_F(GetResourcesTest, Failures)
{
    struct Case
    {
        const char* path;
        Reply reply;
        const char* logged;
    };
    Reply interrupted = Reply::Status(200, std::string(1000, ' '));
    interrupted.closeAfter = 300;
    Reply cutJson = Reply::Status(200, "{\"resources\": [ {\"a\": 1} ]}");
    cutJson.announcedLength = 15; // the whole announced length comes, but it is not JSON
    const Case cases[] = {
        {"/missing", Reply::Status(404, "no"), "Request /missing?architecture=intel failed,"},
        {"/interrupted", interrupted, "Failed to get resources, connection interrupted."},
        {"/notjson", Reply::Status(200, "<html>oops</html>"), "Invalid json format Response: "},
        {"/cut", cutJson, "Invalid json format Response: "},
    };
    for (const Case& c : cases)
    {
        server.On(c.path, c.reply);
        Korvane::Testing::LogRecorder caseLog;
        EXPECT_FALSE(Get(c.path)) << c.path;
        EXPECT_TRUE(caseLog.HasMessageStartingWith(c.logged)) << c.path;
        if (std::string(c.path) == "/cut")
        {
            EXPECT_TRUE(caseLog.HasMessage("Received:\n{\"resources\": [")) << "the cut answer, as far as announced";
        }
    }

    EXPECT_FALSE(GetResources(client, "http://127.0.0.1:1/api", tree, {}));
    EXPECT_EQ(client.GetStatus(), HttpConnectionFailed);
}
