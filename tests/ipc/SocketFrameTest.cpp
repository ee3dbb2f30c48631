/*
 * Checks the client frame layout and the parsing of service payloads. A client frame is a
 * four-byte length read in host order, followed by three lines: source, reply flag and message. A
 * service payload must begin with a source line and a second line, but the reply line is optional.
 * Its last line is either a message or a notification.
 */
#include "ipc/SocketFrame.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Korvane::IPC;

TEST(SocketFrame, ClientFrameIsLengthThenThreeParts)
{
    // For "updater", true and "GETVERSION" the payload is 15 + 8 + 18 = 41 bytes, so the prefix
    // must hold 41 and the rest must be exactly the payload.
    const std::string frame = SocketFrame::BuildClientFrame("updater", true, "GETVERSION");
    const std::string payload = "source:updater\nreply:1\nmessage:GETVERSION";
    int32_t length = 0;
    std::memcpy(&length, frame.data(), 4);
    EXPECT_EQ(length, static_cast<int32_t>(payload.size()));
    EXPECT_EQ(frame.substr(4), payload);
    // A newline inside the message is kept as it is, and a false reply flag is written as
    // "reply:0".
    EXPECT_EQ(SocketFrame::BuildClientFrame("u", false, "a\nb").substr(4), "source:u\nreply:0\nmessage:a\nb");
}

struct PayloadCase
{
    const char* payload;
    bool valid;
    const char* body;
    bool notification;
};

TEST(SocketFrame, ServicePayloads)
{
    // Valid rows give the body and notification flag that are expected. A body may be empty, and
    // leading blank lines and the final newline are dropped while inner blank lines stay. Invalid
    // rows cover a bad source line, an unknown key, a reply value other than 0 or 1, a missing
    // colon and a missing second line.
    const PayloadCase cases[] = {
        {"source:svc\nreply:0\nmessage:ok", true, "ok", false},
        {"source:svc\nmessage:ok", true, "ok", false},                 // no reply line
        {"source:svc\nreply:1\nnotif:progress 5", true, "progress 5", true},
        {"sourceXsvc\nmessage:ok", true, "ok", false},                  // seventh character unchecked
        {"source:s\nmessage:\n\nfirst\n\nsecond\n", true, "first\n\nsecond", false},
        {"source:s\nmessage:", true, "", false},
        {"source\nmessage:ok", false, "", false},                       // source line of exactly "source"
        {"origin:svc\nmessage:ok", false, "", false},
        {"source:svc\nreply:2\nmessage:ok", false, "", false},
        {"source:svc\nanswer:ok", false, "", false},
        {"source:svc\nmessage ok", false, "", false},
        {"source:svc", false, "", false},
    };
    for (const PayloadCase& c : cases)
    {
        // "unset" makes sure that a valid parse really writes the body. Outputs are compared only
        // for valid rows, so a rejected payload may leave them as they were.
        std::string body = "unset";
        bool notification = false;
        EXPECT_EQ(SocketFrame::ParseServicePayload(c.payload, body, notification), c.valid) << c.payload;
        if (c.valid)
        {
            EXPECT_EQ(body, c.body) << c.payload;
            EXPECT_EQ(notification, c.notification) << c.payload;
        }
    }
}
