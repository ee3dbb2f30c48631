#pragma once

// Names shared by the messaging transports and the services they talk to.

namespace Korvane::IPC {

// A service's registered messaging name is this prefix followed by the service name.
constexpr const char* serviceNamePrefix = "com.Korvane.";
// The socket transport's address: this prefix (GetSettings().socketPathPrefix by default)
// followed by the service name.
constexpr const char* socketPathPrefix = "/tmp/Korvane.";
// Key of the sender's name.
constexpr const char* sourceKey = "source";
// Key of the body of a message or reply.
constexpr const char* messageKey = "message";
// Socket frames: whether the sender expects a reply.
constexpr const char* replyKey = "reply";
// Socket frames: key of the body of a notification.
constexpr const char* notificationKey = "notif";

} // namespace Korvane::IPC
