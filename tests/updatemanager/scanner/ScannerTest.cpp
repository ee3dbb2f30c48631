/*
 * Exercises Scanner end to end, from a definition JSON written into a temporary home folder to the
 * ProductInfo records that Load, ScanAll and ScanProduct produce. The fixture points HOME and the
 * program data folder into that temp folder, so the <user> and <data> placeholders resolve to
 * paths the tests control. It also records the update_manager and timing log channels, because
 * several outcomes are visible only as log messages: rule counts, duplicates and rejected entries.
 * Each test writes its own definition, builds a Scanner for a platform name ("mac", "win" or
 * empty), then compares keys, versions, paths and messages.
 */
#include "updatemanager/src/scanner/Scanner.h"

#include "basictools/Exception.h"
#include "basictools/Settings.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestData.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace Korvane::UpdateManager;
using namespace Korvane::Testing;

namespace {

// A definition file in a temporary home folder, with logging of the scanner recorded.
class ScannerTest : public ::testing::Test
{
protected:
    // Members are constructed before this body runs, so home already exists when HOME and the data
    // folder are pointed at it. The data folder ends in a slash, so "<data>Effects" becomes
    // "<home>/data/Effects".
    ScannerTest()
    {
        environment.Set("HOME", home.Path());
        Korvane::GetSettings().programDataFolder = home.Path() + "/data/";
        EnableLogging({"update_manager", "timing"});
    }

    // Writes the JSON as definition.json in the temp home and returns its full path for the
    // Scanner constructor.
    std::string Definition(const std::string& json) const { return home.Write("definition.json", json); }

    // The product of `key` among `products`; fails the test when there is none.
    static const ProductInfo& Find(const std::list<ProductInfo>& products, const ProductKey& key)
    {
        for (const ProductInfo& product : products)
        {
            if (product.Key() == key)
                return product;
        }
        ADD_FAILURE() << "no product " << key.sku << "/" << key.type;
        static const ProductInfo none;
        return none;
    }

    // These are declared in this order, so they are destroyed in reverse: the recorder goes first,
    // then the temp folder is removed, and the environment restores HOME last.
    ScopedEnvironment environment;
    TempFolder home;
    LogRecorder recorder;
};

// Keeps list order, so comparing the result with a vector checks the sort order as well as which
// products were found.
std::vector<ProductKey> Keys(const std::list<ProductInfo>& products)
{
    std::vector<ProductKey> keys;
    for (const ProductInfo& product : products)
        keys.push_back(product.Key());
    return keys;
}

} // namespace

TEST_F(ScannerTest, ReadsTheSampleDefinitionAndScansTheMachine)
{
    namespace fs = boost::filesystem;
    // Builds a fake machine under the temp home: an app bundle, a firmware version.json and an
    // empty uninstaller file. The uninstaller file makes the first listed uninstaller path exist.
    fs::create_directories(home / "Applications");
    fs::copy(TestDataPath("scanner/Sample.app"), home / "Applications/Sample.app", fs::copy_options::recursive);
    home.Write("Library/Korvane/1234/version.json", ReadFile(TestDataPath("scanner/version.json")));
    home.Write("Applications/Uninstall Sample.app", "");

    Scanner scanner(TestDataPath("scanner/sample-definition.json"), "mac");
    ASSERT_TRUE(scanner.IsLoaded());
    EXPECT_EQ(scanner.GetDefinitionVersion(), "1");
    EXPECT_EQ(scanner.GetSelfKey(), ProductKey("KORVANE-UPDATER", "soft"));
    // Each entry of the sample definition contributes two rules, and the count is logged per
    // product key while loading.
    EXPECT_TRUE(recorder.HasMessage("2 scan rules to find (SAMPLE-APP,soft)"));
    EXPECT_TRUE(recorder.HasMessage("2 scan rules to find (1234,firmware)"));

    const std::list<ProductInfo> products = scanner.ScanAll();
    // Products come back sorted by key. "1234" sorts before "SAMPLE-APP" because '1' < 'S'.
    ASSERT_EQ(Keys(products), (std::vector<ProductKey>{{"1234", "firmware"}, {"SAMPLE-APP", "soft"}}));

    const ProductInfo& firmware = products.front();
    EXPECT_EQ(firmware.name, "Sample Firmware");
    EXPECT_EQ(firmware.localVersion, "4.5.6");
    EXPECT_FALSE(firmware.queryServer);
    EXPECT_EQ(firmware.installPath, home.Path() + "/Library/Korvane/1234");

    const ProductInfo& application = products.back();
    EXPECT_EQ(application.localVersion, "1.2.3");
    EXPECT_TRUE(application.queryServer);
    EXPECT_EQ(application.extra.get<std::string>("folder"), "Applications");
    // Only the first path exists on disk, which is why uninstallerIndex is 0. The second path lies
    // under the data folder set in the fixture.
    EXPECT_EQ(application.uninstallerPaths,
              (std::list<std::string>{home.Path() + "/Applications/Uninstall Sample.app",
                                      home.Path() + "/data/Korvane/Uninstall Sample.app"}));
    EXPECT_EQ(application.uninstallMinVersion, "1.0");
    EXPECT_TRUE(application.uninstallerAvailable);
    EXPECT_EQ(application.uninstallerIndex, 0u);

    EXPECT_TRUE(recorder.HasMessage("Complete Scan"));
    // ScanAll logs exactly one timing line, whatever the number of products.
    EXPECT_EQ(recorder.MessagesStartingWith("Complete Scan : ").size(), 1u);
}

