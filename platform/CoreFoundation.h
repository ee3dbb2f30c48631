#pragma once

// Stands in for the few CoreFoundation calls the program makes: strings, URLs, and the look-up of
// a resource in the application's main bundle.
//
// The bundle is laid out as on the platform: <bundle>/Contents/MacOS/<executable>, resources in
// <bundle>/Contents/Resources. The main bundle is the one holding the running executable (or the
// folder GetSettings().mainBundleFolder names); an executable outside a bundle is its own folder,
// which then also holds its resources.

#include <cstdint>
#include <string>

struct CFObject;
using CFTypeRef = const CFObject*;
using CFStringRef = const CFObject*;
using CFURLRef = const CFObject*;
using CFBundleRef = const CFObject*;
using CFErrorRef = const CFObject*;
using CFAllocatorRef = const void*;
using CFIndex = long;
using Boolean = unsigned char;
using CFStringEncoding = uint32_t;

constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;
constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

enum CFURLPathStyle
{
    kCFURLPOSIXPathStyle = 0, // a file-system path with "/" between its parts
};

// A string constant that lives as long as the process (CFRelease leaves it alone).
CFStringRef CFStringMakeConstantString(const char* text);
#define CFSTR(text) CFStringMakeConstantString(text)

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding);
// Copies the text with its terminating zero; false when it does not fit in `size` bytes.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex size, CFStringEncoding encoding);
void CFRelease(CFTypeRef object);

// Not owned by the caller.
CFBundleRef CFBundleGetMainBundle();
// Null when the bundle has no such resource. `type` (an extension) and `subFolder` may be null.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type, CFStringRef subFolder);
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);

// Not part of the platform's interface: the folder of the main bundle, for the service manager.
std::string MainBundleFolder();
