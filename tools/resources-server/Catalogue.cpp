#include "tools/resources-server/Catalogue.h"

#include <Poco/DigestEngine.h>
#include <Poco/DigestStream.h>
#include <Poco/MD5Engine.h>
#include <Poco/StreamCopier.h>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Korvane::ResourcesServer {

namespace fs = boost::filesystem;
using boost::property_tree::ptree;

std::string FileMd5(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    Poco::MD5Engine md5;
    Poco::DigestOutputStream digest(md5);
    Poco::StreamCopier::copyStream(in, digest);
    digest.close();
    return Poco::DigestEngine::digestToHex(md5.digest());
}

std::string Catalogue::FilePath(const std::string& name) const
{
    // Only plain names: a request must not reach outside the catalogue.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return std::string();
    const fs::path path = fs::path(folder) / name;
    boost::system::error_code error;
    return fs::is_regular_file(path, error) ? path.string() : std::string();
}

namespace {

// Replaces "file" by "permalink", "size" and "checksum" computed from the file.
void LinkFile(const Catalogue& catalogue, ptree& node, const std::string& fileKey, const std::string& filesUrl,
              const std::string& description)
{
    const auto name = node.get_optional<std::string>(fileKey);
    if (!name)
        return;
    const std::string path = catalogue.FilePath(*name);
    if (path.empty())
        throw std::runtime_error(description + ": no file \"" + *name + "\" in the catalogue");
    node.erase(fileKey);
    node.put("permalink", filesUrl + "/" + *name);
    node.put("size", fs::file_size(path));
    node.put("checksum", FileMd5(path));
}

} // namespace

ptree Catalogue::Answer(const std::string& type, const std::list<std::string>& skus, const std::string& platform,
                        const std::string& filesUrl) const
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    {
        if (entry.path().extension() == ".json" && fs::is_regular_file(entry.path()))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    std::vector<ptree> products;
    for (const fs::path& file : files)
    {
        ptree description;
        try
        {
            boost::property_tree::read_json(file.string(), description);
        }
        catch (const boost::property_tree::ptree_error& e)
        {
            throw std::runtime_error(file.filename().string() + ": " + e.what());
        }
        products.push_back(std::move(description));
    }

    ptree entries;
    for (const std::string& sku : skus)
    {
        for (std::size_t i = 0; i < products.size(); ++i)
        {
            ptree product = products[i];
            const std::string name = files[i].filename().string();
            if (product.get<std::string>("product_sku", "") != sku && product.get<std::string>("product_id", "") != sku)
                continue;
            if (product.get<std::string>("type", "soft") != type)
                continue;
            if (const auto platforms = product.get_child_optional("platforms"))
            {
                const bool listed = std::any_of(platforms->begin(), platforms->end(),
                                                [&](const ptree::value_type& p) { return p.second.data() == platform; });
                if (!listed)
                    continue;
                product.erase("platforms");
            }
            product.erase("type");

            LinkFile(*this, product, "installer", filesUrl, name);
            if (const auto notes = product.get_optional<std::string>("release_notes"))
            {
                const std::string path = FilePath(*notes);
                if (path.empty())
                    throw std::runtime_error(name + ": no file \"" + *notes + "\" in the catalogue");
                std::ifstream in(path, std::ios::binary);
                std::ostringstream text;
                text << in.rdbuf();
                product.erase("release_notes");
                product.put("release_notes_html", text.str());
            }
            if (auto components = product.get_child_optional("components"))
            {
                for (auto& component : *components)
                    LinkFile(*this, component.second, "file", filesUrl, name);
            }
            entries.push_back(ptree::value_type("", product));
        }
    }
    ptree answer;
    answer.add_child("resources", entries);
    return answer;
}

} // namespace Korvane::ResourcesServer
