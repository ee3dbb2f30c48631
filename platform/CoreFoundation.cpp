/*
 * Backs the CoreFoundation-style handles with one heap type, CFObject, whose text holds a string's
 * characters or a URL's path. Created strings and URLs are allocated with new, and CFRelease frees
 * them. Constants made by CFSTR live in a process-wide map and are marked immortal, as is the main
 * bundle, so CFRelease skips them. A resource look-up finds the bundle folder again on every call,
 * from the settings or from the running executable's location, and returns a new URL object only
 * when the file exists.
 */
#include "platform/CoreFoundation.h"

#include "basictools/Settings.h"

#include <boost/filesystem.hpp>

#include <cstring>
#include <mutex>
#include <map>

// Every ref type (string, URL, bundle) points at this one struct, so the functions tell them apart
// only by how they use them.
struct CFObject
{
    std::string text;       // a string's characters, a URL's path
    bool immortal = false;  // constants and the main bundle
};

namespace {

CFObject* NewObject(std::string text)
{
    return new CFObject{std::move(text), false};
}

} // namespace

// Equal texts share one entry, because emplace leaves an existing key alone, so CFSTR("x") twice
// yields the same pointer. Map nodes never move, so each returned address stays valid as more
// constants are added. The mutex guards concurrent first use.
CFStringRef CFStringMakeConstantString(const char* text)
{
    static std::mutex mutex;
    static std::map<std::string, CFObject> constants;
    std::lock_guard<std::mutex> lock(mutex);
    auto inserted = constants.emplace(text, CFObject{text, true});
    return &inserted.first->second;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding)
{
    if (!text || encoding != kCFStringEncodingUTF8)
        return nullptr;
    return NewObject(text);
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex size, CFStringEncoding encoding)
{
    // A 5-character string needs a size of at least 6 for its terminating zero; with size 5 it
    // returns false and leaves the buffer untouched.
    if (!string || !buffer || encoding != kCFStringEncodingUTF8 || size <= 0 ||
        string->text.size() + 1 > static_cast<size_t>(size))
        return false;
    std::memcpy(buffer, string->text.c_str(), string->text.size() + 1);
    return true;
}

void CFRelease(CFTypeRef object)
{
    if (object && !object->immortal)
        delete object;
}

// For an executable at /opt/App.app/Contents/MacOS/app the folder is .../MacOS, whose parent is
// Contents, so the result is /opt/App.app. For /opt/tool/app the result is /opt/tool.
std::string MainBundleFolder()
{
    const std::string configured = Korvane::GetSettings().mainBundleFolder;
    if (!configured.empty())
        return configured;
    boost::system::error_code error;
    const boost::filesystem::path executable = boost::filesystem::read_symlink("/proc/self/exe", error);
    const boost::filesystem::path folder = executable.parent_path();
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents")
        return folder.parent_path().parent_path().string();
    return folder.string();
}

CFBundleRef CFBundleGetMainBundle()
{
    // The bundle's folder is found at each look-up, so that it follows the settings.
    static const CFObject mainBundle{"", true};
    // Its text is empty and unused, since resource look-ups ask MainBundleFolder instead.
    return &mainBundle;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef name, CFStringRef type, CFStringRef subFolder)
{
    if (!bundle || !name)
        return nullptr;
    boost::filesystem::path folder = MainBundleFolder();
    // A real bundle has a Contents folder, so resources come from Contents/Resources; a plain
    // folder holds them itself. For example, name "helper", type "plist" and subFolder "x" give
    // <bundle>/Contents/Resources/x/helper.plist. An empty type adds no extension.
    if (boost::filesystem::is_directory(folder / "Contents"))
        folder /= "Contents/Resources";
    if (subFolder)
        folder /= subFolder->text;
    std::string file = name->text;
    if (type && !type->text.empty())
        file += "." + type->text;
    const boost::filesystem::path resource = folder / file;
    boost::system::error_code error;
    // The error_code overload keeps failures such as denied permission from throwing; they count
    // as a missing resource.
    if (!boost::filesystem::exists(resource, error))
        return nullptr;
    return NewObject(resource.string());
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style)
{
    if (!url || style != kCFURLPOSIXPathStyle)
        return nullptr;
    // The caller owns the new string and must CFRelease it.
    return NewObject(url->text);
}
