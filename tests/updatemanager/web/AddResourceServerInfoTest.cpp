/*
 * Tests AddResourceServerInfo, which copies one resource-server JSON entry into a ProductRecord's
 * description when the entry's product_sku or product_id matches the record's sku. It returns true
 * only when the entry applies and every required value parses. A failure is logged with the prefix
 * "AddResourceServerInfoParse error: " and leaves whatever was assigned up to that point. The
 * tests cover entry matching, required members, size conversions, the 64-bit display rule,
 * major-version parsing and release notes without a resources folder.
 */
#include "updatemanager/src/web/AddResourceServerInfo.h"

#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestData.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <sstream>

using namespace Korvane::UpdateManager;
using boost::property_tree::ptree;

namespace {

// Parses JSON text into a ptree; malformed text throws from read_json.
ptree Json(const std::string& text)
{
    ptree tree;
    std::istringstream in(text);
    boost::property_tree::read_json(in, tree);
    return tree;
}

// The smallest entry that applies to product "p".
ptree Entry(const std::string& more = "")
{
    // more is spliced in before the closing brace, so it must start with a comma.
    return Json(R"({"product_sku": "p", "name": "P", "permalink": "http://d/p.dmg", "version": "2.5",
                    "resources_site_link": "http://site/p")" + more + "}");
}

ProductRecord Record(const std::string& sku = "p")
{
    ProductRecord record;
    // Only the sku varies, and the type is "soft" in every test.
    record.info = ProductInfo(ProductKey(sku, "soft"), "", "0.0", "");
    return record;
}

class AddResourceServerInfoTest : public ::testing::Test
{
protected:
    void SetUp() override { Korvane::Testing::EnableLogging({"description", "update_manager"}); }

    Korvane::Testing::LogRecorder log;
};

} // namespace

