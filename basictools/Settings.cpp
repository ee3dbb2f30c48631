/*
 * Keeps one process-wide Settings object, built from the defaults plus environment overrides.
 * FieldTable pairs each field's name with a member pointer. The environment reader, the exporter
 * and the entry builder all walk that one list and get variable names from
 * SettingsEnvironmentName. Instance builds the object on its first call.
 */
#include "basictools/Settings.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace Korvane {

namespace {

using Field = std::string Settings::*;

// A field added to Settings also needs a row here; without it the field can neither be overridden
// nor handed on to children.
const std::vector<std::pair<const char*, Field>>& FieldTable()
{
    static const std::vector<std::pair<const char*, Field>> table = {
        {"programDataFolder", &Settings::programDataFolder},
        {"downloadFolder", &Settings::downloadFolder},
        {"softwareFolder", &Settings::softwareFolder},
        {"mountPointBase", &Settings::mountPointBase},
        {"systemVersionPlist", &Settings::systemVersionPlist},
        {"hdiutilTool", &Settings::hdiutilTool},
        {"installerTool", &Settings::installerTool},
        {"openTool", &Settings::openTool},
        {"unmountTool", &Settings::unmountTool},
        {"shellTool", &Settings::shellTool},
        {"socketPathPrefix", &Settings::socketPathPrefix},
        {"serviceRuntimeFolder", &Settings::serviceRuntimeFolder},
        {"privilegedHelperFolder", &Settings::privilegedHelperFolder},
        {"launchDaemonsFolder", &Settings::launchDaemonsFolder},
        {"mainBundleFolder", &Settings::mainBundleFolder},
        {"helperConfigFile", &Settings::helperConfigFile},
        {"authorizationAgent", &Settings::authorizationAgent},
    };
    return table;
}

Settings FromEnvironment()
{
    Settings settings;
    for (const auto& [name, field] : FieldTable())
    {
        // An unset variable keeps the default value, while a variable set to an empty string
        // empties the field.
        if (const char* value = std::getenv(SettingsEnvironmentName(name).c_str()))
            settings.*field = value;
    }
    return settings;
}

Settings& Instance()
{
    // C++ initialises a function-local static once, even when threads race on the first call.
    static Settings settings = FromEnvironment();
    return settings;
}

} // namespace

Settings& GetSettings()
{
    return Instance();
}

void ResetSettings()
{
    // The object is assigned in place, so references already returned by GetSettings stay valid.
    Instance() = FromEnvironment();
}

std::string SettingsEnvironmentName(const std::string& field)
{
    std::string name = "KORVANE_";
    for (char c : field)
    {
        // For "downloadFolder", the upper-case 'F' gets an underscore in front and every letter is
        // upper-cased, giving "KORVANE_DOWNLOAD_FOLDER".
        if (std::isupper(static_cast<unsigned char>(c)))
            name += '_';
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

void ExportSettingsToEnvironment()
{
    const Settings& settings = GetSettings();
    for (const auto& [name, field] : FieldTable())
        ::setenv(SettingsEnvironmentName(name).c_str(), (settings.*field).c_str(), 1);
}

std::vector<std::string> SettingsEnvironmentEntries()
{
    const Settings& settings = GetSettings();
    std::vector<std::string> entries;
    // Entries come out in table order, one for each field.
    for (const auto& [name, field] : FieldTable())
        entries.push_back(SettingsEnvironmentName(name) + "=" + settings.*field);
    return entries;
}

} // namespace Korvane
