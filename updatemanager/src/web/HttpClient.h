#pragma once

#include "updatemanager/src/web/HttpStatus.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace Poco::Net {
class HTTPClientSession;
}

namespace Korvane::UpdateManager {

// One HTTP(S) GET at a time, with its body pulled by the owner in chunks of at most 8192 bytes:
//
//     client.SetRangeStart(alreadyHeld);          // optional: resume
//     client.Request(url, headers);
//     while (client.IsOk() && client.HasMoreData())
//         client.ReadChunk(sink);
//
// The connection object is kept between requests and reused while scheme, host and port stay the
// same. A URL without "http://" or "https://" is requested over plain HTTP. User info in the URL
// becomes basic authentication; its password never appears in a log line.
//
// One thread drives a client at a time; progress and the counters may be read from any thread.
class HttpClient
{
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request and reads the response head. Throws Poco::SyntaxException when `url`
    // cannot be parsed; every network or protocol error becomes HttpConnectionFailed.
    HttpClient& Request(const std::string& url, const std::map<std::string, std::string>& headers);

    // Copies up to 8192 body bytes into `sink`; returns how many were read. Needs a body.
    int64_t ReadChunk(std::ostream& sink);

    // True while body bytes remain; when false, the end status has been recorded.
    bool HasMoreData();

    // First byte to ask for ("Range: bytes=N-"); 0 asks for the whole resource.
    void SetRangeStart(int64_t start) { rangeStart = start; }
    // The range start in force: back to 0 after a server answered a range request with the
    // whole resource (200), whose body then belongs at the start of the file.
    int64_t GetRangeStart() const { return rangeStart; }

    // Connection, send and receive timeout of every session. A server that stalls longer than
    // this, before or during the body, ends the request as a failure.
    void SetTimeout(std::chrono::milliseconds timeout);

    bool IsOk() const { return ok; }
    double GetProgress() const { return progress; }
    int64_t GetExpectedTotal() const { return rangeStart + contentLength; }
    int64_t GetBytesWritten() const { return bytesWritten; }
    int64_t GetContentLength() const { return contentLength; }
    HttpStatus GetStatus() const { return status; }
    std::string GetFileExtension() const { return fileExtension; }

    // `url` with the password of its user info (if any) replaced by "***", for log lines.
    static std::string RedactUrl(const std::string& url);

    // Timeout of every session unless SetTimeout says otherwise.
    static constexpr std::chrono::milliseconds DefaultTimeout{10000};

private:
    void ApplyTimeout();
    void CloseSocket();
    void UpdateProgress();
    void RecordBrokenBody();

    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    bool sessionSecure = false;
    std::istream* body = nullptr;
    char buffer[8192];
    int64_t bytesRead = 0;
    std::atomic<double> progress{0.0};
    std::atomic<int64_t> bytesWritten{0};
    HttpStatus status = HttpNone;
    bool ok = false;
    std::atomic<int64_t> contentLength{0};
    std::atomic<int64_t> rangeStart{0};
    std::string fileExtension;
    std::chrono::milliseconds timeout = DefaultTimeout;
};

} // namespace Korvane::UpdateManager
