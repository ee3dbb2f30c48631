#pragma once

#include <cstdint>

namespace Korvane::UpdateManager {

// Outcome of the current request of an HttpClient.
enum HttpStatus : int32_t
{
    HttpNone = 0,             // request started, nothing concluded yet
    // 1 is followed by an unused value 2, kept free so that stored numbers keep their meaning.
    HttpComplete = 1,         // the whole body was read
    HttpFailed = 3,           // unusable status code, or the body broke when no more was owed
    HttpInterrupted = 4,      // the body broke before the announced length was read
    HttpConnectionFailed = 5, // no usable response head (connection, TLS or protocol error)
};

} // namespace Korvane::UpdateManager
