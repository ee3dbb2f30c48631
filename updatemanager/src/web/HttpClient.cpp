/*
 * Fetches resources with HTTP GET over one Poco session, which it keeps and reuses while the
 * scheme, host and port stay the same. Request sends the request and reads the response head. The
 * owner then alternates HasMoreData and ReadChunk until HasMoreData returns false, after which
 * status tells whether the body ended complete, failed or broke off. A positive rangeStart asks
 * for the bytes from that offset on. Progress and the end-of-body tests then measure against
 * rangeStart plus the announced length, while body points at the response stream the session owns.
 */
#include "updatemanager/src/web/HttpClient.h"

#include "basictools/Log.h"

#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/NumberParser.h>
#include <Poco/URI.h>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/path.hpp>

#include <exception>
#include <sstream>
#include <vector>

namespace Korvane::UpdateManager {

namespace {

const char* const kCategory = "web";

Poco::Timespan ToTimespan(std::chrono::milliseconds timeout)
{
    // Poco::Timespan counts microseconds, so, for example, 30000 ms becomes 30,000,000.
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(timeout.count()) * 1000);
}

// The extension announced by a "Content-Disposition" value, or empty.
std::string ExtensionFromDisposition(const std::string& value)
{
    std::vector<std::string> tokens;
    // Tokens are split on ";" and space. For example, `attachment; filename="Setup.pkg"` yields
    // ".pkg". Only the first "filename=" token is looked at, and a name without a dot gives an
    // empty result.
    boost::split(tokens, value, boost::is_any_of("; "), boost::token_compress_on);
    for (const std::string& token : tokens)
    {
        if (token.compare(0, 9, "filename=") != 0)
            continue;
        std::string name = token.substr(9);
        const std::string::size_type first = name.find_first_not_of('"');
        name = first == std::string::npos ? std::string() : name.substr(first);
        const std::string::size_type last = name.find_last_not_of('"');
        name.erase(last == std::string::npos ? 0 : last + 1);
        const std::string::size_type dot = name.rfind('.');
        return dot == std::string::npos ? std::string() : name.substr(dot);
    }
    return std::string();
}

} // namespace

HttpClient::HttpClient() : session(std::make_unique<Poco::Net::HTTPClientSession>())
{
    ApplyTimeout();
}

HttpClient::~HttpClient() = default;

void HttpClient::SetTimeout(std::chrono::milliseconds value)
{
    timeout = value;
    ApplyTimeout();
}

void HttpClient::ApplyTimeout()
{
    const Poco::Timespan span = ToTimespan(timeout);
    // The same span is used for the connect, send and receive timeouts.
    session->setTimeout(span, span, span);
}

void HttpClient::CloseSocket()
{
    // Closes the connection but keeps the session object, so the next request reconnects to the
    // same host.
    session->reset();
}

void HttpClient::UpdateProgress()
{
    // With nothing to expect (an empty resource) there is no meaningful fraction: leave it.
    const int64_t total = rangeStart + contentLength;
    if (contentLength != -1 && total > 0)
        progress = static_cast<double>(bytesWritten) / static_cast<double>(total);
}

std::string HttpClient::RedactUrl(const std::string& url)
{
    const std::string::size_type scheme = url.find("://");
    const std::string::size_type start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::string::size_type end = url.find_first_of("/?#", start);
    // Only an "@" before the first "/", "?" or "#" after the scheme counts as the end of user
    // information.
    const std::string::size_type at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < start)
        return url;
    const std::string::size_type colon = url.find(':', start);
    if (colon == std::string::npos || colon > at)
        return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

