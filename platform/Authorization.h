#pragma once

// Stands in for the platform's authorisation services: a process obtains named rights before it
// may do what they guard (here: install a privileged helper).
//
// A right is granted at once to the superuser. Anyone else is asked through the system's
// authorisation agent (GetSettings().authorizationAgent, polkit's pkcheck) when one is installed
// and interaction is allowed; without an agent the right is refused.

#include <cstddef>
#include <cstdint>

using OSStatus = int32_t;
using AuthorizationFlags = uint32_t;

enum : OSStatus
{
    errAuthorizationSuccess = 0,                      // the rights are granted
    errAuthorizationInvalidSet = -60001,              // the set of rights is malformed
    errAuthorizationInvalidRef = -60002,              // no such authorisation
    errAuthorizationDenied = -60005,                  // the agent refused, or there is no agent
    errAuthorizationCanceled = -60006,                // the user dismissed the agent's question
    errAuthorizationInteractionNotAllowed = -60007,   // a question would be needed but may not be asked
};

enum : AuthorizationFlags
{
    kAuthorizationFlagDefaults = 0,
    kAuthorizationFlagInteractionAllowed = 1u << 0,
    kAuthorizationFlagExtendRights = 1u << 1,
    kAuthorizationFlagPartialRights = 1u << 2,
    kAuthorizationFlagDestroyRights = 1u << 3,
    kAuthorizationFlagPreAuthorize = 1u << 4,
};

struct AuthorizationItem
{
    const char* name;
    size_t valueLength;
    void* value;
    uint32_t flags;
};

struct AuthorizationItemSet
{
    uint32_t count;
    AuthorizationItem* items;
};
using AuthorizationRights = AuthorizationItemSet;
using AuthorizationEnvironment = AuthorizationItemSet;

struct AuthorizationOpaqueRef;
using AuthorizationRef = AuthorizationOpaqueRef*;

OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization);
// `authorizedRights` is not supported and must be null.
OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                 const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                 AuthorizationRights** authorizedRights);
OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);

// Not part of the platform's interface: whether `authorization` holds the right `name`, for the
// services that the right guards.
bool AuthorizationHoldsRight(AuthorizationRef authorization, const char* name);