TEST_F(ScannerTest, TemplatesFillWhatTheEntryLacks)
{
    // The "plugin" template fills whatever an entry leaves out. The entry's own name and its
    // "folder" property win, while "vendor" comes from the template and "deep.level" is added. The
    // template's prefs_path then resolves with the merged values to <home>/data/Effects/Own name.
    // The template's macARM_patch_needed appears as queryArmToo. Entries two to four each end up
    // with both or neither of sku and product_id (the template supplies a sku), so they are
    // rejected. The last entry has no name.
    const std::string path = Definition(R"({
        "macros": {
            "plugin": { "sku": "TEMPLATE-SKU", "type": "manual", "name": "Template name",
                        "get_resources": "false", "macARM_patch_needed": true,
                        "properties": { "folder": "Plugins", "vendor": "Korvane" },
                        "prefs_path": "<data><folder>/<name>" }
        },
        "scanner": [
            { "macro": "plugin", "name": "Own name", "get_resources": "maybe",
              "properties": { "folder": "Effects", "deep.level": "2" } },
            { "macro": "plugin", "product_id": 7, "name": "Both identifiers" },
            { "name": "No identifier" },
            { "sku": "A", "product_id": "8", "name": "Both in the entry" },
            { "sku": "NONAME" }
        ]
    })");
    Scanner scanner(path, "mac");
    const std::list<ProductInfo> products = scanner.ScanAll();
    ASSERT_EQ(Keys(products), (std::vector<ProductKey>{{"TEMPLATE-SKU", "manual"}}));

    const ProductInfo& product = products.front();
    EXPECT_EQ(product.name, "Own name");
    EXPECT_FALSE(product.queryServer); // the entry's value does not convert: the template's counts
    EXPECT_TRUE(product.queryArmToo);
    EXPECT_EQ(product.extra.get<std::string>("folder"), "Effects");
    EXPECT_EQ(product.extra.get<std::string>("vendor"), "Korvane");
    EXPECT_EQ(product.extra.get<std::string>("deep.level"), "2");
    EXPECT_EQ(product.installPath, home.Path() + "/data/Effects/Own name");

    const std::string requirement = "': product requires product_id (int) OR sku (string).";
    EXPECT_TRUE(recorder.HasMessage("Bad scanner definition for product 'Both identifiers" + requirement));
    EXPECT_TRUE(recorder.HasMessage("Bad scanner definition for product 'No identifier" + requirement));
    EXPECT_TRUE(recorder.HasMessage("Bad scanner definition for product 'Both in the entry" + requirement));
    // The name is read for the message before the failure, so a nameless entry is reported with an
    // empty product name.
    EXPECT_TRUE(recorder.HasMessage("Bad scanner definition for product '': No such node (name)"));
}

