#pragma once

#include <cstdint>
#include <string>

namespace Korvane::IPC {

// The result of a messaging operation: a code, and a text that the transports leave empty.
class IPCErrorCode
{
public:
    enum Code : int32_t
    {
        NoError = 0,          // success
        ServiceError = 1,     // the messaging runtime delivered an error other than a lost connection
        ConnectionError = 2,  // no connection could be made, or it was invalidated, interrupted or broke
        Timeout = 3,          // the socket transport gave up waiting to send or to receive
        RequestPending = 4,   // an earlier request's reply was not collected, or a queued send never ran
        NoPendingRequest = 5, // a reply was asked for while no request was outstanding
        MalformedMessage = 6, // the socket transport received something that is not a valid frame
    };

    IPCErrorCode(int32_t errorCode = NoError, std::string errorText = std::string()) // NOLINT: a code converts
        : code(errorCode), text(std::move(errorText))
    {
    }
    virtual ~IPCErrorCode() = default;
    IPCErrorCode(const IPCErrorCode&) = default;
    IPCErrorCode& operator=(const IPCErrorCode&) = default;

    // True for an error.
    explicit operator bool() const { return code != NoError; }
    // Codes compare by number only; the text does not take part.
    bool operator==(const IPCErrorCode& other) const { return code == other.code; }
    bool operator!=(const IPCErrorCode& other) const { return code != other.code; }

    int32_t code;
    std::string text;
};

// The success value that the transports copy.
extern const IPCErrorCode ipcSuccess;

} // namespace Korvane::IPC
