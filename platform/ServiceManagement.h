#pragma once

// Stands in for the platform's service management: installing ("blessing") a privileged helper
// that ships in the application bundle, and the service registry's part in running it.
//
// Blessing copies <bundle>/Contents/Library/LaunchServices/<label> into the privileged-helper
// folder (writable by the superuser only), writes its job description into the launch-daemons
// folder, and (re)starts it as a daemon: the registry binds the service's listening socket in the
// service-runtime folder and hands it to the daemon (see XPC_INHERITED_LISTENER_VARIABLE), so
// clients can connect as soon as the call returns. The daemon's process id is kept in
// "<label>.pid" and its output in "<label>.log", both in the service-runtime folder.

#include "platform/Authorization.h"
#include "platform/CoreFoundation.h"

extern const CFStringRef kSMDomainSystemLaunchd;
// The authorisation right that blessing needs.
#define kSMRightBlessPrivilegedHelper "com.apple.ServiceManagement.blesshelper"

// False when the authorisation lacks the right, the bundle holds no such helper, or it cannot be
// installed or started. `error` is not supported and must be null.
Boolean SMJobBless(CFStringRef domain, CFStringRef executableLabel, AuthorizationRef authorization, CFErrorRef* error);

// Stops the daemon of `jobLabel` and removes what blessing installed. With `wait`, returns once
// the daemon has exited. Needs no right when the caller is the superuser.
Boolean SMJobRemove(CFStringRef domain, CFStringRef jobLabel, AuthorizationRef authorization, Boolean wait,
                    CFErrorRef* error);
