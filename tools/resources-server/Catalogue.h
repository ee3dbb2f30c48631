#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <list>
#include <string>

namespace Korvane::ResourcesServer {

// A folder of product descriptions ("<anything>.json", one product each) with the installer
// and component files beside them. Read afresh for every query, so edits show at once.
//
// A description holds the keys of the service's answer entry as they are to be sent, except:
//   "type"          product type it answers for (default "soft"); not sent
//   "installer"     file name in the folder: gives "permalink", "size" and "checksum"
//   "release_notes" file name in the folder: its text becomes "release_notes_html"
//   "components"    each with "file" (gives "permalink", "size", "checksum"), "kind" and "hash"
//   "platforms"     list of platforms it answers for (default: any); not sent
class Catalogue
{
public:
    explicit Catalogue(std::string folder) : folder(std::move(folder)) {}

    // The answer {"resources": [...]} for products of `type` whose "product_sku" or "product_id"
    // is one of `skus`, in the order asked; files are linked under `filesUrl` + "/" + name.
    // Throws std::runtime_error naming the description that cannot be read.
    boost::property_tree::ptree Answer(const std::string& type, const std::list<std::string>& skus,
                                       const std::string& platform, const std::string& filesUrl) const;

    // Path of file `name` in the catalogue, or empty when there is no such plain file.
    std::string FilePath(const std::string& name) const;

    const std::string& Folder() const { return folder; }

private:
    std::string folder;
};

// MD5 of a file's content, 32 lower-case hexadecimal digits.
std::string FileMd5(const std::string& path);

} // namespace Korvane::ResourcesServer
