/*
 * Runs a scripted HTTP or HTTPS server on a free loopback port for tests, built on Poco's
 * HTTPServer. Tests register a Reply per path with On; a reply can honour byte ranges, misstate or
 * omit its length, close or stall part way, or drip its body slowly. The Factory makes a Handler
 * per request, and each Handler passes the request to Handle. Handle records the request and
 * notifies waiters, then answers from the script, sharing one mutex and condition variable with
 * the released flag that frees stalled answers. The destructor releases stalls, stops the server,
 * and reports unscripted paths and unmet ExpectRequest counts as test failures.
 */
#include "tests/support/TestHttpServer.h"

#include "tests/support/TestCertificates.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/ThreadPool.h>
#include <boost/algorithm/string/predicate.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace Korvane::Testing {

// A file answer: the whole body, or the requested part when the request carries a byte Range.
Reply Reply::File(std::string content)
{
    Reply reply;
    reply.body = std::move(content);
    reply.honourRange = true;
    return reply;
}

Reply Reply::Status(int status, std::string body)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

Reply Reply::Redirect(std::string location, std::string body)
{
    // A 302 whose Location header carries the target.
    Reply reply = Status(302, std::move(body));
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

std::optional<std::string> ReceivedRequest::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
    {
        // Names compare without case, so "range" finds a "Range" header.
        if (boost::iequals(key, name))
            return value;
    }
    return std::nullopt;
}

class TestHttpServer::Handler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit Handler(TestHttpServer& server) : server(server) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        server.Handle(request, response);
    }

private:
    TestHttpServer& server;
};

class TestHttpServer::Factory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit Factory(TestHttpServer& server) : server(server) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new Handler(server);
    }

private:
    TestHttpServer& server;
};

// A pool of 2 to 16 threads for the server's connections.
TestHttpServer::TestHttpServer(Security security) : security(security), pool(std::make_unique<Poco::ThreadPool>(2, 16))
{
    // Port 0 lets the system pick a free port; the chosen one is read back from the socket.
    const Poco::Net::SocketAddress address("127.0.0.1", 0);
    std::unique_ptr<Poco::Net::ServerSocket> socket;
    if (security == Security::Plain)
    {
        socket = std::make_unique<Poco::Net::ServerSocket>(address);
    }
    else
    {
        const TestCertificates& certificates = TestCertificates::Get();
        // Trusted serves the authority-signed certificate; otherwise the self-signed one.
        // VERIFY_NONE asks clients for no certificate.
        const bool trusted = security == Security::Trusted;
        Poco::Net::Context::Ptr context = new Poco::Net::Context(
            Poco::Net::Context::SERVER_USE, trusted ? certificates.serverKey : certificates.selfSignedKey,
            trusted ? certificates.serverCertificate : certificates.selfSignedCertificate, "",
            Poco::Net::Context::VERIFY_NONE);
        // 64 is the listen backlog.
        socket = std::make_unique<Poco::Net::SecureServerSocket>(address, 64, context);
    }
    port = socket->address().port();

    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    params->setTimeout(Poco::Timespan(30, 0));
    params->setMaxThreads(16);
    // The factory and handlers refer to this object, so the destructor stops the server before any
    // member is destroyed.
    server = std::make_unique<Poco::Net::HTTPServer>(new Factory(*this), *pool, *socket, params);
    server->start();
}

TestHttpServer::~TestHttpServer()
{
    // Stalls are released first so that handlers waiting on them return and stopping can finish.
    ReleaseStalls();
    server->stopAll(true);
    server.reset();
    // Once the pool threads have joined, no handler touches the records read below.
    pool->joinAll();

    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& path : unexpected)
        ADD_FAILURE() << "the test server received an unexpected request for " << path;
    // Fewer requests than expected fail; more do not.
    for (const auto& [path, times] : expected)
    {
        const auto count = std::count_if(received.begin(), received.end(),
                                         [&](const ReceivedRequest& r) { return r.path == path; });
        if (count < times)
            ADD_FAILURE() << "the test server expected " << times << " request(s) for " << path << ", received "
                          << count;
    }
}

void TestHttpServer::On(const std::string& path, Reply reply)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A later On for the same path replaces the earlier reply.
    replies[path] = std::move(reply);
}

void TestHttpServer::ExpectRequest(const std::string& path, int times)
{
    std::lock_guard<std::mutex> lock(mutex);
    expected[path] = times;
}

std::string TestHttpServer::Url(const std::string& path) const
{
    return (security == Security::Plain ? "http://" : "https://") + HostAndPort(path);
}

std::string TestHttpServer::HostAndPort(const std::string& path) const
{
    return "127.0.0.1:" + std::to_string(port) + path;
}

std::vector<ReceivedRequest> TestHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

std::vector<ReceivedRequest> TestHttpServer::RequestsFor(const std::string& path) const
{
    std::vector<ReceivedRequest> result;
    // Requests returns a copy, so its entries can be moved out.
    for (ReceivedRequest& request : Requests())
    {
        if (request.path == path)
            result.push_back(std::move(request));
    }
    return result;
}

