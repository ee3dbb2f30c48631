/*
 * Tests the XML helpers: SplitTokens, the PropertyList reader over a plist's top-level dictionary,
 * and LoadXmlFile, which reads a file into a buffer the caller keeps and parses it with rapidxml.
 * Plist and Key build the file text, so each case only states its dictionary body, and
 * TempFolder.Write puts it on disk and returns the path. The cases pin down version normalisation,
 * lookups that take the element after a key, files that give no dictionary, and the wording of
 * parse errors.
 */
#include "basictools/xml_tools.h"

#include "basictools/Exception.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>

using namespace Korvane;
using Korvane::Testing::TempFolder;

namespace {

// Wraps `body` in the XML declaration and the plist and dict elements, so the result always has a
// top-level dictionary.
std::string Plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
}

std::string Key(const std::string& key, const std::string& value)
{
    return "  <key>" + key + "</key>\n  <string>" + value + "</string>\n";
}

TEST(SplitTokens, DropsEmptyTokens)
{
    using V = std::vector<std::string>;
    // Runs of separators give no empty tokens, so "1..2.3" splits into three. An empty separator
    // set leaves the whole input as one token.
    EXPECT_EQ(SplitTokens("1..2.3", "."), (V{"1", "2", "3"}));
    EXPECT_EQ(SplitTokens("  a \tb  ", " \t"), (V{"a", "b"}));
    EXPECT_EQ(SplitTokens("", "."), V{});
    EXPECT_EQ(SplitTokens("...", "."), V{});
    EXPECT_EQ(SplitTokens("abc", ""), V{"abc"});
}

TEST(PropertyList, BundleVersion)
{
    struct Case
    {
        std::string body;
        std::string version;
    };
    // Each part keeps its leading digits as a number, so "01" becomes "1" and "2b" becomes "2". A
    // part with no leading digit ends the version, which needs three parts and keeps at most four.
    // An oversized number or a non-string element gives an empty result, and
    // CFBundleShortVersionString is read only when CFBundleVersion is missing or empty.
    const Case cases[] = {
        {Key("CFBundleVersion", "1.2.3"), "1.2.3"},
        {Key("CFBundleVersion", "01.2.03"), "1.2.3"},
        {Key("CFBundleVersion", "1.2.3.4"), "1.2.3.4"},
        {Key("CFBundleVersion", "1.2.3.x"), "1.2.3"},
        {Key("CFBundleVersion", "1.2.3.4.5"), "1.2.3.4"},
        {Key("CFBundleVersion", "1..2.3"), "1.2.3"},
        {Key("CFBundleVersion", "1.2b.3"), "1.2.3"},
        {Key("CFBundleVersion", "1.b2.3"), ""},
        {Key("CFBundleVersion", "2.0") + Key("CFBundleShortVersionString", "2.0.1"), ""},
        {Key("CFBundleShortVersionString", "4.5.6"), "4.5.6"},
        {Key("CFBundleVersion", "") + Key("CFBundleShortVersionString", "4.5.6"), "4.5.6"},
        {Key("CFBundleVersion", "99999999999999999999999.1.1"), ""},
        {"  <key>CFBundleVersion</key>\n  <integer>3</integer>\n", ""},
        {"", ""},
    };
    TempFolder folder;
    for (const Case& c : cases)
    {
        PropertyList plist(folder.Write("Info.plist", Plist(c.body)));
        // Every case has a dictionary, even one with an empty body, so an empty version comes from
        // the version rules and not from a failed read.
        EXPECT_TRUE(plist.HasDictionary());
        EXPECT_EQ(plist.GetBundleVersion(), c.version) << c.body;
    }
}