TEST_F(ScannerTest, ProductIdAsNumberOrTextGivesOneKeyAndProductsSortByKey)
{
    // The entries omit the type, so "soft" is the default. Keys compare case-sensitively: "B" <
    // "b", and "firmware" < "soft".
    const std::string path = Definition(R"({
        "scanner": [
            { "sku": "b", "name": "Lower" },
            { "product_id": 42, "type": "soft", "name": "Number" },
            { "sku": "B", "type": "firmware", "name": "Upper firmware" },
            { "product_id": "42", "name": "Text" },
            { "sku": "B", "name": "Upper" }
        ]
    })");
    Scanner scanner(path, "mac");
    const std::list<ProductInfo> products = scanner.ScanAll();
    // product_id 42 as a number and "42" as text produce the same key. Both records are kept, but
    // the pair triggers one duplicate message.
    EXPECT_EQ(Keys(products), (std::vector<ProductKey>{
                                  {"42", "soft"}, {"42", "soft"}, {"B", "firmware"}, {"B", "soft"}, {"b", "soft"}}));
    EXPECT_EQ(products.front().name, "Number"); // equal keys keep file order
    EXPECT_EQ(recorder.MessagesStartingWith("Duplicate product in scanner file! "),
              std::vector<std::string>{"Duplicate product in scanner file! sku: 42 type: soft"});
}

TEST_F(ScannerTest, DuplicateKeysKeepBothRecordsAndShareOneFinderSet)
{
    home.Write("second.json", R"({"version": "2.0.0"})");
    // A single duplicate message is logged for three equal keys. The "2 scan rules" line appears
    // for the second and third entries, so later entries add to the finder set of the first. The
    // third adds nothing and still reports 2. first.json does not exist, so every record falls
    // through to second.json and reads 2.0.0.
    const std::string path = Definition(R"({
        "scanner": [
            { "sku": "DUP", "name": "First", "rules": [ { "json": "<user>first.json" } ] },
            { "sku": "DUP", "name": "Second", "rules": [ { "json": "<user>second.json" } ] },
            { "sku": "DUP", "name": "Third" }
        ]
    })");
    Scanner scanner(path, "mac");
    EXPECT_EQ(recorder.MessagesStartingWith("Duplicate product in scanner file! ").size(), 1u);
    EXPECT_EQ(recorder.MessagesStartingWith("2 scan rules to find (DUP,soft)").size(), 2u); // second and third entry

    const std::list<ProductInfo> products = scanner.ScanAll();
    ASSERT_EQ(products.size(), 3u);
    for (const ProductInfo& product : products)
        EXPECT_EQ(product.localVersion, "2.0.0") << product.name;
}

TEST_F(ScannerTest, EntryRulesReplaceTemplateRulesPerList)
{
    home.Write("template-rules.json", R"({"version": "9.9.9"})");
    home.Write("template-mac.json", R"({"version": "1.1.1"})");
    // Per list, an entry's rules replace the template's rules of the same name only. On mac,
    // OWN-RULES has its two missing files plus the template's mac rule, giving 3 rules and 1.1.1.
    // Elsewhere rules_mac is not used, so its own two missing files give not_installed. OWN-MAC's
    // empty rules_mac removes the template's mac rule but keeps the template's rules, giving 1
    // rule and 9.9.9 on every platform.
    const std::string definition = R"({
        "macros": {
            "base": { "rules_mac": [ { "json": "<user>template-mac.json" } ],
                      "rules": [ { "json": "<user>template-rules.json" } ] }
        },
        "scanner": [
            { "macro": "base", "sku": "OWN-RULES", "name": "Own rules",
              "rules": [ { "json": "<user>missing.json" }, { "json": "<user>missing-too.json" } ] },
            { "macro": "base", "sku": "OWN-MAC", "name": "Own mac rules", "rules_mac": [ ] }
        ]
    })";
    const std::string path = Definition(definition);

    struct Case
    {
        std::string platform;
        int ownRulesCount;
        std::string ownRulesVersion;
        int ownMacCount;
        std::string ownMacVersion;
    };
    const Case cases[] = {
        {"mac", 3, "1.1.1", 1, "9.9.9"},
        {"win", 2, "not_installed", 1, "9.9.9"},
        {"", 2, "not_installed", 1, "9.9.9"},
    };
    for (const Case& c : cases)
    {
        LogRecorder local;
        Scanner scanner(path, c.platform);
        EXPECT_TRUE(local.HasMessage(std::to_string(c.ownRulesCount) + " scan rules to find (OWN-RULES,soft)"))
            << c.platform;
        EXPECT_TRUE(local.HasMessage(std::to_string(c.ownMacCount) + " scan rules to find (OWN-MAC,soft)"))
            << c.platform;
        EXPECT_EQ(scanner.ScanProduct({"OWN-RULES", "soft"}).localVersion, c.ownRulesVersion) << c.platform;
        EXPECT_EQ(scanner.ScanProduct({"OWN-MAC", "soft"}).localVersion, c.ownMacVersion) << c.platform;
    }
}

