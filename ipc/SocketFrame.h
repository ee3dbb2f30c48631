#pragma once

#include <string>

namespace Korvane::IPC {

// The socket transport's frames: a 4-byte payload length (32-bit signed, host byte order), then
// the payload, text lines.
namespace SocketFrame {

// Frames above this size are refused: a peer cannot make the client hold more than this.
constexpr int32_t maxPayloadSize = 16 * 1024 * 1024;

// "source:<source>\nreply:<1|0>\nmessage:<body>" behind its length.
std::string BuildClientFrame(const std::string& source, bool expectReply, const std::string& body);

// A payload the client accepts: a first line of at least 7 characters starting with "source", an
// optional "reply:1" or "reply:0" line, then "message:" (a reply) or "notif:" (a notification)
// and the body. Empty lines before the body's first non-empty line and a final line feed are
// dropped. False for anything else.
bool ParseServicePayload(const std::string& payload, std::string& body, bool& isNotification);

// The length prefix followed by `payload`.
std::string WithLength(const std::string& payload);

} // namespace SocketFrame

} // namespace Korvane::IPC
