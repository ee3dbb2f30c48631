/*
 * Runs the resources service over HTTP with the Poco server. The constructor binds the socket,
 * records the port actually bound and starts the server. The server's factory gives each request a
 * handler that only calls Handle. Handle sends the resources API path to AnswerResources, which
 * asks the Catalogue for the JSON answer, and a /files path to SendFile, which streams a catalogue
 * file, whole or as one byte range. Each branch gives back the status it sent, and Handle logs
 * that status under a mutex because requests run on several threads at once.
 */
#include "tools/resources-server/ResourcesServer.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/URI.h>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

namespace Korvane::ResourcesServer {

namespace {

// Sets the length before send() so the whole body goes out at once and the connection can stay
// open for keep-alive.
void SendText(Poco::Net::HTTPServerResponse& response, int status, const std::string& type, const std::string& text)
{
    response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
    response.setContentType(type);
    response.setContentLength64(static_cast<Poco::Int64>(text.size()));
    response.send() << text;
}

} // namespace

class ResourcesServer::Factory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit Factory(ResourcesServer& owner) : owner(owner) {}

    // Each request gets a fresh handler that only forwards to Handle, so all request logic lives
    // in ResourcesServer and may run on several server threads at once.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        struct Handler : Poco::Net::HTTPRequestHandler
        {
            explicit Handler(ResourcesServer& owner) : owner(owner) {}
            void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
            {
                owner.Handle(request, response);
            }
            ResourcesServer& owner;
        };
        return new Handler(owner);
    }

private:
    ResourcesServer& owner;
};

ResourcesServer::ResourcesServer(Catalogue catalogue, const std::string& address, uint16_t requestedPort,
                                 LogFunction log)
    : catalogue(std::move(catalogue)), log(std::move(log))
{
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress(address, requestedPort));
    // Read back from the socket so that a requested port of 0 gives the port really chosen. It
    // must be set before start(), since Handle uses it when a request has no Host header.
    port = socket.address().port();
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    server = std::make_unique<Poco::Net::HTTPServer>(new Factory(*this), socket, params);
    server->start();
}

ResourcesServer::~ResourcesServer()
{
    // Aborts connections still open as well, so no handler reaches this object's members once they
    // are being destroyed.
    server->stopAll(true);
}

void ResourcesServer::Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    int status = 404;
    try
    {
        const Poco::URI uri(request.getURI());
        const std::string path = uri.getPath();
        const std::string host = request.getHost().empty() ? "127.0.0.1:" + std::to_string(port) : request.getHost();
        if (request.getMethod() != Poco::Net::HTTPRequest::HTTP_GET)
        {
            status = 405;
            SendText(response, status, "text/plain", "only GET is served\n");
        }
        else if (boost::starts_with(path, "/api/resources/"))
            status = AnswerResources(path, uri.getQuery(), "http://" + host + "/files", response);
        else if (boost::starts_with(path, "/files/"))
        {
            // The updater encodes its targets twice ("%2520" for a blank), curl once: a name
            // that names no file once decoded is decoded again.
            std::string name = path.substr(7);
            if (catalogue.FilePath(name).empty())
            {
                std::string again;
                Poco::URI::decode(name, again);
                name = again;
            }
            status = SendFile(name, request.get("Range", ""), response);
        }
        else
            SendText(response, status, "text/plain", "not found\n");
    }
    catch (const std::exception& e)
    {
        status = 500;
        // A failure after the headers went out, as while a file streams, cannot send another
        // answer; the log still records 500.
        if (!response.sent())
            SendText(response, status, "text/plain", std::string(e.what()) + "\n");
    }
    // Handle runs on several server threads, and the lock keeps the log calls one at a time.
    std::lock_guard<std::mutex> lock(logMutex);
    log(request.clientAddress().toString() + " " + request.getMethod() + " " + request.getURI() + " -> " +
        std::to_string(status));
}