TEST_F(ScannerTest, PlatformTextsAndPlaceholders)
{
    home.Write("Uninstall Delay.app", "");
    // The mac uninstaller text is split at ';' and empty parts are dropped, leaving two paths.
    // <user> becomes the home folder and <name> becomes Delay. Only the second path exists, hence
    // index 1. uninstaller_min_version has no mac member, so its "" member gives "". For TEXT,
    // prefs_path uses the entry's own property and key to build <home>/data/Shared/TEXT-soft. OWN
    // has only a win member, so on mac its path is empty.
    const std::string path = Definition(R"({
        "scanner": [
            { "sku": "DELAY", "type": "soft", "name": "Delay", "properties": { "where": "Tools" },
              "uninstaller": { "mac": "<user>missing;;<user>Uninstall <name>.app;", "win": "C:\\u.exe" },
              "uninstaller_min_version": { "": "", "win": "3.0" },
              "prefs_path": { "mac": "", "win": "C:\\" } },
            { "sku": "TEXT", "name": "Text", "prefs_path": "<data><where>/<sku>-<type>",
              "properties": { "where": "Shared" } },
            { "sku": "OWN", "name": "Own text",
              "prefs_path": { "win": "C:\\" } }
        ]
    })");
    Scanner scanner(path, "mac");
    const std::list<ProductInfo> products = scanner.ScanAll();

    const ProductInfo& delay = Find(products, {"DELAY", "soft"});
    EXPECT_EQ(delay.uninstallerPaths,
              (std::list<std::string>{home.Path() + "/missing", home.Path() + "/Uninstall Delay.app"}));
    EXPECT_TRUE(delay.uninstallerAvailable);
    EXPECT_EQ(delay.uninstallerIndex, 1u);
    EXPECT_EQ(delay.uninstallMinVersion, "");
    EXPECT_EQ(delay.installPath, ""); // an empty platform member falls back on the object's own text

    EXPECT_EQ(Find(products, {"TEXT", "soft"}).installPath, home.Path() + "/data/Shared/TEXT-soft");
    EXPECT_EQ(Find(products, {"OWN", "soft"}).installPath, "");
}

TEST_F(ScannerTest, RulesThatCannotBeBuiltAreDroppedWithAWarning)
{
    // Counting the rules: the unknown "plist" kind and the regkeys with one or four strings are
    // dropped with a warning. The regkeys with two and three strings are kept, and so is the json
    // rule despite its extra "file" member. The bare string and the empty object do not add to the
    // count, which leaves 3. None of the three finds anything here, so the result is
    // not_installed.
    const std::string path = Definition(R"({
        "scanner": [
            { "sku": "R", "name": "Rules", "rules": [
                { "plist": "/x" },
                { "regkey": [ "HKLM\\Software\\Korvane" ] },
                { "regkey": [ "a", "b", "c", "d" ] },
                { "regkey": [ "HKLM\\Software\\Korvane", "Version" ] },
                { "regkey": [ "HKLM\\Software\\K\u00f6rvane", "Version", "64" ] },
                "not an object",
                { },
                { "json": "<user>nowhere.json", "file": "<user>ignored" }
            ] }
        ]
    })");
    Scanner scanner(path, "mac");
    EXPECT_TRUE(recorder.HasMessage("Could not add Unknown Rule 'plist'"));
    EXPECT_EQ(recorder.MessagesStartingWith("Missing a string in RegkeyVersionFinder definition in json 'regkey'").size(), 2u);
    EXPECT_TRUE(recorder.HasMessage("3 scan rules to find (R,soft)"));
    EXPECT_EQ(scanner.ScanProduct({"R", "soft"}).localVersion, "not_installed");
}

TEST_F(ScannerTest, AnUnknownMacroReachesTheCaller)
{
    // The unknown macro makes the constructor throw a CException, and the message is logged as
    // well. Reading stops at that entry, so an entry before it keeps its rules and an entry after
    // it is never read.
    const std::string path = Definition(R"({
        "macros": { "known": { "type": "soft" } },
        "scanner": [
            { "sku": "BEFORE", "name": "Read before" },
            { "macro": "unknown", "sku": "X", "name": "X" },
            { "sku": "AFTER", "name": "Never read" }
        ]
    })");
    try
    {
        Scanner scanner(path, "mac");
        FAIL() << "the constructor returned";
    }
    catch (const Korvane::CException& error)
    {
        EXPECT_EQ(std::string(error.what()).rfind("Scanner definition file: Unknown macro unknown(", 0), 0u)
            << error.what();
    }
    EXPECT_TRUE(recorder.HasMessage("Scanner definition file: Unknown macro unknown"));

    Scanner scanner("", "mac");
    // Load throws in the same way and leaves the scanner not loaded, yet the rules read before the
    // bad entry remain queryable.
    EXPECT_THROW(scanner.Load(path), Korvane::CException);
    EXPECT_FALSE(scanner.IsLoaded());
    EXPECT_TRUE(scanner.HasRules({"BEFORE", "soft"}));
    EXPECT_FALSE(scanner.HasRules({"AFTER", "soft"}));
}

