#pragma once

#include "tools/resources-server/Catalogue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Poco::Net {
class HTTPServer;
class HTTPServerRequest;
class HTTPServerResponse;
} // namespace Poco::Net

namespace Korvane::ResourcesServer {

// A local stand-in for the maker's resources web service, answering from a Catalogue:
//
//     GET /api/resources/<type>/<skus joined by ;>[/<platform>]/latest?architecture=ARM|intel
//         → 200 {"resources": [...]}: one entry per known product, in the order asked
//     GET /files/<name>
//         → the file, with "Range: bytes=N-[M]" answered by 206 (or 416 "bytes */size")
//
// Anything else gets 404; a query without a valid architecture, 400; a catalogue that cannot be
// read, 500 with the reason. Each request is handed to `log` as one line, from the server's
// threads, one call at a time.
class ResourcesServer
{
public:
    using LogFunction = std::function<void(const std::string& line)>;

    ResourcesServer(Catalogue catalogue, const std::string& address, uint16_t port, LogFunction log);
    ~ResourcesServer();
    ResourcesServer(const ResourcesServer&) = delete;
    ResourcesServer& operator=(const ResourcesServer&) = delete;

    // The port bound (useful when 0 was asked for).
    uint16_t Port() const { return port; }

private:
    class Factory;
    void Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    int AnswerResources(const std::string& path, const std::string& query, const std::string& base,
                        Poco::Net::HTTPServerResponse& response);
    int SendFile(const std::string& name, const std::string& range, Poco::Net::HTTPServerResponse& response);

    Catalogue catalogue;
    uint16_t port = 0;
    LogFunction log;
    std::mutex logMutex;
    std::unique_ptr<Poco::Net::HTTPServer> server;
};

} // namespace Korvane::ResourcesServer
