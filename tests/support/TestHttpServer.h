#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Poco {
class ThreadPool;
}
namespace Poco::Net {
class HTTPServer;
class HTTPServerRequest;
class HTTPServerResponse;
} // namespace Poco::Net

namespace Korvane::Testing {

// What the server does for one path. The defaults answer 200 with `body` and its length.
struct Reply
{
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // sent as given, in order
    bool honourRange = false;   // "Range: bytes=N-" → 206 with the rest, or 416 "bytes */size"
    bool sendLength = true;     // false: no Content-Length, the body ends when the connection closes
    int64_t announcedLength = -1; // Content-Length to announce when it is not the body's size
    int64_t closeAfter = -1;    // send this many body bytes, then close the connection
    bool stallBeforeHead = false; // send nothing until ReleaseStalls (or the server stops)
    int64_t stallAfter = -1;    // send this many body bytes, then wait until ReleaseStalls
    int64_t dripBytes = -1;     // send the body this many bytes at a time with a pause between
                                // pieces, until all is sent or ReleaseStalls cuts it short
    std::chrono::milliseconds dripPause{20};

    // A file served with Range support.
    static Reply File(std::string content);
    // `status` with `body` (404 with a page, 500, ...).
    static Reply Status(int status, std::string body = {});
    // 302 to `location`, with `body`.
    static Reply Redirect(std::string location, std::string body = {});
};

// A request as the server received it.
struct ReceivedRequest
{
    std::string requestLine;                      // "GET /a%2520b HTTP/1.1"
    std::string uri;                              // "/a%2520b?x=1", as sent
    std::string path;                             // the URI without its query
    std::multimap<std::string, std::string> headers; // names as sent

    // The value of header `name` (compared without regard to case), or nullopt.
    std::optional<std::string> Header(const std::string& name) const;
};

// An HTTP or HTTPS server on 127.0.0.1, on a port of its own, run in-process for tests.
//
//     TestHttpServer server;                              // or TestHttpServer(Security::Trusted)
//     server.On("/file.pkg", Reply::File(content));
//     server.ExpectRequest("/file.pkg");                 // the test fails if it never comes
//     client.Request(server.Url("/file.pkg"), {});
//     EXPECT_EQ(server.Requests()[0].Header("Range"), "bytes=10-");
//
// Every request is recorded. A request for a path with no reply gets 500 and fails the test
// when the server is destroyed, as does an expected request that never came.
class TestHttpServer
{
public:
    enum class Security
    {
        Plain,      // HTTP
        Trusted,    // HTTPS with a certificate of the test authority (TestCertificates)
        SelfSigned, // HTTPS with a self-signed certificate that nobody trusts
    };

    explicit TestHttpServer(Security security = Security::Plain);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // Scripts the answer for `path` (the URI's path as sent, query not included).
    void On(const std::string& path, Reply reply);
    // Fails the test at destruction unless `path` was requested at least `times` times.
    void ExpectRequest(const std::string& path, int times = 1);

    // "http://127.0.0.1:PORT" + path (or "https://...").
    std::string Url(const std::string& path = "/") const;
    // "127.0.0.1:PORT" + path, with no scheme.
    std::string HostAndPort(const std::string& path = "/") const;
    uint16_t Port() const { return port; }

    std::vector<ReceivedRequest> Requests() const;
    std::vector<ReceivedRequest> RequestsFor(const std::string& path) const;
    // Waits until `path` has been requested `count` times; false after `deadline`.
    bool WaitForRequests(const std::string& path, std::size_t count,
                         std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
    // Number of connections the server accepted so far.
    int Connections() const;

    // Lets every stalled answer go on (a stalled answer then closes its connection).
    void ReleaseStalls();

private:
    class Handler;
    class Factory;
    void Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void WaitForRelease(std::unique_lock<std::mutex>& lock);

    Security security;
    uint16_t port = 0;
    std::unique_ptr<Poco::ThreadPool> pool; // outlives the server that uses it
    std::unique_ptr<Poco::Net::HTTPServer> server;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, Reply> replies;
    std::map<std::string, int> expected;
    std::vector<ReceivedRequest> received;
    std::vector<std::string> unexpected;
    bool released = false;
};

} // namespace Korvane::Testing