HttpClient& HttpClient::Request(const std::string& url, const std::map<std::string, std::string>& headers)
{
    // Clears the per-request state, so that a failed request leaves no body or status from the
    // last one.
    status = HttpNone;
    progress = 0.0;
    bytesRead = 0;
    body = nullptr;

    const bool secure = boost::istarts_with(url, "https://");
    const bool plain = boost::istarts_with(url, "http://");
    // The scheme test ignores case. A URL without a scheme is treated as plain HTTP.
    const Poco::URI uri(secure || plain ? url : "http://" + url);

    try
    {
        std::vector<std::string> segments;
        uri.getPathSegments(segments);
        // For example, "/dl/Setup.dmg" gives ".dmg". A Content-Disposition filename later replaces
        // it.
        fileExtension = segments.empty() ? std::string() : boost::filesystem::path(segments.back()).extension().string();

        const Poco::UInt16 port = uri.getPort() != 0 ? uri.getPort() : (secure ? 443 : 80);
        // Keeps the open session, and its connection, when the scheme, host and port all match.
        if (sessionSecure != secure || session->getHost() != uri.getHost() || session->getPort() != port)
        {
            session.reset();
            if (secure)
                session = std::make_unique<Poco::Net::HTTPSClientSession>(uri.getHost(), port);
            else
                session = std::make_unique<Poco::Net::HTTPClientSession>(uri.getHost(), port);
            sessionSecure = secure;
            // A stalled server must not hold a transfer forever: real sessions get the same
            // timeouts as the placeholder.
            ApplyTimeout();
        }

        std::string pathAndQuery = uri.getPathAndQuery();
        if (pathAndQuery.empty())
            pathAndQuery = "/";
        // The path as the URI class renders it is encoded once more, so a "%" already in it
        // reaches the server as "%25": the service expects its targets this way.
        std::string target;
        // Besides the characters Poco always escapes, ";" and "," are escaped too.
        Poco::URI::encode(pathAndQuery, ";,", target);
        KORVANE_LOG(kCategory, LogLevel::Info, "Request URI: " << target);

        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target, Poco::Net::HTTPMessage::HTTP_1_1);
        const std::string& userInfo = uri.getUserInfo();
        if (!userInfo.empty())
        {
            // Percent-decoded after the split, so that a password can hold ":" or "@" as "%3A", "%40".
            const std::string::size_type colon = userInfo.find(':');
            std::string user;
            std::string password;
            Poco::URI::decode(userInfo.substr(0, colon), user);
            if (colon != std::string::npos)
                Poco::URI::decode(userInfo.substr(colon + 1), password);
            KORVANE_LOG(kCategory, LogLevel::Debug, "Authenticate with " << user);
            Poco::Net::HTTPBasicCredentials(user, password).authenticate(request);
        }
        // set replaces any value already present, so an "Authorization" entry in `headers`
        // overrides the credentials above.
        for (const auto& [name, value] : headers)
            request.set(name, value);
        // For example, with 4096 bytes already held this sends "Range: bytes=4096-".
        if (rangeStart > 0)
            request.set("Range", "bytes=" + std::to_string(rangeStart.load()) + "-");

        session->sendRequest(request);
        Poco::Net::HTTPResponse response;
        // The body stream belongs to the session and serves only this response.
        body = &session->receiveResponse(response);
        if (body->fail() || body->bad())
        {
            body = nullptr;
            ok = false;
            CloseSocket();
            status = HttpConnectionFailed;
            KORVANE_LOG(kCategory, LogLevel::Error, "Connection failed.");
            return *this;
        }

        // The head is formatted only when debug output is enabled, to spare the work.
        if (CLog::GetInstance().IsEnabled(kCategory, LogLevel::Debug))
        {
            std::ostringstream head;
            response.write(head);
            KORVANE_LOG(kCategory, LogLevel::Debug, "Response Header: " << head.str());
        }

        const std::string length = response.get("Content-Length", "");
        if (!length.empty())
        {
            // For a 206 this is the length of the remaining part, not of the whole resource. A
            // non-numeric value throws and is handled below as a connection failure.
            contentLength = Poco::NumberParser::parse64(length);
        }
        else
        {
            contentLength = -1;
            KORVANE_LOG(kCategory, LogLevel::Warning, "ContentLength not found in response of request " << target);
        }

        // A server that does not do ranges answers with the whole resource. Its body must not be
        // written after the range start: the file would come out as the kept bytes followed by
        // the whole resource, and its size would still add up.
        if (response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK && rangeStart > 0)
        {
            KORVANE_LOG(kCategory, LogLevel::Warning,
                        "Range bytes=" << rangeStart.load() << "- ignored by the server of " << target
                                       << ": the whole resource follows");
            // With rangeStart at 0, progress and the broken-body test count the total from this
            // body alone.
            rangeStart = 0;
        }

        switch (response.getStatus())
        {
        case 200:
        case 201:
        case 202:
        case 206:
        case 302: // not followed: its body is what the owner reads
            ok = true;
            break;
        default:
            ok = false;
            if (response.getStatus() == Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE)
            {
                // "bytes */total": when what is held locally is already the whole resource,
                // the request is as good as complete.
                const std::string range = response.get("Content-Range");
                const std::string::size_type slash = range.rfind('/');
                if (slash != std::string::npos)
                {
                    Poco::UInt64 total = 0;
                    if (Poco::NumberParser::tryParseUnsigned64(range.substr(slash + 1), total))
                    {
                        contentLength = static_cast<int64_t>(total) - rangeStart;
                        ok = contentLength == 0;
                    }
                    else
                    {
                        KORVANE_LOG(kCategory, LogLevel::Error, "Bad response header: Content-Range: " << range);
                        status = HttpFailed;
                    }
                }
            }
            break;
        }
        if (!ok)
        {
            std::ostringstream answer;
            response.write(answer);
            // Draining the error body passes through HasMoreData, which sets its own status. That
            // is why HttpFailed is set after the loop.
            while (HasMoreData())
                ReadChunk(answer);
            status = HttpFailed;
            KORVANE_LOG(kCategory, LogLevel::Error, "Request " << target << " failed,\n  response:\n" << answer.str());
        }

        if (response.has("Content-Disposition"))
        {
            const std::string extension = ExtensionFromDisposition(response.get("Content-Disposition"));
            if (!extension.empty())
                fileExtension = extension;
        }
    }
    catch (const std::exception& e)
    {
        // RedactUrl keeps the password out of the log.
        KORVANE_LOG(kCategory, LogLevel::Error, "Error connecting to " << RedactUrl(url) << ": " << e.what());
        body = nullptr;
        ok = false;
        CloseSocket();
        status = HttpConnectionFailed;
        return *this;
    }

    UpdateProgress();
    return *this;
}

