/*
 * Builds query URLs for the resources service and fetches one answer as a JSON property tree.
 * GetResources drives the HttpClient through its full cycle: request, drain every chunk into
 * memory, check the end status, then parse. Every failure after the request has been sent yields
 * false.
 */
#include "updatemanager/src/web/ResourcesApi.h"

#include "basictools/Log.h"
#include "updatemanager/src/web/HttpClient.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace Korvane::UpdateManager {

namespace {
const char* const kCategory = "web";
}

std::string BuildResourcesUrl(const std::string& server, const std::string& type, const std::list<std::string>& skus,
                              const std::string& platform, const std::string& selector)
{
    std::string url = server + "/api/resources/" + type + "/" + boost::algorithm::join(skus, ";");
    if (!platform.empty())
        url += "/" + platform;
    return url + "/" + selector;
}

bool GetResources(HttpClient& client, const std::string& url, boost::property_tree::ptree& tree,
                  const std::map<std::string, std::string>& headers)
{
    // A URL that cannot be parsed throws out of this function rather than returning false.
    client.Request(url, headers);
    // Nothing is logged here when the response head was unusable.
    if (!client.IsOk())
        return false;

    std::stringstream received;
    // The whole body is held in memory before parsing, however large it is.
    while (client.HasMoreData())
        client.ReadChunk(received);

    switch (client.GetStatus())
    {
    case HttpComplete:
        break;
    case HttpInterrupted:
        KORVANE_LOG(kCategory, LogLevel::Error, "Failed to get resources, connection interrupted.");
        return false;
    case HttpConnectionFailed:
        KORVANE_LOG(kCategory, LogLevel::Error, "Failed to get resources, connection failed.");
        return false;
    // HttpFailed and HttpNone both end up here.
    default:
        KORVANE_LOG(kCategory, LogLevel::Error, "Failed to get resources. Unknown error.");
        return false;
    }

    try
    {
        // The received text is logged only at Debug level, and only when parsing fails.
        boost::property_tree::read_json(received, tree);
    }
    catch (const boost::property_tree::ptree_error& e)
    {
        KORVANE_LOG(kCategory, LogLevel::Error, "Invalid json format Response: " << e.what());
        KORVANE_LOG(kCategory, LogLevel::Debug, "Received:\n" << received.str());
        return false;
    }
    catch (...)
    {
        KORVANE_LOG(kCategory, LogLevel::Error, "Fatal error reading json response.");
        KORVANE_LOG(kCategory, LogLevel::Debug, "Received:\n" << received.str());
        return false;
    }
    return true;
}

} // namespace Korvane::UpdateManager