TEST_F(ScannerTest, LoadFailures)
{
    // Cases: a file that does not exist, truncated JSON, a definition without a "scanner" node,
    // and a good definition that is reloaded before each failure.
    const std::string missing = home / "missing.json";
    const std::string broken = home.Write("broken.json", R"({"scanner": [ )");
    const std::string noScanner = home.Write("no-scanner.json", R"({"version": "2", "products": []})");
    const std::string good = Definition(R"({"scanner": [ { "sku": "S", "name": "S" } ]})");

    Scanner scanner(good, "mac");
    ASSERT_TRUE(scanner.IsLoaded());
    ASSERT_TRUE(scanner.HasRules({"S", "soft"}));

    // A missing file returns false with a log line. The rules from the earlier load are not
    // examined here.
    EXPECT_FALSE(scanner.Load(missing));
    EXPECT_TRUE(recorder.HasMessage("Could not find scanner definition file: " + missing));

    ASSERT_TRUE(scanner.Load(good));
    // A parse failure, whether from broken JSON or from a folder given as the path, returns false
    // and discards the rules of the previous load.
    EXPECT_FALSE(scanner.Load(broken));
    EXPECT_FALSE(scanner.HasRules({"S", "soft"}));
    EXPECT_EQ(recorder.MessagesStartingWith(" Caught exception while parsing json file " + broken + ": ").size(), 1u);

    ASSERT_TRUE(scanner.Load(good));
    EXPECT_FALSE(scanner.Load(home.Path()));
    EXPECT_FALSE(scanner.HasRules({"S", "soft"}));
    EXPECT_EQ(recorder.MessagesStartingWith(" Caught exception while parsing json file " + home.Path() + ": ").size(), 1u);

    // Without a "scanner" node, Load still succeeds and the definition version is read, but no
    // products are scanned.
    EXPECT_TRUE(scanner.Load(noScanner));
    EXPECT_EQ(scanner.GetDefinitionVersion(), "2");
    EXPECT_TRUE(scanner.ScanAll().empty());
    EXPECT_TRUE(recorder.HasMessage("'scanner' node not found in scanner definition file: No such node (scanner)"));

    // An empty path never loads, either through Load or through the constructor.
    EXPECT_FALSE(scanner.Load(""));
    EXPECT_FALSE(scanner.IsLoaded());
    EXPECT_FALSE(Scanner("", "mac").IsLoaded());
}

TEST_F(ScannerTest, ScanProductOfAnUnknownKeyLeavesTheListAlone)
{
    home.Write("v.json", R"({"version": "5.0.0"})");
    const std::string path = Definition(R"({
        "scanner": [ { "sku": "KNOWN", "name": "Known", "rules": [ { "json": "<user>v.json" } ] } ]
    })");
    Scanner scanner(path, "mac");

    // An unknown key still yields a record carrying that key, with not_installed and an empty
    // name. It is logged as a search for that key.
    const ProductInfo unknown = scanner.ScanProduct({"OTHER", "soft"});
    EXPECT_EQ(unknown.Key(), ProductKey("OTHER", "soft"));
    EXPECT_EQ(unknown.localVersion, "not_installed");
    EXPECT_EQ(unknown.name, "");
    EXPECT_TRUE(recorder.HasMessage("Searching for (OTHER, soft)"));

    const ProductInfo known = scanner.ScanProduct({"KNOWN", "soft"});
    EXPECT_EQ(known.localVersion, "5.0.0");
    EXPECT_TRUE(recorder.HasMessage("Searching for KNOWN, Found Known/5.0.0"));
    // ScanAll lists only KNOWN, so the unknown key scanned above was not added to the scanner's
    // products.
    EXPECT_EQ(Keys(scanner.ScanAll()), (std::vector<ProductKey>{{"KNOWN", "soft"}}));
}