int64_t HttpClient::ReadChunk(std::ostream& sink)
{
    // gcount gives the bytes actually read, which can be fewer than the buffer at the end. A short
    // read sets eof or fail, which HasMoreData checks next.
    body->read(buffer, sizeof buffer);
    const int64_t n = body->gcount();
    if (n > 0)
    {
        sink.write(buffer, n);
        if (sink.fail() || sink.bad())
            bytesWritten = -1;
        else
            bytesWritten = static_cast<int64_t>(sink.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::out));
        UpdateProgress();
        bytesRead += n;
    }
    if (body->bad())
        CloseSocket();
    return n;
}

void HttpClient::RecordBrokenBody()
{
    body = nullptr;
    CloseSocket();
    // For example, with rangeStart 0, a length of 1000 and 600 bytes written, the body broke off
    // and the status is HttpInterrupted. An unknown length, or all bytes already written, gives
    // HttpFailed.
    status = (contentLength == -1 || bytesWritten >= rangeStart + contentLength) ? HttpFailed : HttpInterrupted;
}

bool HttpClient::HasMoreData()
{
    if (body == nullptr)
        return false;
    // bytesRead counts this body only, so it is compared with this body's announced length. With
    // no length, only the end of the stream marks completion.
    const bool allAnnounced = contentLength != -1 && bytesRead >= contentLength;
    if (allAnnounced || (body->eof() && contentLength == -1))
    {
        status = HttpComplete;
        body = nullptr;
        return false;
    }
    // The end of the stream before the announced length is a connection that broke, not a
    // complete body.
    if (body->eof() || body->fail() || body->bad())
    {
        RecordBrokenBody();
        return false;
    }
    return true;
}

} // namespace Korvane::UpdateManager
