/*
 * Copies one product entry of the resources service's JSON answer into a ProductRecord. It matches
 * the entry by SKU, then reads the name, links, latest version, platform limits, size, checksum
 * and downloadable components. It also writes the release notes to a page in a temp folder, and
 * derives the major version and the 64-bit flag. MajorVersion, Is64Bit and ReleaseNotesUrl log
 * their own failures and return a fallback value instead of throwing. A missing required key makes
 * AddResourceServerInfo return false.
 */
#include "updatemanager/src/web/AddResourceServerInfo.h"

#include "basictools/Log.h"
#include "basictools/Resources.h"
#include "updatemanager/src/scanner/VersionToInteger.h"
#include "updatemanager/src/web/ReleaseNotesPage.h"

#include <boost/filesystem/exception.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <list>
#include <string>

namespace Korvane::UpdateManager {

namespace {

const char* const kCategory = "description";
const char* const kPrefix = "AddResourceServerInfo";

// The number before the first "." of `version`: leading blanks and a sign allowed, reading stops
// at the first non-digit. A version that does not start with a number (or one too large) gives
// 0, so that such an answer still updates the record.
int32_t MajorVersion(const std::string& version)
{
    // The head is the whole text when there is no ".". For example, "12.3.1" gives "12" and so 12,
    // "7abc" gives 7, and "v2.0" stops at once and gives 0.
    const std::string head = version.substr(0, version.find('.'));
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(head.c_str(), &end, 10);
    // ERANGE catches overflow of long. The INT32 bounds catch values that fit a 64-bit long but
    // not an int32_t.
    if (end == head.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
    {
        KORVANE_LOG(kCategory, LogLevel::Warning, kPrefix << "Major version unreadable, 0 used: " << version);
        return 0;
    }
    return static_cast<int32_t>(value);
}

// Whether `version` is 64-bit only, by the record's own "64bit_only" or "first_64bit_only".
bool Is64Bit(const boost::property_tree::ptree& extra, const std::string& version)
{
    // get_optional returns nothing when the value is not a boolean, so a malformed "64bit_only"
    // counts as false.
    if (extra.get_optional<bool>("64bit_only").value_or(false))
        return true;
    const std::string first = extra.get<std::string>("first_64bit_only", "");
    if (first.empty())
        return false;
    try
    {
        // For example, with "first_64bit_only" set to "5.0", version "5.1" is 64-bit and "4.9" is
        // not.
        return VersionToInteger(first) <= VersionToInteger(version);
    }
    catch (const std::exception&)
    {
        // Versions that cannot be compared say nothing about the platform.
        KORVANE_LOG(kCategory, LogLevel::Warning, kPrefix << "Versions not comparable: " << first << ", " << version);
        return false;
    }
}

std::string ReleaseNotesUrl(const ProductKey& key, const std::string& notes)
{
    const std::string folder = Resources::GetInstance().GetResourcesFolder() + "temp";
    try
    {
        // On a filesystem error the URL is empty, so the record is still updated, just without a
        // release-notes link.
        return WriteReleaseNotesPage(folder, key, notes);
    }
    catch (const boost::filesystem::filesystem_error& e)
    {
        KORVANE_LOG(kCategory, LogLevel::Error, kPrefix << e.what() << "\n[LOG] ## dest_dir = " << folder);
        return std::string();
    }
}

} // namespace

bool AddResourceServerInfo(ProductRecord& record, const boost::property_tree::ptree& entry)
{
    ProductDescription& description = record.description;
    try
    {
        // "product_sku" is required and throws ptree_bad_path when absent, which ends in false.
        // "product_id" is optional. The comparison with the record's SKU is exact.
        const std::string sku = entry.get<std::string>("product_sku");
        const std::string id = entry.get<std::string>("product_id", "");
        if (sku != record.info.sku && id != record.info.sku)
            return false;

        // The record's own name wins. The entry's "name" is required only when the record has
        // none.
        std::string name = record.info.name;
        if (name.empty())
            name = entry.get<std::string>("name");
        const std::string permalink = entry.get<std::string>("permalink");
        const std::string version = entry.get<std::string>("version");

        std::string productPage = entry.get<std::string>("links.product_page.href", "");
        const std::string faq = entry.get<std::string>("links.faq_page.href", "");
        const std::string buy = entry.get<std::string>("links.buy.href", "");
        const std::string resources = entry.get<std::string>("links.product_resources.href", "");
        // "resources_site_link" is read, and required, only when the product-page link is absent
        // or empty.
        if (productPage.empty())
            productPage = entry.get<std::string>("resources_site_link");

        const std::string notes = entry.get<std::string>("release_notes_html", "");
        // A page is written only when the entry carries release-notes HTML.
        const std::string notesUrl = notes.empty() ? std::string() : ReleaseNotesUrl(record.info.Key(), notes);

        description.platformMinVersion = entry.get<std::string>("platform_min_version", "");
        description.platformMaxVersion = entry.get<std::string>("platform_max_version", "");
        description.platformDisplayVersion = entry.get<std::string>("platform_display_version", "");

        // The flag comes from the record's own extra data, not from the entry. For example, a
        // display version "macOS 12" becomes "macOS 12 64 bit", while a text already holding "64"
        // is left as it is.
        description.is64Bit = Is64Bit(record.info.extra, version);
        if (description.is64Bit && description.platformDisplayVersion.find("64") == std::string::npos)
            description.platformDisplayVersion += " 64 bit";

        // A missing or non-numeric "size" gives 0 instead of failing the entry.
        description.size = entry.get_optional<uint64_t>("size").value_or(0);
        description.checksum = entry.get<std::string>("checksum", "");

        // Every required top-level key has been read by this point. After it, only a component can
        // still throw, which leaves these fields set and the components read before it.
        record.info.name = name;
        description.latestVersion = version;
        description.downloadUrl = permalink;
        description.productPageUrl = productPage;
        description.buyUrl = buy;
        description.faqUrl = faq;
        description.resourcesUrl = resources;
        description.releaseNotesUrl = notesUrl;
        description.majorVersion = MajorVersion(version);
        description.serverSku = sku;

        // Cleared first so that components from an earlier answer do not remain.
        description.components.clear();
        if (const auto components = entry.get_child_optional("components"))
        {
            for (const auto& child : *components)
            {
                ComponentDescription component;
                // Each component must have all five keys. One missing key throws and makes the
                // whole entry return false.
                component.checksum = child.second.get<std::string>("checksum");
                component.kind = child.second.get<std::string>("kind");
                component.hash = child.second.get<std::string>("hash");
                component.size = child.second.get<uint64_t>("size");
                component.url = child.second.get<std::string>("permalink");
                // "trc" components belong to the maker's software-centre product, never to this one.
                if (!component.url.empty() && !component.checksum.empty() && !component.hash.empty() &&
                    !component.kind.empty() && component.kind != "trc")
                    description.components.push_back(component);
            }
        }
        return true;
    }
    catch (const boost::property_tree::ptree_error& e)
    {
        // ptree_error is caught before std::exception so that parse errors are logged with their
        // own prefix.
        KORVANE_LOG(kCategory, LogLevel::Error, kPrefix << "Parse error: " << e.what());
    }
    catch (const std::exception& e)
    {
        KORVANE_LOG(kCategory, LogLevel::Error, kPrefix << e.what());
    }
    return false;
}

} // namespace Korvane::UpdateManager
