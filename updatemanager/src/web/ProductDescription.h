#pragma once

#include <cstdint>
#include <list>
#include <string>

namespace Korvane::UpdateManager {

// One optional file of a release, as the resources service lists it under "components".
struct ComponentDescription
{
    std::string url;      // "permalink": download URL of the component file
    std::string checksum; // "checksum": expected MD5 of the file
    std::string hash;     // "hash": identifier of the component release
    std::string kind;     // "kind": names the component information file ("Install/<kind>.info")
    uint64_t size = 0;    // "size": expected size of the file
};

// A product's latest release as the resources service describes it. A plain value, copied whole
// with the product record that holds it. An empty `latestVersion` means no version at all.
struct ProductDescription
{
    std::string latestVersion;          // "version"
    std::string downloadUrl;            // "permalink"
    std::string productPageUrl;         // "links.product_page.href", else "resources_site_link"
    std::string releaseNotesUrl;        // file URL of the release-notes page, or empty
    std::string platformMinVersion;     // "platform_min_version"
    std::string platformMaxVersion;     // "platform_max_version"
    std::string platformDisplayVersion; // "platform_display_version" (+ " 64 bit")
    bool is64Bit = false;
    std::string resourcesUrl;           // "links.product_resources.href"
    std::string faqUrl;                 // "links.faq_page.href"
    uint64_t size = 0;                  // "size" of the single installer file
    std::string checksum;               // "checksum" of the single installer file
    std::string buyUrl;                 // "links.buy.href"
    std::string serverSku;              // "product_sku"
    int32_t majorVersion = 0;           // number before the first "." of "version"
    std::list<ComponentDescription> components;
};

} // namespace Korvane::UpdateManager