TEST(PropertyList, LookupsFollowTheKeyElement)
{
    TempFolder folder;
    PropertyList plist(folder.Write(
        "Info.plist", Plist(Key("Name", "Trellane") + "  <key>Count</key>\n  <integer>3</integer>\n" +
                            "  <key>Empty</key>\n  <string></string>\n  <key>Multi</key>\n  <string>one\ntwo</string>\n" +
                            "  <key>Last</key>\n")));
    EXPECT_EQ(plist.GetString("Name", "-"), "Trellane");
    // A key followed by a non-string element gives the default, while a present but empty string
    // gives the empty string.
    EXPECT_EQ(plist.GetString("Count", "default"), "default");
    EXPECT_EQ(plist.GetString("Empty", "default"), "");
    EXPECT_EQ(plist.GetString("Multi", "-"), "onetwo") << "lines are joined without a separator";
    EXPECT_EQ(plist.GetString("Nam", "-"), "-");
    // A key that is the dictionary's last element has no value node, and GetString then falls back
    // to the default.
    EXPECT_EQ(plist.FindValue("Last"), nullptr);
    EXPECT_EQ(plist.GetString("Last", "-"), "-");
}

TEST(PropertyList, UnusableFilesGiveNoDictionary)
{
    TempFolder folder;
    const std::pair<const char*, std::string> files[] = {
        {"empty.plist", ""},
        {"broken.plist", "<plist><dict><key>a</key>"},
        {"nodict.plist", "<plist><array/></plist>"},
        {"noplist.plist", "<other><dict/></other>"},
    };
    // Each kind of unusable content, from an empty file to a root element other than plist, leaves
    // HasDictionary false and every lookup on its default.
    for (const auto& [name, text] : files)
    {
        PropertyList plist(folder.Write(name, text));
        EXPECT_FALSE(plist.HasDictionary()) << name;
        EXPECT_EQ(plist.GetString("a", "d"), "d");
    }
    EXPECT_FALSE(PropertyList(folder / "absent.plist").HasDictionary());
}

TEST(LoadXmlFile, MissingOrEmptyFileIsFalse)
{
    TempFolder folder;
    rapidxml::xml_document<char> document;
    std::string buffer;
    EXPECT_FALSE(LoadXmlFile(folder / "absent.xml", document, buffer, false));
    EXPECT_FALSE(LoadXmlFile(folder.Write("empty.xml", "\n\n"), document, buffer, false));
}

TEST(LoadXmlFile, ParseErrorNamesFileMessageAndExcerpt)
{
    struct Case
    {
        std::string text;
        std::string excerpt;
    };
    const Case cases[] = {
        // The error is at the unquoted "1": the excerpt runs up to and including the next ">".
        {"<a>\n<b>x</b>\n<c x=1 y=\"2\">more</c> trailing</a>", "1 y=\"2\">"},
        // No ">" after the error position: to the end of the text.
        {"<a><b x=1 y", "1 y"},
        // Never more than 100 characters.
        {"<a><b x=" + std::string(300, 'z') + ">", std::string(100, 'z')},
    };
    TempFolder folder;
    for (const Case& c : cases)
    {
        const std::string path = folder.Write("bad.xml", c.text);
        rapidxml::xml_document<char> document;
        std::string buffer;
        try
        {
            LoadXmlFile(path, document, buffer, false);
            ADD_FAILURE() << "no exception for " << c.text;
        }
        catch (const CException& error)
        {
            const std::string text = error.what();
            std::smatch match;
            // The message names the path and the parser's quoted message, then the excerpt
            // captured as match[1], then a source location in xml_tools.cpp.
            ASSERT_TRUE(std::regex_match(text, match,
                                         std::regex("Failed to parse file: " + path +
                                                    "\nwith message: \"[^\n]*\"\nat location: ([^\n]*)\\(.*xml_tools\\.cpp:\\d+\\)")))
                << text;
            EXPECT_EQ(match[1].str(), c.excerpt);
        }
    }
}

TEST(LoadXmlFile, FullParseChecksClosingTags)
{
    TempFolder folder;
    const std::string path = folder.Write("mismatch.xml", "<a><b></c></a>");
    rapidxml::xml_document<char> relaxed;
    std::string buffer;
    // Without full parsing the mismatched closing tag goes through; with the last argument true,
    // the same text throws.
    EXPECT_TRUE(LoadXmlFile(path, relaxed, buffer, false));
    rapidxml::xml_document<char> strict;
    std::string strictBuffer;
    EXPECT_THROW(LoadXmlFile(path, strict, strictBuffer, true), CException);
}

} // namespace
