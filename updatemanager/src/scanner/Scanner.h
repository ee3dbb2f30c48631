#pragma once

#include "updatemanager/src/ProductInfo.h"
#include "updatemanager/src/ProductKey.h"
#include "updatemanager/src/scanner/VersionFinderSet.h"

#include <boost/property_tree/ptree.hpp>

#include <list>
#include <map>
#include <string>

namespace Korvane::UpdateManager {

// Finds which products are installed and in which version, as a JSON scanner definition file
// describes them. The file is read once; scans run its version rules again each time. The
// scanner has no lock: one thread uses it.
//
// A definition file, in short (tests/data/scanner/sample-definition.json is a full example):
//
//   { "version": "3", "self": { "sku": "UPD" },
//     "macros": { "plugin": { "type": "soft", "rules": [ { "file": "<data>Plugins/<name>.app" } ] } },
//     "scanner": [ { "macro": "plugin", "product_id": 42, "name": "Delay",
//                    "uninstaller": { "mac": "<user>Uninstall <name>.app" },
//                    "rules_mac": [ { "json": "<data>Korvane/<sku>.json" } ] } ] }
class Scanner
{
public:
    // `platform` names the platform texts and "rules_" lists this scanner uses ("mac" in the
    // product). An empty `definitionPath` reads nothing. Throws CException for an unknown macro.
    Scanner(const std::string& definitionPath, const std::string& platform);

    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // Empties the scanner and reads `definitionPath`. False for an empty path, a missing file or
    // a JSON syntax error; a file without a usable "scanner" node loads with no products.
    // Throws CException when an entry names an unknown macro, leaving the entries read so far.
    bool Load(const std::string& definitionPath);

    // True when the file had an entry for `key` (even one with no rules).
    bool HasRules(const ProductKey& key) const;

    // Runs the rules of `key` and returns its record with the version found; "not_installed"
    // when nothing was found or the file has no such product.
    ProductInfo ScanProduct(const ProductKey& key);

    // Runs the rules of every product and returns every record, sorted by key.
    std::list<ProductInfo> ScanAll();

    bool IsLoaded() const { return loaded; }
    const ProductKey& GetSelfKey() const { return selfKey; }
    const std::string& GetDefinitionVersion() const { return definitionVersion; }

private:
    using Tree = boost::property_tree::ptree;

    bool LoadFile(const std::string& path);
    void ReadDefinition(const Tree& root);
    void ReadProduct(const Tree& entry);
    void SortProducts();
    // Sets the version of `product` to what its rules find; false when the key has no rules.
    bool FindVersion(ProductInfo& product) const;

    static ProductKey ReadProductKey(const Tree& node, const Tree& templateNode);
    static bool ReadFlag(const Tree& entry, const Tree& templateNode, const std::string& name, bool defaultValue);
    std::string ReadPlatformText(const Tree& entry, const Tree& templateNode, const std::string& name,
                                 const ProductInfo& product) const;
    void AddRules(VersionFinderSet& set, const Tree& entry, const Tree& templateNode, const std::string& listName,
                  const ProductInfo& product) const;
    static void AddRule(VersionFinderSet& set, const Tree& rule, const ProductInfo& product);

    std::string platform;
    std::list<ProductInfo> products;
    std::map<ProductKey, VersionFinderSet> finders;
    bool loaded = false;
    ProductKey selfKey;
    std::string definitionVersion;
    std::map<std::string, Tree> macros;
};

} // namespace Korvane::UpdateManager