bool TestHttpServer::WaitForRequests(const std::string& path, std::size_t count,
                                     std::chrono::milliseconds deadline) const
{
    std::unique_lock<std::mutex> lock(mutex);
    // True once at least count requests for path have arrived; false when the deadline passes
    // first.
    return changed.wait_for(lock, deadline, [&] {
        return static_cast<std::size_t>(std::count_if(received.begin(), received.end(), [&](const ReceivedRequest& r) {
                   return r.path == path;
               })) >= count;
    });
}

int TestHttpServer::Connections() const
{
    return server->totalConnections();
}

void TestHttpServer::ReleaseStalls()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Never reset: every later stall returns at once, and dripping answers stop.
    released = true;
    changed.notify_all();
}

void TestHttpServer::WaitForRelease(std::unique_lock<std::mutex>& lock)
{
    changed.wait(lock, [this] { return released; });
}

void TestHttpServer::Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    ReceivedRequest record;
    record.uri = request.getURI();
    record.requestLine = request.getMethod() + " " + record.uri + " " + request.getVersion();
    // The path drops any query, e.g. "/f?x=1" gives "/f".
    record.path = record.uri.substr(0, record.uri.find('?'));
    for (const auto& [name, value] : request)
        record.headers.emplace(name, value);

    std::unique_lock<std::mutex> lock(mutex);
    // Recorded before the reply lookup, so unscripted requests are still counted and wake waiters.
    received.push_back(record);
    changed.notify_all();
    const auto found = replies.find(record.path);
    if (found == replies.end())
    {
        unexpected.push_back(record.path);
        // The lock is dropped before the 500 is written so that a slow client does not hold the
        // mutex.
        lock.unlock();
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
        response.send() << "no reply scripted for " << record.path;
        return;
    }
    // Copied so that the lock can be dropped while answering.
    const Reply reply = found->second;
    // Holds the answer until ReleaseStalls; the wait gives up the mutex while it sleeps.
    if (reply.stallBeforeHead)
        WaitForRelease(lock);
    lock.unlock();

    int status = reply.status;
    std::string body = reply.body;
    for (const auto& [name, value] : reply.headers)
        response.add(name, value);
    const std::string range = request.get("Range", "");
    // With a 10-byte body: "bytes=2-5" gives 206, "bytes 2-5/10" and 4 bytes; "bytes=4-" gives
    // bytes 4-9; "bytes=8-20" is clamped to 8-9; "bytes=10-" gives 416 and an empty body.
    if (reply.honourRange && boost::starts_with(range, "bytes="))
    {
        const std::string::size_type dash = range.find('-');
        const uint64_t size = body.size();
        const uint64_t first = std::stoull(range.substr(6, dash - 6));
        const std::string lastText = dash == std::string::npos ? std::string() : range.substr(dash + 1);
        const uint64_t last = lastText.empty() ? size - 1 : std::min<uint64_t>(std::stoull(lastText), size - 1);
        if (first >= size)
        {
            status = 416;
            response.set("Content-Range", "bytes */" + std::to_string(size));
            body.clear();
        }
        else
        {
            status = 206;
            response.set("Content-Range",
                         "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
            body = body.substr(first, last - first + 1);
        }
    }
    response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status));
    // Either announces a length, the scripted one or the body's size, or sends no length and no
    // chunking, so the body ends only when the connection closes.
    if (reply.sendLength)
        response.setContentLength64(reply.announcedLength >= 0 ? reply.announcedLength
                                                               : static_cast<int64_t>(body.size()));
    else
        response.setChunkedTransferEncoding(false);
    // An answer that does not match its announced length, or has none, ends with the connection.
    if (!reply.sendLength || reply.announcedLength >= 0 || reply.closeAfter >= 0 || reply.stallAfter >= 0 ||
        reply.dripBytes > 0)
        response.setKeepAlive(false);

    // Sends at most the smallest of the body size, closeAfter and stallAfter, e.g. 40 bytes of a
    // 100-byte body with closeAfter 40; keep-alive is already off.
    std::size_t n = body.size();
    if (reply.closeAfter >= 0)
        n = std::min<std::size_t>(n, static_cast<std::size_t>(reply.closeAfter));
    if (reply.stallAfter >= 0)
        n = std::min<std::size_t>(n, static_cast<std::size_t>(reply.stallAfter));
    std::ostream& out = response.send();
    // Each pass writes up to dripBytes unlocked, then waits dripPause or until release, e.g. 10
    // bytes at 4 go out as 4, 4 and 2.
    if (reply.dripBytes > 0)
    {
        // A slow server: the client sees the body arrive piece by piece for as long as the test needs.
        std::size_t sent = 0;
        lock.lock();
        // Ends when everything is sent, when the stream fails, or on release, leaving the rest
        // unsent.
        while (sent < n && out.good() && !released)
        {
            lock.unlock();
            const std::size_t piece = std::min<std::size_t>(n - sent, static_cast<std::size_t>(reply.dripBytes));
            out.write(body.data() + sent, static_cast<std::streamsize>(piece));
            out.flush();
            sent += piece;
            lock.lock();
            changed.wait_for(lock, reply.dripPause, [this] { return released; });
        }
        lock.unlock();
    }
    else
    {
        out.write(body.data(), static_cast<std::streamsize>(n));
        out.flush();
    }
    // After the partial body, keeps the connection open until ReleaseStalls.
    if (reply.stallAfter >= 0)
    {
        lock.lock();
        WaitForRelease(lock);
    }
}

} // namespace Korvane::Testing