int ResourcesServer::AnswerResources(const std::string& path, const std::string& query, const std::string& base,
                                     Poco::Net::HTTPServerResponse& response)
{
    // type / skus [/ platform] / selector
    std::vector<std::string> parts;
    // 15 is the length of "/api/resources/". For example "soft/A;B/mac/latest" splits into four
    // parts, and "soft/A/latest" into three with no platform.
    const std::string rest = path.substr(15);
    boost::split(parts, rest, boost::is_any_of("/"));
    if ((parts.size() != 3 && parts.size() != 4) || parts.back() != "latest")
    {
        SendText(response, 404, "text/plain", "expected /api/resources/<type>/<skus>[/<platform>]/latest\n");
        return 404;
    }
    // Only these two exact queries pass, so any extra parameter gives 400. The architecture itself
    // is not passed on to the catalogue.
    if (query != "architecture=ARM" && query != "architecture=intel")
    {
        SendText(response, 400, "text/plain", "expected ?architecture=ARM or ?architecture=intel\n");
        return 400;
    }
    std::list<std::string> skus;
    boost::split(skus, parts[1], boost::is_any_of(";"));
    const std::string platform = parts.size() == 4 ? parts[2] : std::string();
    // A description that cannot be read throws here and becomes a 500 carrying its text.
    const boost::property_tree::ptree answer = catalogue.Answer(parts[0], skus, platform, base);

    std::ostringstream json;
    if (answer.get_child("resources").empty())
        json << "{\"resources\": []}\n"; // the property tree would write an empty list as ""
    else
        boost::property_tree::write_json(json, answer);
    SendText(response, 200, "application/json", json.str());
    return 200;
}

int ResourcesServer::SendFile(const std::string& name, const std::string& range, Poco::Net::HTTPServerResponse& response)
{
    const std::string path = catalogue.FilePath(name);
    if (path.empty())
    {
        SendText(response, 404, "text/plain", "no such file\n");
        return 404;
    }
    const uint64_t size = boost::filesystem::file_size(path);
    uint64_t first = 0;
    uint64_t last = size == 0 ? 0 : size - 1;
    int status = 200;
    if (boost::starts_with(range, "bytes="))
    {
        const std::string::size_type dash = range.find('-');
        try
        {
            // For example, "bytes=100-" on a 1000-byte file keeps last at 999 and answers 206 with
            // "bytes 100-999/1000" and 900 bytes. "bytes=0-5000" clamps last to 999. "bytes=-500"
            // has no first number, so stoull throws.
            first = std::stoull(range.substr(6, dash - 6));
            const std::string end = dash == std::string::npos ? std::string() : range.substr(dash + 1);
            if (!end.empty())
                last = std::min<uint64_t>(std::stoull(end), last);
        }
        catch (const std::exception&)
        {
            first = size; // an unreadable range is not satisfiable
        }
        // For example, "bytes=1000-" on a 1000-byte file, or "bytes=500-100". The 416 still tells
        // the size.
        if (first >= size || first > last)
        {
            response.set("Content-Range", "bytes */" + std::to_string(size));
            SendText(response, 416, "text/plain", "");
            return 416;
        }
        status = 206;
        response.set("Content-Range",
                     "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    }
    // An empty file leaves first and last at 0, which would count one byte. It is sent with length
    // 0 instead; any range on it was already answered 416.
    const uint64_t length = size == 0 ? 0 : last - first + 1;
    response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
    response.setContentType("application/octet-stream");
    response.set("Accept-Ranges", "bytes");
    response.setContentLength64(static_cast<Poco::Int64>(length));
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(first));
    std::ostream& out = response.send();
    char buffer[65536];
    // Ends early if the file is shorter than expected or the client's stream fails. The status
    // already sent is still returned for the log.
    for (uint64_t left = length; left > 0 && in && out;)
    {
        in.read(buffer, static_cast<std::streamsize>(std::min<uint64_t>(left, sizeof buffer)));
        // gcount is what the read really delivered, so a short last chunk writes only those bytes.
        out.write(buffer, in.gcount());
        left -= static_cast<uint64_t>(in.gcount());
    }
    return status;
}

} // namespace Korvane::ResourcesServer
