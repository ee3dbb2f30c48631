/*
 * Turns a JSON scanner definition into a list of products sorted by key, plus a map from each
 * product key to a set of version finders, then runs those finders to fill in local versions.
 * Loading goes through LoadFile, then ReadDefinition, then ReadProduct for each "scanner" entry.
 * ReadProduct builds the key, name, flags, properties and platform texts, resolving the template
 * named by the entry's "macro", and adds its rules. SortProducts closes every load that parsed.
 * ScanProduct binary-searches the list, so it depends on that sort, while ScanAll walks every
 * product. Both write the found version into the stored product and return copies.
 */
#include "updatemanager/src/scanner/Scanner.h"

#include "basictools/Exception.h"
#include "basictools/Log.h"
#include "basictools/Timing.h"
#include "basictools/xml_tools.h"
#include "updatemanager/src/UninstallerRefresh.h"
#include "updatemanager/src/scanner/FileVersionFinder.h"
#include "updatemanager/src/scanner/JsonVersionFinder.h"
#include "updatemanager/src/scanner/Placeholders.h"
#include "updatemanager/src/scanner/RegKeyVersionFinder.h"

#include <boost/filesystem/operations.hpp>
#include <boost/locale/encoding_utf.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

namespace Korvane::UpdateManager {

namespace {

const char* const Category = "update_manager";

using Tree = boost::property_tree::ptree;

// The child named exactly `name`, or null. Names built from the platform may hold a ".", which
// a property-tree path lookup would take as a separator.
const Tree* Child(const Tree& node, const std::string& name)
{
    const auto found = node.find(name);
    return found == node.not_found() ? nullptr : &found->second;
}

// The child `name` of the entry, else of its template, else null.
const Tree* EntryOrTemplate(const Tree& entry, const Tree& templateNode, const std::string& name)
{
    // The entry's child wins whenever it exists, even when empty: an entry with "name": "" hides
    // the template's name.
    const Tree* child = Child(entry, name);
    return child ? child : Child(templateNode, name);
}

boost::optional<int64_t> ReadProductId(const Tree& node)
{
    // A product_id that is not an integer, such as "abc", reads as absent, the same as a missing
    // one.
    const Tree* child = Child(node, "product_id");
    return child ? child->get_value_optional<int64_t>() : boost::none;
}

} // namespace

Scanner::Scanner(const std::string& definitionPath, const std::string& platform) : platform(platform)
{
    // An empty path loads nothing and leaves `loaded` as it was.
    if (!definitionPath.empty())
        loaded = LoadFile(definitionPath);
}

bool Scanner::Load(const std::string& definitionPath)
{
    // Cleared first so a failed load reports false. A missing file returns from LoadFile before
    // anything is cleared, so the old products and finders stay in place while `loaded` is false.
    loaded = false;
    if (definitionPath.empty())
        return false;
    loaded = LoadFile(definitionPath);
    return loaded;
}

bool Scanner::HasRules(const ProductKey& key) const
{
    return finders.count(key) != 0;
}

bool Scanner::LoadFile(const std::string& path)
{
    boost::system::error_code error;
    const boost::filesystem::file_type type = boost::filesystem::status(path, error).type();
    // A status that cannot be read refuses the file without a log. A folder passes this check and
    // fails in read_json below.
    if (type == boost::filesystem::status_error)
        return false;
    if (type == boost::filesystem::file_not_found)
    {
        KORVANE_LOG(Category, LogLevel::Warning, "Could not find scanner definition file: " << path);
        return false;
    }

    // State is cleared before parsing, so a file that exists but does not parse leaves the scanner
    // empty.
    products.clear();
    finders.clear();
    selfKey = ProductKey();
    definitionVersion.clear();
    macros.clear();

    Tree root;
    try
    {
        boost::property_tree::read_json(path, root);
    }
    // A folder or an unreadable file fails with a stream error rather than a parser error; it is
    // reported and refused the same way instead of escaping to the caller.
    catch (const std::exception& parseError)
    {
        KORVANE_LOG(Category, LogLevel::Error,
                    " Caught exception while parsing json file " << path << ": " << parseError.what());
        return false;
    }

    try
    {
        // Any property-tree error in the body, including a bad "self" key or a missing "scanner"
        // node, stops reading at that point. The products read so far are kept and sorted, and the
        // load still returns true.
        ReadDefinition(root);
    }
    catch (const boost::property_tree::ptree_error& treeError)
    {
        KORVANE_LOG(Category, LogLevel::Error,
                    "'scanner' node not found in scanner definition file: " << treeError.what());
    }
    SortProducts();
    return true;
}

void Scanner::ReadDefinition(const Tree& root)
{
    definitionVersion = root.get<std::string>("version", "");
    if (const Tree* self = Child(root, "self"))
        selfKey = ReadProductKey(*self, Tree());
    if (const Tree* macroNode = Child(root, "macros"))
    {
        for (const auto& [name, subtree] : *macroNode)
            macros[name] = subtree;
    }
    for (const auto& entry : root.get_child("scanner"))
    {
        try
        {
            // An entry that throws a property-tree error is logged by its name and skipped; the
            // remaining entries are still read.
            ReadProduct(entry.second);
        }
        catch (const boost::property_tree::ptree_error& error)
        {
            KORVANE_LOG(Category, LogLevel::Warning,
                        "Bad scanner definition for product '" << entry.second.get<std::string>("name", "")
                                                               << "': " << error.what());
        }
    }
}

void Scanner::ReadProduct(const Tree& entry)
{
    const std::string macroName = entry.get<std::string>("macro", "");
    if (!macroName.empty() && macros.count(macroName) == 0)
    {
        const std::string message = "Scanner definition file: Unknown macro " + macroName;
        KORVANE_LOG(Category, LogLevel::Error, message);
        KORVANE_THROW(message);
    }
    const Tree emptyTree;
    // at() cannot throw here because an unknown macro name was refused above.
    const Tree& templateNode = macroName.empty() ? emptyTree : macros.at(macroName);

    ProductInfo product(ReadProductKey(entry, templateNode), "", "", "");
    const Tree* name = EntryOrTemplate(entry, templateNode, "name");
    // The name may come from the template. With neither one, the entry is refused before anything
    // of it is stored.
    if (!name)
        throw boost::property_tree::ptree_bad_path("No such node", Tree::path_type("name"));
    product.name = name->data();
    // Every product starts as not installed until a scan finds a version.
    product.localVersion = NotInstalledVersion;
    product.queryServer = ReadFlag(entry, templateNode, "get_resources", true);
    product.queryArmToo = ReadFlag(entry, templateNode, "macARM_patch_needed", false);

    // The template's properties are copied whole, and the entry's then override or add: template
    // {"a":"1","b":"2"} with entry {"b":"3","c.d":"4"} gives a=1, b=3, and c holding d=4.
    if (const Tree* properties = Child(templateNode, "properties"))
        product.extra = *properties;
    if (const Tree* properties = Child(entry, "properties"))
    {
        // A dotted name places its value at the nested path it names.
        for (const auto& [childName, value] : *properties)
            product.extra.put_child(childName, value);
    }

    // The uninstaller text is split at ";", so "/A/u;/B/u" gives two paths.
    const std::vector<std::string> uninstallers =
        SplitTokens(ReadPlatformText(entry, templateNode, "uninstaller", product), ";");
    product.uninstallerPaths.assign(uninstallers.begin(), uninstallers.end());
    product.uninstallMinVersion = ReadPlatformText(entry, templateNode, "uninstaller_min_version", product);
    product.installPath = ReadPlatformText(entry, templateNode, "prefs_path", product);

    RefreshUninstaller(product);
    products.push_back(product);

    // operator[] creates the set or reuses an existing one. A second entry with the same key adds
    // its rules to the first entry's set, while both entries stay in the product list.
    VersionFinderSet& set = finders[product.Key()];
    // Platform rules are added before the common "rules", so they come first in the set. With no
    // platform, only the common list is read.
    if (!platform.empty())
        AddRules(set, entry, templateNode, "rules_" + platform, product);
    AddRules(set, entry, templateNode, "rules", product);
    KORVANE_LOG(Category, LogLevel::Info,
                set.Size() << " scan rules to find (" << product.sku << "," << product.type << ")");
}

void Scanner::SortProducts()
{
    // A stable sort keeps entries of the same key in file order.
    products.sort([](const ProductInfo& a, const ProductInfo& b) { return a.Key() < b.Key(); });
    // After the sort, equal keys sit next to each other, so this finds the first duplicate pair.
    // Only that pair is logged, and all duplicates are kept.
    const auto duplicate = std::adjacent_find(products.begin(), products.end(), [](const ProductInfo& a, const ProductInfo& b) {
        return a.Key() == b.Key();
    });
    if (duplicate != products.end())
    {
        KORVANE_LOG(Category, LogLevel::Error,
                    "Duplicate product in scanner file! " << "sku: " << duplicate->sku << " type: " << duplicate->type);
    }
}

ProductKey Scanner::ReadProductKey(const Tree& node, const Tree& templateNode)
{
    // The entry's id wins. If it is missing or not an integer, the template's id is used.
    boost::optional<int64_t> productId = ReadProductId(node);
    if (!productId)
        productId = ReadProductId(templateNode);
    const Tree* sku = EntryOrTemplate(node, templateNode, "sku");
    // Exactly one of the two must be found. Having both throws, including a template sku combined
    // with an entry product_id, and so does having neither.
    if (productId.has_value() == (sku != nullptr))
        throw boost::property_tree::ptree_error("product requires product_id (int) OR sku (string).");

    const Tree* type = EntryOrTemplate(node, templateNode, "type");
    // The id becomes decimal text, so product_id 42 and sku "42" give the same key. The type
    // defaults to "soft".
    return ProductKey(productId ? std::to_string(*productId) : sku->data(), type ? type->data() : "soft");
}

bool Scanner::ReadFlag(const Tree& entry, const Tree& templateNode, const std::string& name, bool defaultValue)
{
    // Unlike EntryOrTemplate, a value that is present but not a boolean is skipped, and the
    // template is tried, then the default.
    for (const Tree* node : {&entry, &templateNode})
    {
        const Tree* child = Child(*node, name);
        const boost::optional<bool> value = child ? child->get_value_optional<bool>() : boost::none;
        if (value)
            return *value;
    }
    return defaultValue;
}

std::string Scanner::ReadPlatformText(const Tree& entry, const Tree& templateNode, const std::string& name,
                                      const ProductInfo& product) const
{
    const Tree* node = EntryOrTemplate(entry, templateNode, name);
    // A missing node or an empty string gives empty text.
    if (!node || (node->empty() && node->data().empty()))
        return {};

    // The node may be a plain string or an object keyed by platform: with platform "mac", {"mac":
    // "/x"} gives "/x". Without a non-empty child for the platform, the node's own text is used,
    // which is empty for an object read from JSON.
    const Tree* forPlatform = Child(*node, platform);
    const bool usePlatform = forPlatform && !(forPlatform->empty() && forPlatform->data().empty());
    const std::string& text = usePlatform ? forPlatform->data() : node->data();
    // Path macros are expanded before the product placeholders.
    return ExpandPlaceholders(ExpandPathMacros(text), product);
}

void Scanner::AddRules(VersionFinderSet& set, const Tree& entry, const Tree& templateNode, const std::string& listName,
                       const ProductInfo& product) const
{
    // The entry's list replaces the template's: the two are never merged.
    if (const Tree* rules = EntryOrTemplate(entry, templateNode, listName))
    {
        // Each array element is one rule object.
        for (const auto& rule : *rules)
            AddRule(set, rule.second, product);
    }
}

void Scanner::AddRule(VersionFinderSet& set, const Tree& rule, const ProductInfo& product)
{
    // Only the rule's first child is read: its name is the rule type and its value the argument,
    // as in {"file": "<pf64>/App.app"}. An empty rule is skipped.
    if (rule.empty())
        return;
    const std::string& type = rule.front().first;
    const Tree& argument = rule.front().second;

    if (type == "file")
    {
        // Placeholders are expanded here and the finder's constructor then expands the path
        // macros, the reverse of the order in ReadPlatformText.
        set.Add(std::make_unique<FileVersionFinder>(ExpandPlaceholders(argument.data(), product)));
    }
    else if (type == "json")
    {
        set.Add(std::make_unique<JsonVersionFinder>(ExpandPlaceholders(argument.data(), product)));
    }
    else if (type == "regkey")
    {
        // The argument must be an array of two or three strings. A plain string has no children
        // and is refused.
        if (argument.size() != 2 && argument.size() != 3)
        {
            KORVANE_LOG(Category, LogLevel::Warning,
                        "Missing a string in RegkeyVersionFinder definition in json '" << type << "'");
            return;
        }
        std::vector<std::wstring> texts;
        for (const auto& child : argument)
            texts.push_back(boost::locale::conv::utf_to_utf<wchar_t>(child.second.data()));
        // A missing third text becomes empty.
        texts.resize(3);
        set.Add(std::make_unique<RegKeyVersionFinder>(texts[0], texts[1], texts[2]));
    }
    else
    {
        KORVANE_LOG(Category, LogLevel::Warning, "Could not add Unknown Rule '" << type << "'");
    }
}

ProductInfo Scanner::ScanProduct(const ProductKey& key)
{
    KORVANE_LOG(Category, LogLevel::Info, "Searching for (" << key.sku << ", " << key.type << ")");
    // The binary search needs the list sorted by key, which SortProducts provides after each load.
    // Among duplicates it finds the earliest in file order.
    const auto record = std::lower_bound(products.begin(), products.end(), key,
                                         [](const ProductInfo& product, const ProductKey& wanted) {
                                             return product.Key() < wanted;
                                         });
    if (record == products.end() || record->Key() != key)
        return ProductInfo(key, "", NotInstalledVersion, "");

    // True here only means the key has rules. The logged version may still be the not-installed
    // value.
    if (FindVersion(*record))
    {
        KORVANE_LOG(Category, LogLevel::Info,
                    "Searching for " << key.sku << ", Found " << record->name << "/" << record->localVersion);
    }
    RefreshUninstaller(*record);
    // The stored record is updated in place, and a copy is returned.
    return *record;
}

std::list<ProductInfo> Scanner::ScanAll()
{
    CTiming timing("Complete Scan", LogLevel::Notice, true);
    KORVANE_LOG(Category, LogLevel::Info, "Complete Scan");
    for (ProductInfo& product : products)
    {
        FindVersion(product);
        RefreshUninstaller(product);
    }
    // Every stored product is updated in place, and the whole list is returned as a copy.
    return products;
}

bool Scanner::FindVersion(ProductInfo& product) const
{
    // Reset first so that a product without rules reads as not installed.
    product.localVersion = NotInstalledVersion;
    const auto set = finders.find(product.Key());
    if (set == finders.end())
        return false;
    bool installed = false;
    // The set's own return value and the installed flag are not used.
    set->second.Find(product.localVersion, installed);
    return true;
}

} // namespace Korvane::UpdateManager
