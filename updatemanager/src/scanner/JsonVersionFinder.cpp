#include "updatemanager/src/scanner/JsonVersionFinder.h"

#include "basictools/Log.h"
#include "updatemanager/src/PathExists.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <exception>

namespace Korvane::UpdateManager {

bool JsonVersionFinder::Find(std::string& version, bool& installed) const
{
    installed = PathExists(GetPath());
    if (!installed)
        return false;

    std::string found;
    try
    {
        boost::property_tree::ptree tree;
        boost::property_tree::read_json(GetPath(), tree);
        found = tree.get<std::string>("version");
    }
    // Reading a folder or an unreadable file fails with a stream error rather than a parser
    // error; either way there is no version here, and the scan must go on.
    catch (const std::exception& error)
    {
        KORVANE_LOG("update_manager", LogLevel::Warning,
                    "Bad json syntax in file '" << GetPath() << "': " << error.what());
        return false;
    }

    version = found;
    if (version.empty())
        return false;
    KORVANE_LOG("update_manager", LogLevel::Debug, "JsonVersion: Found version " << version << " for item " << GetPath());
    return true;
}

} // namespace Korvane::UpdateManager
