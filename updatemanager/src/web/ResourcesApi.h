#pragma once

// The resources web service: the URL of a query and the request that reads its JSON answer.

#include <boost/property_tree/ptree_fwd.hpp>

#include <list>
#include <map>
#include <string>

namespace Korvane::UpdateManager {

class HttpClient;

// server + "/api/resources/" + type + "/" + SKUs joined with ";" + ("/" + platform when not
// empty) + "/" + selector. Nothing is escaped here: the request layer encodes the target.
std::string BuildResourcesUrl(const std::string& server, const std::string& type, const std::list<std::string>& skus,
                              const std::string& platform, const std::string& selector);

// Requests `url` with `headers` as extra header fields and parses the answer into `tree`. True
// when the whole body came and is JSON; otherwise the reason is logged in category "web".
bool GetResources(HttpClient& client, const std::string& url, boost::property_tree::ptree& tree,
                  const std::map<std::string, std::string>& headers);

} // namespace Korvane::UpdateManager
