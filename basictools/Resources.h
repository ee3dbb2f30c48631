#pragma once

// Fixed places on the machine: the special folders, the file of the running code, the shared
// program-data folder and the product name, plus two small path helpers and the operating-system
// version.

#include "basictools/Singleton.h"

#include <string>

namespace Korvane {

// Special folder indexes. A leading "~" in a folder is replaced by $HOME when that is set.
enum SpecialFolder : int
{
    ProgramDataFolder = 0, // "/Library/" (a setting): program data, "<data>" in scanner paths
    ProgramFiles86Folder = 1, // empty: "<pf86>"
    ProgramFiles64Folder = 2, // empty: "<pf64>"
    DesktopFolder = 3,     // "~/Desktop/": folder of a log file given without a folder
    DownloadsFolder = 4,   // "~/Downloads/"
    HomeFolder = 5,        // "~/": the user's home, "<user>" in scanner paths
    RootFolder = 6,        // "/"
    DocumentsFolder = 7,   // "~/Documents/"
};

// Writes the expanded folder of `index` into `path`; false (and `path` untouched) above 7.
bool GetSpecialFolder(int index, std::string& path);

// Absolute path of the executable or library that holds the running code; empty if not found.
std::string GetDyLibFullPath();

// The text before the last "/" once trailing "/" and "\" are dropped; empty when there is none
// or when that "/" is the first character.
std::string GetParentFolder(const std::string& path);

// Every occurrence of `pattern` replaced, searching on after each inserted replacement.
// `replaced` tells whether anything was. `pattern` must not be empty.
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement,
                       bool& replaced);

// The product name held in a program file's path: the file name without its last extension,
// with the one renaming "Tonebench 3" → "Tonebench 4".
std::string ProductNameFromPath(const std::string& path);

// The operating-system version, "major.minor.patch". Throws std::out_of_range or
// std::invalid_argument when the system version file lacks a usable "ProductVersion".
std::string GetSystemVersion();

class Resources : public CSingleton<Resources>
{
public:
    virtual ~Resources() = default;

    std::string GetProgramDataPath() const { return programDataPath; }
    std::string GetProductName() const { return productName; }
    // Logs "Resources Folder not yet defined" when the folder is empty, as it always is here.
    std::string GetResourcesFolder() const;

private:
    friend class CSingleton<Resources>;
    Resources();

    std::string programDataPath;
    std::string productName;
    std::string resourcesFolder;
};

} // namespace Korvane
