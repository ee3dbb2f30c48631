/*
 * Checks Catalogue, which answers resource queries from a folder of JSON product descriptions and
 * the files they name. The catalogue member is built before SetUp writes anything, and a later
 * test adds files after earlier answers, so these tests rely on Answer rereading the folder on
 * each call. Answer takes a type, SKUs, a platform and a base URL, and returns a "resources" array
 * of matches.
 */
#include "tools/resources-server/Catalogue.h"

#include "tests/support/TempFolder.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <vector>

using namespace Korvane::ResourcesServer;
using boost::property_tree::ptree;
using Korvane::Testing::TempFolder;

namespace {

class CatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // a.json has neither "type" nor "platforms". Empty core.zip must measure 0, and readme.txt
        // must not break answers.
        folder.Write("a.json", R"({"product_sku": "A", "product_id": "100", "name": "Product A", "version": "2.0.1",
            "installer": "a-2.0.1.dmg", "release_notes": "a-notes.html", "resources_site_link": "http://site/a",
            "components": [{"kind": "core", "hash": "h1", "file": "core.zip"}]})");
        folder.Write("a-2.0.1.dmg", "abc");
        folder.Write("a-notes.html", "<p>New</p>");
        folder.Write("core.zip", "");
        folder.Write("b.json", R"({"product_sku": "B", "type": "firmware", "version": "1.0", "installer": "b.bin",
            "platforms": ["macARM"]})");
        folder.Write("b.bin", "firmware");
        folder.Write("readme.txt", "not a description");
    }

    // Collects product_sku in answer order; ptree::get throws if an entry lacks it, failing the
    // test.
    std::vector<std::string> Skus(const ptree& answer) const
    {
        std::vector<std::string> skus;
        for (const auto& entry : answer.get_child("resources"))
            skus.push_back(entry.second.get<std::string>("product_sku"));
        return skus;
    }

    TempFolder folder;
    Catalogue catalogue{folder.Path()};
};

} // namespace

// The installer name becomes a permalink under the base URL and its key is dropped. Size and
// checksum come from the file's bytes, the notes file is inlined as HTML, and components are
// treated alike.
TEST_F(CatalogueTest, EntryWithFilesLinkedAndMeasured)
{
    const ptree answer = catalogue.Answer("soft", {"A"}, "mac", "http://h/files");
    const ptree& entry = answer.get_child("resources").front().second;
    EXPECT_EQ(entry.get<std::string>("permalink"), "http://h/files/a-2.0.1.dmg");
    EXPECT_EQ(entry.get<std::string>("size"), "3");
    EXPECT_EQ(entry.get<std::string>("checksum"), "900150983cd24fb0d6963f7d28e17f72"); // MD5 of "abc"
    EXPECT_EQ(entry.get<std::string>("release_notes_html"), "<p>New</p>");
    EXPECT_FALSE(entry.get_optional<std::string>("installer"));
    const ptree& component = entry.get_child("components").front().second;
    EXPECT_EQ(component.get<std::string>("permalink"), "http://h/files/core.zip");
    EXPECT_EQ(component.get<std::string>("checksum"), "d41d8cd98f00b204e9800998ecf8427e"); // MD5 of nothing
    EXPECT_EQ(component.get<std::string>("size"), "0");
}

// a.json answers "soft" but not "firmware"; an id matches product_id. B lists only macARM, while A
// answers any platform. Unknown SKUs are skipped, and a repeated SKU is answered twice.
TEST_F(CatalogueTest, WhichProductsAnswer)
{
    struct Case
    {
        const char* type;
        std::list<std::string> skus;
        const char* platform;
        std::vector<std::string> answered;
    };
    const Case cases[] = {
        {"soft", {"A", "Z"}, "mac", {"A"}},
        {"soft", {"100"}, "", {"A"}},              // by product id
        {"firmware", {"A", "B"}, "macARM", {"B"}}, // by type
        {"firmware", {"B"}, "mac", {}},            // not for this platform
        {"firmware", {"B", "B"}, "macARM", {"B", "B"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Skus(catalogue.Answer(c.type, c.skus, c.platform, "http://h/files")), c.answered) << c.type;
}

// A missing installer, or one unparsable description anywhere, makes Answer throw even for other
// products. FilePath resolves only existing files directly in the folder.
TEST_F(CatalogueTest, BrokenCatalogueAndFileNames)
{
    folder.Write("c.json", R"({"product_sku": "C", "installer": "missing.dmg"})");
    EXPECT_THROW(catalogue.Answer("soft", {"C"}, "mac", "http://h"), std::runtime_error);
    folder.Write("d.json", "{ not json");
    EXPECT_THROW(catalogue.Answer("soft", {"A"}, "mac", "http://h"), std::runtime_error);

    EXPECT_EQ(catalogue.FilePath("b.bin"), folder / "b.bin");
    for (const char* name : {"", "..", ".", "../b.bin", "sub/b.bin", "missing"})
        EXPECT_EQ(catalogue.FilePath(name), "") << name;
}
