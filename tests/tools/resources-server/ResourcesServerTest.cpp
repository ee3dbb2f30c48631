/*
 * Runs a ResourcesServer on the loopback address over a catalogue of one product and its 5003-byte
 * installer, and drives it with the updater's own HttpClient, URL builder and entry parser. The
 * server reports each handled request as one line through a callback. The fixture collects these
 * lines under a mutex, so tests can wait for a count and then check the status at the line's end.
 */
#include "tools/resources-server/ResourcesServer.h"

#include "tests/support/TempFolder.h"
#include "updatemanager/src/web/AddResourceServerInfo.h"
#include "updatemanager/src/web/HttpClient.h"
#include "updatemanager/src/web/ResourcesApi.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <sstream>
#include <thread>

using namespace Korvane::UpdateManager;
using Korvane::ResourcesServer::Catalogue;
using Korvane::ResourcesServer::ResourcesServer;

namespace {

class ResourcesServerTest : public ::testing::Test
{
protected:
    ResourcesServerTest()
    {
        folder.Write("trellane.json", R"({"product_sku": "trellane", "name": "Trellane", "version": "3.1.0",
            "installer": "Trellane 3.1.0.dmg", "links": {"product_page": {"href": "http://site/trellane"}}})");
        folder.Write("Trellane 3.1.0.dmg", installer);
        // Port 0 lets the system choose a free port, read back through Port(). The callback runs
        // on server threads, hence the lock and the notify.
        server = std::make_unique<ResourcesServer>(Catalogue(folder.Path()), "127.0.0.1", 0, [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
            logged.notify_all();
        });
        url = "http://127.0.0.1:" + std::to_string(server->Port());
    }

    // Reuses the one client, setting its range start each time. Reads until the client fails or
    // has no more data, and leaves the status on the client for the caller.
    std::string Fetch(const std::string& target, int64_t rangeStart = 0)
    {
        client.SetRangeStart(rangeStart);
        client.Request(url + target, {});
        std::ostringstream body;
        while (client.IsOk() && client.HasMoreData())
            client.ReadChunk(body);
        return body.str();
    }

    // Waits for the server's line about the latest request.
    bool WaitForLines(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return logged.wait_for(lock, std::chrono::seconds(20), [&] { return lines.size() >= count; });
    }

    // The "end" tail makes a ranged read checkable: from 4990 the body is 10 'i' then "end", 13
    // bytes.
    const std::string installer = std::string(5000, 'i') + "end";
    Korvane::Testing::TempFolder folder;
    std::mutex mutex;
    std::condition_variable logged;
    std::vector<std::string> lines;
    // Declared after lines, mutex and logged, so it is destroyed first and its callback cannot
    // touch freed members.
    std::unique_ptr<ResourcesServer> server;
    std::string url;
    HttpClient client;
};

} // namespace

// What the updater does: query the API, apply the entry, download the installer it names.
TEST_F(ResourcesServerTest, ServesTheUpdaterEndToEnd)
{
    boost::property_tree::ptree answer;
    ASSERT_TRUE(GetResources(client, BuildResourcesUrl(url, "soft", {"unknown", "trellane"}, "mac", "latest") +
                                         "?architecture=intel",
                             answer, {}));
    ProductRecord record;
    record.info = ProductInfo(ProductKey("trellane", "soft"), "trellane", "0.0", "");
    bool applied = false;
    // AddResourceServerInfo comes first in the ||, so every entry is offered, not only those until
    // one applies.
    for (const auto& entry : answer.get_child("resources"))
        applied = AddResourceServerInfo(record, entry.second) || applied;
    ASSERT_TRUE(applied);
    EXPECT_EQ(record.description.latestVersion, "3.1.0");
    EXPECT_EQ(record.description.size, installer.size());
    EXPECT_EQ(record.description.checksum.size(), 32u);
    EXPECT_EQ(record.description.productPageUrl, "http://site/trellane");
    EXPECT_EQ(record.description.downloadUrl, url + "/files/Trellane 3.1.0.dmg");

    // Whole file, then a resume from 4990, then a range starting at the file's size. The server
    // answers that last one with 416, which the client still counts as OK with the full size as
    // its total.
    EXPECT_EQ(Fetch(record.description.downloadUrl.substr(url.size())), installer);
    EXPECT_EQ(Fetch(record.description.downloadUrl.substr(url.size()), 4990), installer.substr(4990));
    EXPECT_EQ(client.GetStatus(), HttpComplete);
    Fetch(record.description.downloadUrl.substr(url.size()), static_cast<int64_t>(installer.size()));
    EXPECT_TRUE(client.IsOk()) << "416 for a file already whole";
    EXPECT_EQ(client.GetExpectedTotal(), static_cast<int64_t>(installer.size()));

    ASSERT_TRUE(WaitForLines(4));
    // Both SKUs travel as one path segment joined by an encoded ';', and the query stays in the
    // logged target.
    EXPECT_NE(lines[0].find(" GET /api/resources/soft/unknown%3Btrellane/mac/latest?architecture=intel -> 200"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[3].find("-> 416"), std::string::npos) << lines[3];
}

TEST_F(ResourcesServerTest, AnswersBadRequests)
{
    // A missing or unknown architecture is 400, and a version other than latest is 404. A path
    // without a platform is still 200, while an encoded "../", a missing file and an unknown route
    // are 404.
    const std::pair<const char*, int> cases[] = {
        {"/api/resources/soft/trellane/mac/latest", 400},
        {"/api/resources/soft/trellane/mac/latest?architecture=sparc", 400},
        {"/api/resources/soft/trellane/mac/oldest?architecture=ARM", 404},
        {"/api/resources/soft/trellane/latest?architecture=ARM", 200},
        {"/files/..%2Ftrellane.json", 404},
        {"/files/missing.dmg", 404},
        {"/elsewhere", 404},
    };
    std::size_t count = 0;
    for (const auto& [target, status] : cases)
    {
        Fetch(target);
        // Counting up makes each wait cover this request's own line, so lines.back() belongs to
        // it.
        ASSERT_TRUE(WaitForLines(++count));
        EXPECT_NE(lines.back().find("-> " + std::to_string(status)), std::string::npos) << target << ": " << lines.back();
    }
    const std::string empty = Fetch("/api/resources/soft/nothing/mac/latest?architecture=ARM");
    EXPECT_EQ(empty, "{\"resources\": []}\n");
}
