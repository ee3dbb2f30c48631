/*
 * Builds outgoing client frames and parses incoming service payloads for the socket transport.
 * BuildClientFrame writes three "key:value" lines behind WithLength's 4-byte length.
 * ParseServicePayload checks the line order, picks the reply or notification key, and collects the
 * body.
 */
#include "ipc/SocketFrame.h"

#include "ipc/IPCConstants.h"

#include <cstdint>
#include <cstring>
#include <sstream>

namespace Korvane::IPC::SocketFrame {

std::string WithLength(const std::string& payload)
{
    const int32_t length = static_cast<int32_t>(payload.size());
    std::string frame(sizeof(length), '\0');
    std::memcpy(frame.data(), &length, sizeof(length));
    return frame + payload;
}

std::string BuildClientFrame(const std::string& source, bool expectReply, const std::string& body)
{
    // For source "ui", a reply expected and body "hi", the payload is
    // "source:ui\nreply:1\nmessage:hi", 28 bytes behind the length 28.
    return WithLength(std::string(sourceKey) + ":" + source + "\n" + replyKey + ":" + (expectReply ? "1" : "0") +
                      "\n" + messageKey + ":" + body);
}

bool ParseServicePayload(const std::string& payload, std::string& body, bool& isNotification)
{
    const size_t firstEnd = payload.find('\n');
    // Only the first 6 characters are compared with "source", and the colon is not checked.
    if (firstEnd == std::string::npos || firstEnd < 7 || payload.compare(0, 6, sourceKey) != 0)
        return false;
    size_t position = firstEnd + 1;

    const size_t lineEnd = payload.find('\n', position);
    const size_t colon = payload.find(':', position);
    // The colon found may lie on a later line; comparing the key text rejects that case.
    if (colon != std::string::npos && payload.compare(position, colon - position, replyKey) == 0)
    {
        if (lineEnd == std::string::npos)
            return false;
        const std::string value = payload.substr(colon + 1, lineEnd - colon - 1);
        if (value != "1" && value != "0")
            return false;
        position = lineEnd + 1;
    }

    const size_t keyEnd = payload.find(':', position);
    if (keyEnd == std::string::npos)
        return false;
    const std::string key = payload.substr(position, keyEnd - position);
    if (key != messageKey && key != notificationKey)
        return false;
    isNotification = key == notificationKey;

    // For "message:\n\nhello\n", the text after the colon yields the lines "", "" and "hello", so
    // the body is "hello".
    std::istringstream lines(payload.substr(keyEnd + 1));
    std::string line;
    bool started = false;
    body.clear();
    while (std::getline(lines, line))
    {
        if (!started && line.empty())
            continue;
        if (started)
            body += '\n';
        body += line;
        started = true;
    }
    return true;
}

} // namespace Korvane::IPC::SocketFrame
