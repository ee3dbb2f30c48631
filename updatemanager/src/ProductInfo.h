#pragma once

#include "updatemanager/src/ProductKey.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <list>
#include <string>

namespace Korvane::UpdateManager {

// What is known of a product on this machine, from the caller or the scanner. A plain value.
struct ProductInfo
{
    std::string sku;                         // first half of the key
    std::string type;                        // second half of the key
    std::string name;                        // display name used in log lines
    std::string localVersion;                // installed version; "0.0" when nothing was scanned
    std::list<std::string> uninstallerPaths; // candidate uninstallers, in order of preference
    bool uninstallerAvailable = false;       // one of the candidates exists
    std::string uninstallMinVersion;         // lowest version that may be uninstalled; empty: no limit
    uint64_t uninstallerIndex = 0;           // index of the first existing candidate (0 when none)
    std::string extractFolder;               // where an archive installer is unpacked; empty: beside it
    bool queryServer = true;                 // ask the resources service about this product
    bool queryArmToo = false;                // on an Arm machine, ask a second time with "macARM"
    boost::property_tree::ptree extra;       // free-form data carried with the record
    std::string installPath;                 // installed product as found by the scanner

    ProductInfo() = default;
    ProductInfo(const ProductKey& key, std::string name, std::string localVersion, std::string extractFolder)
        : sku(key.sku)
        , type(key.type)
        , name(std::move(name))
        , localVersion(std::move(localVersion))
        , extractFolder(std::move(extractFolder))
    {
    }

    ProductKey Key() const { return ProductKey(sku, type); }
};

} // namespace Korvane::UpdateManager