TEST_F(AddResourceServerInfoTest, AppliesAFullEntry)
{
    std::istringstream answer(Korvane::Testing::ReadFile(Korvane::Testing::TestDataPath("resources/answer.json")));
    ptree tree;
    boost::property_tree::read_json(answer, tree);
    // The first entry of the sample answer applies to "trellane"; the last one is for another
    // product.
    const ptree& entry = tree.get_child("resources").front().second;

    ProductRecord record = Record("trellane");
    record.info.name = "Kept";
    ASSERT_TRUE(AddResourceServerInfo(record, entry));
    const ProductDescription& d = record.description;
    EXPECT_EQ(record.info.name, "Kept") << "a name already known is kept";
    EXPECT_EQ(d.latestVersion, "3.1.0");
    EXPECT_EQ(d.majorVersion, 3);
    EXPECT_EQ(d.downloadUrl, "https://downloads.example/trellane-3.1.0.dmg");
    EXPECT_EQ(d.productPageUrl, "https://example/trellane");
    EXPECT_EQ(d.faqUrl, "https://example/trellane/faq");
    EXPECT_EQ(d.buyUrl, "https://example/trellane/buy");
    EXPECT_EQ(d.resourcesUrl, "https://example/trellane/resources");
    EXPECT_EQ(d.platformMinVersion, "10.13");
    EXPECT_EQ(d.platformMaxVersion, "14.0");
    EXPECT_EQ(d.platformDisplayVersion, "10.13");
    EXPECT_FALSE(d.is64Bit);
    EXPECT_EQ(d.size, 123456u);
    EXPECT_EQ(d.checksum, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(d.serverSku, "trellane");
    ASSERT_EQ(d.components.size(), 2u) << "neither the trc component nor the one without hash is listed";
    EXPECT_EQ(d.components.front().kind, "core");
    EXPECT_EQ(d.components.front().size, 10u);
    EXPECT_EQ(d.components.back().url, "https://downloads.example/sounds.zip");

    // The second entry is for another product: nothing changes, nothing is logged.
    const ProductRecord before = record;
    EXPECT_FALSE(AddResourceServerInfo(record, tree.get_child("resources").back().second));
    EXPECT_EQ(record.description.latestVersion, before.description.latestVersion);
    EXPECT_TRUE(log.Messages().empty());
}

TEST_F(AddResourceServerInfoTest, WhichEntriesBelongToTheRecord)
{
    ProductRecord record = Record("1001");
    // The record's sku "1001" matches the entry's product_id, while serverSku is still taken from
    // product_sku.
    EXPECT_TRUE(AddResourceServerInfo(record, Json(R"({"product_sku": "trellane", "product_id": "1001", "name": "T",
        "permalink": "u", "version": "1.0", "resources_site_link": "s"})")));
    EXPECT_EQ(record.description.serverSku, "trellane");
    EXPECT_EQ(record.info.name, "T") << "an empty name is taken from the entry";

    ProductRecord other = Record("P");
    EXPECT_FALSE(AddResourceServerInfo(other, Entry())) << "the comparison is exact";
}

// A missing or malformed required value: false, logged, and what was assigned before stays.
TEST_F(AddResourceServerInfoTest, RequiredValues)
{
    struct Case
    {
        const char* json;
        const char* error;
    };
    // Each case lacks exactly one required member. The third case has a links object but no
    // resources_site_link, which still fails.
    const Case cases[] = {
        {R"({"product_sku": "p", "name": "P", "version": "1", "resources_site_link": "s"})", "No such node (permalink)"},
        {R"({"product_sku": "p", "permalink": "u", "version": "1", "resources_site_link": "s"})", "No such node (name)"},
        {R"({"product_sku": "p", "name": "P", "permalink": "u", "version": "1",
             "links": {"product_page": {"href": ""}}})", "No such node (resources_site_link)"},
        {R"({"name": "P", "permalink": "u", "version": "1", "resources_site_link": "s"})", "No such node (product_sku)"},
    };
    for (const Case& c : cases)
    {
        ProductRecord record = Record();
        Korvane::Testing::LogRecorder caseLog;
        EXPECT_FALSE(AddResourceServerInfo(record, Json(c.json))) << c.json;
        EXPECT_EQ(record.description.latestVersion, "") << c.json;
        EXPECT_EQ(record.info.name, "") << c.json;
        EXPECT_TRUE(caseLog.HasMessage(std::string("AddResourceServerInfoParse error: ") + c.error)) << c.json;
    }
}

TEST_F(AddResourceServerInfoTest, Sizes)
{
    ProductRecord record = Record();
    // A non-numeric product size is accepted as 0 and the entry still applies.
    ASSERT_TRUE(AddResourceServerInfo(record, Entry(R"(, "size": "abc")")));
    EXPECT_EQ(record.description.size, 0u) << "a product size that is not a number is 0";

    // A component size that is not a number fails the call with a conversion error. Values set
    // before it, including the first component, remain.
    ASSERT_FALSE(AddResourceServerInfo(record, Entry(R"(, "components": [
        {"checksum": "a", "kind": "k1", "hash": "h", "size": "1", "permalink": "u1"},
        {"checksum": "b", "kind": "k2", "hash": "h", "size": "abc", "permalink": "u2"}])")));
    EXPECT_TRUE(log.HasMessageStartingWith("AddResourceServerInfoParse error: conversion of data to type"));
    EXPECT_EQ(record.description.latestVersion, "2.5") << "assigned before the bad component";
    EXPECT_EQ(record.description.components.size(), 1u) << "the components read so far stay";
}

TEST_F(AddResourceServerInfoTest, SixtyFourBitRule)
{
    struct Case
    {
        const char* extraKey;
        const char* extraValue;
        const char* version;
        const char* display;
        bool is64Bit;
        const char* displayAfter;
    };
    // When 64bit_only is true or 1, the product is 64-bit. With first_64bit_only "3.0", versions
    // 3.0 and 3.1 are 64-bit while 2.5 and "3.1beta" are not. When 64-bit, " 64 bit" is appended
    // to the display text, even an empty one, but "macOS 64-bit" stays unchanged. Without either
    // property, the product is not 64-bit.
    const Case cases[] = {
        {"64bit_only", "true", "2.5", "10.13", true, "10.13 64 bit"},
        {"64bit_only", "1", "2.5", "macOS 64-bit", true, "macOS 64-bit"},
        {"64bit_only", "false", "2.5", "10.13", false, "10.13"},
        {"first_64bit_only", "3.0", "2.5", "10.13", false, "10.13"},
        {"first_64bit_only", "3.0", "3.0", "10.13", true, "10.13 64 bit"},
        {"first_64bit_only", "3.0", "3.1", "", true, " 64 bit"},
        {"first_64bit_only", "3.0", "3.1beta", "10.13", false, "10.13"},
        {nullptr, nullptr, "2.5", "10.13", false, "10.13"},
    };
    for (const Case& c : cases)
    {
        ProductRecord record = Record();
        if (c.extraKey != nullptr)
            record.info.extra.put(c.extraKey, c.extraValue);
        const std::string more = std::string(R"(, "platform_display_version": ")") + c.display + "\"";
        ptree entry = Entry(more);
        // The case's version replaces the one from Entry, so only the version and the property
        // differ between cases.
        entry.put("version", c.version);
        ASSERT_TRUE(AddResourceServerInfo(record, entry)) << c.version;
        EXPECT_EQ(record.description.is64Bit, c.is64Bit) << (c.extraKey ? c.extraKey : "") << " " << c.version;
        EXPECT_EQ(record.description.platformDisplayVersion, c.displayAfter) << c.version;
    }
}

// A version that does not begin with a number still updates the record, with major version 0.
TEST_F(AddResourceServerInfoTest, MajorVersions)
{
    // Leading spaces and a '+' are skipped, and digits are read up to the first non-digit, so
    // "2024r2" gives 2024. No leading digit gives 0, and so does a number too large for int32_t.
    // latestVersion keeps the full text in every case.
    const std::pair<const char*, int32_t> cases[] = {
        {"12.1.0", 12}, {" +7.0", 7}, {"2024r2", 2024}, {"beta.1", 0}, {"", 0}, {"99999999999.0", 0},
    };
    for (const auto& [version, major] : cases)
    {
        ProductRecord record = Record();
        ptree entry = Entry();
        entry.put("version", version);
        ASSERT_TRUE(AddResourceServerInfo(record, entry)) << version;
        EXPECT_EQ(record.description.majorVersion, major) << version;
        EXPECT_EQ(record.description.latestVersion, version);
    }
}

// With the resources folder empty, as in the updater, notes give no page and the rest applies.
TEST_F(AddResourceServerInfoTest, ReleaseNotesWithoutAResourcesFolder)
{
    ProductRecord record = Record();
    // Release notes are present but give no URL without a resources folder, and the reason is
    // logged.
    ASSERT_TRUE(AddResourceServerInfo(record, Entry(R"(, "release_notes_html": "<p>It\u2019s new</p>")")));
    EXPECT_EQ(record.description.releaseNotesUrl, "");
    EXPECT_EQ(record.description.latestVersion, "2.5");
    EXPECT_TRUE(log.HasMessage("Resources Folder not yet defined"));
}
