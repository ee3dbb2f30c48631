#pragma once

// Stands in for the part of the platform's XPC runtime that the messaging code uses: named
// services, connections with event and reply handlers, dictionaries of string and data entries,
// and the three connection errors.
//
// Here a service is a Unix-domain stream socket. The runtime plays the service registry's part: a
// service name maps to a socket file in the service-runtime folder (GetSettings()), the system
// domain directly in it (root-owned) and each user's domain in a sub-folder "user.<uid>".
//
// Guarantees the messaging code relies on:
// - every handler of one connection runs on that connection's own runtime thread, one at a time;
// - a reply handler runs exactly once: with the reply, or with an error object in its place;
// - cancelling a connection completes every outstanding reply with XPC_ERROR_CONNECTION_INVALID,
//   then delivers XPC_ERROR_CONNECTION_INVALID to the event handler; after that no handler of the
//   connection runs again;
// - a connection to a privileged service is only made when the process at the other end runs as
//   the superuser; otherwise the connection is invalid.
//
// Objects are reference counted: every create/copy call returns an object the caller releases.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

struct xpc_type_s
{
    const char* name;
};
using xpc_type_t = const xpc_type_s*;

struct xpc_object_s;
using xpc_object_t = xpc_object_s*;
struct xpc_connection_s;
using xpc_connection_t = xpc_connection_s*;

// Handlers are C++ callables; they receive objects the runtime owns (retain to keep them).
using xpc_handler_t = std::function<void(xpc_object_t)>;
// Dispatch queues are not stood in for: every handler runs on the connection's runtime thread.
using dispatch_queue_t = void*;

extern const xpc_type_s xpcTypeDictionary;
extern const xpc_type_s xpcTypeError;
extern const xpc_type_s xpcTypeConnection;
#define XPC_TYPE_DICTIONARY (&xpcTypeDictionary)
#define XPC_TYPE_ERROR (&xpcTypeError)
#define XPC_TYPE_CONNECTION (&xpcTypeConnection)

extern xpc_object_t const xpcErrorConnectionInvalid;
extern xpc_object_t const xpcErrorConnectionInterrupted;
extern xpc_object_t const xpcErrorTerminationImminent;
#define XPC_ERROR_CONNECTION_INVALID (xpcErrorConnectionInvalid)
#define XPC_ERROR_CONNECTION_INTERRUPTED (xpcErrorConnectionInterrupted)
#define XPC_ERROR_TERMINATION_IMMINENT (xpcErrorTerminationImminent)

// Creation flags of xpc_connection_create_mach_service.
#define XPC_CONNECTION_MACH_SERVICE_LISTENER (1ull << 0)
#define XPC_CONNECTION_MACH_SERVICE_PRIVILEGED (1ull << 1)

xpc_object_t xpc_retain(xpc_object_t object);
void xpc_release(xpc_object_t object);
// A connection is an object too.
xpc_connection_t xpc_retain(xpc_connection_t connection);
void xpc_release(xpc_connection_t connection);
xpc_type_t xpc_get_type(xpc_object_t object);

// Only the empty form (no keys, no values, count 0) is supported.
xpc_object_t xpc_dictionary_create(const char* const* keys, const xpc_object_t* values, size_t count);
// A dictionary that travels back to the sender of `original` as the reply to it; null when the
// sender expects no reply.
xpc_object_t xpc_dictionary_create_reply(xpc_object_t original);
void xpc_dictionary_set_string(xpc_object_t dictionary, const char* key, const char* value);
void xpc_dictionary_set_data(xpc_object_t dictionary, const char* key, const void* bytes, size_t length);
// Null when the entry is missing or of another type.
const char* xpc_dictionary_get_string(xpc_object_t dictionary, const char* key);
const void* xpc_dictionary_get_data(xpc_object_t dictionary, const char* key, size_t* length);
// The connection a received message arrived on (not retained); null for a message built here.
xpc_connection_t xpc_dictionary_get_remote_connection(xpc_object_t dictionary);

// A connection to the service `name`, or with XPC_CONNECTION_MACH_SERVICE_LISTENER the service's
// listener, whose event handler receives each new peer connection (of type XPC_TYPE_CONNECTION).
xpc_connection_t xpc_connection_create_mach_service(const char* name, dispatch_queue_t targetQueue, uint64_t flags);
void xpc_connection_set_event_handler(xpc_connection_t connection, xpc_handler_t handler);
void xpc_connection_resume(xpc_connection_t connection);
void xpc_connection_cancel(xpc_connection_t connection);
void xpc_connection_send_message(xpc_connection_t connection, xpc_object_t message);
void xpc_connection_send_message_with_reply(xpc_connection_t connection, xpc_object_t message,
                                            dispatch_queue_t replyQueue, xpc_handler_t handler);
// Credentials of the process at the other end, as the kernel reported them when it connected.
pid_t xpc_connection_get_pid(xpc_connection_t connection);
uid_t xpc_connection_get_euid(xpc_connection_t connection);

// Not part of the platform's interface: the socket file of the service `name` in the system
// domain or the current user's domain.
std::string XpcServiceSocketPath(const std::string& name, bool privileged);

// Not part of the platform's interface: a listening socket for the service `name`, its folder
// made as needed and its file open to every local user (the service decides whom it serves);
// -1 on failure. The service manager binds a daemon's socket with it.
int XpcListenOnServiceSocket(const std::string& name, bool privileged);

// Not part of the platform's interface: a listener for `name` takes over this already listening
// socket instead of binding its own, the way a service started by the registry finds its socket.
// The service manager passes it to a daemon through the environment variable named here, as
// "<name>:<descriptor>".
#define XPC_INHERITED_LISTENER_VARIABLE "KORVANE_LAUNCHD_LISTENER"
