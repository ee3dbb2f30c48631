/*
 * Finds fixed places on the machine. GetSpecialFolder maps an index to a folder template and
 * expands a leading "~" with HOME. GetDyLibFullPath asks the dynamic loader which file holds this
 * function and makes that path absolute. GetSystemVersion tries the process-info query first and
 * falls back to the system version property list. The Resources singleton gathers the program-data
 * path and the product name once, at construction, and logs each step under the "description"
 * category.
 */
#include "basictools/Resources.h"

#include "basictools/Log.h"
#include "basictools/Settings.h"
#include "basictools/xml_tools.h"
#include "platform/ProcessInfo.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace Korvane {

namespace {

const char* const category = "description";

std::string SpecialFolderTemplate(int index)
{
    switch (index)
    {
    // Taken from the settings, so an environment override or a test changes it.
    case ProgramDataFolder: return GetSettings().programDataFolder;
    case DesktopFolder: return "~/Desktop/";
    case DownloadsFolder: return "~/Downloads/";
    case HomeFolder: return "~/";
    case RootFolder: return "/";
    case DocumentsFolder: return "~/Documents/";
    // The two ProgramFiles indexes land here, so they yield an empty folder while GetSpecialFolder
    // still returns true.
    default: return "";
    }
}

} // namespace

bool GetSpecialFolder(int index, std::string& path)
{
    // DocumentsFolder is the highest index; negative indexes are rejected too.
    if (index < 0 || index > DocumentsFolder)
        return false;
    std::string folder = SpecialFolderTemplate(index);
    const char* home = std::getenv("HOME");
    // With HOME=/Users/a, "~/Desktop/" becomes "/Users/a/Desktop/". When HOME is unset, the "~"
    // stays literal.
    if (!folder.empty() && folder[0] == '~' && home)
        folder = home + folder.substr(1);
    path = folder;
    return true;
}

std::string GetDyLibFullPath()
{
    Dl_info info{};
    // Passing the address of this very function makes dladdr report the image that contains it; a
    // zero result means no image was found.
    if (dladdr(reinterpret_cast<void*>(&GetDyLibFullPath), &info) == 0 || !info.dli_fname)
    {
        std::cerr << "dladdr failed" << std::endl;
        return {};
    }
    std::string path = info.dli_fname;
    // A relative name is resolved against the current directory. If realpath fails, the relative
    // path is kept.
    if (path.empty() || path[0] != '/')
    {
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved))
            path = resolved;
    }
    bool replaced = false;
    // Collapses "/./" segments to "/".
    return ReplaceAll(path, "/./", "/", replaced);
}

std::string GetParentFolder(const std::string& path)
{
    // Trailing separators are skipped first, so "/a/b/" trims to "/a/b", the last "/" is at index
    // 2, and the result is "/a". A path made only of separators gives an empty result.
    const std::string::size_type last = path.find_last_not_of("/\\");
    if (last == std::string::npos)
        return {};
    const std::string trimmed = path.substr(0, last + 1);
    const std::string::size_type slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return {};
    return trimmed.substr(0, slash);
}

std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement,
                       bool& replaced)
{
    replaced = false;
    std::string result = text;
    std::string::size_type position = 0;
    while ((position = result.find(pattern, position)) != std::string::npos)
    {
        result.replace(position, pattern.size(), replacement);
        // Searching resumes after the inserted text, so a replacement that contains the pattern is
        // not matched again. Replacing "a" with "aa" in "a" gives "aa".
        position += replacement.size();
        replaced = true;
    }
    return result;
}

std::string ProductNameFromPath(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last extension is removed: "x.tar.gz" becomes "x.tar".
    const std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    if (name == "Tonebench 3")
        name = "Tonebench 4";
    return name;
}

std::string GetSystemVersion()
{
    NSOperatingSystemVersion version;
    if (NSProcessInfoOperatingSystemVersion(version))
        return std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) + "." +
               std::to_string(version.patchVersion);

    PropertyList plist(GetSettings().systemVersionPlist);
    // A missing or unreadable plist yields an empty version instead of an exception.
    if (!plist.HasDictionary())
        return {};
    const auto* node = plist.FindValue("ProductVersion");
    if (!node)
        throw std::out_of_range(std::string("ProductVersion") + " not found");
    // The value must sit in a "string" element; any other element type is rejected.
    if (std::string(node->name(), node->name_size()) != "string")
        throw std::invalid_argument(std::string("ProductVersion") + " is not a string");
    return std::string(node->value(), node->value_size());
}

Resources::Resources()
{
    GetSpecialFolder(ProgramDataFolder, programDataPath);
    // Logged before trimming, so the log shows the folder as configured.
    KORVANE_LOG(category, LogLevel::Info, "[CONF] ProgramData Path : " << programDataPath);
    const std::string::size_type last = programDataPath.find_last_not_of("/\\");
    // Trailing "/" and "\" are dropped, so "/Library/" becomes "/Library". A path made only of
    // separators, such as "/", becomes empty.
    programDataPath.erase(last == std::string::npos ? 0 : last + 1);

    const std::string path = GetDyLibFullPath();
    KORVANE_LOG(category, LogLevel::Notice, "[CONF] GetDyLibFullPath filename:" << path);
    if (path.empty())
    {
        KORVANE_LOG(category, LogLevel::Notice, "[CONF] DyLibFullPath not found - Path : " << path);
        // The product name stays empty in this case.
        return;
    }
    productName = ProductNameFromPath(path);
    KORVANE_LOG(category, LogLevel::Notice, "[CONF] productname:" << productName);
}

std::string Resources::GetResourcesFolder() const
{
    if (resourcesFolder.empty())
        KORVANE_LOG(category, LogLevel::Error, "Resources Folder not yet defined");
    return resourcesFolder;
}

} // namespace Korvane
