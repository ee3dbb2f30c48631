/*
 * Tests how VersionFinderSet combines its finders. It asks members in insertion order and stops at
 * the first that finds a version. The installed flag and version text it reports depend on whether
 * any member saw something on disk. A table of real JSON, bundle and registry finders covers the
 * outcomes, and a counting finder proves that later members are not consulted.
 */
#include "updatemanager/src/scanner/VersionFinderSet.h"

#include "updatemanager/src/scanner/FileVersionFinder.h"
#include "updatemanager/src/scanner/JsonVersionFinder.h"
#include "updatemanager/src/scanner/RegKeyVersionFinder.h"

#include "tests/support/LogRecorder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Korvane::UpdateManager;
using namespace Korvane::Testing;

TEST(VersionFinderSet, ResultsByCase)
{
    TempFolder folder;
    const std::string good = folder.Write("good.json", R"({"version": "3.0.1"})");
    const std::string noVersion = folder.Write("none.json", R"({"name": "x"})");
    const std::string missing = folder / "missing.json";
    const std::string emptyBundle = folder / "Empty.app";
    folder.Write("Empty.app/Contents/Info.plist",
                 "<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>7</string></dict></plist>");

    using Add = std::function<void(VersionFinderSet&)>;
    // Returns a step that adds a JsonVersionFinder for path, so each case can list its members as
    // data.
    const auto json = [](const std::string& path) -> Add {
        return [path](VersionFinderSet& set) { set.Add(std::make_unique<JsonVersionFinder>(path)); };
    };
    const Add bundle = [&](VersionFinderSet& set) { set.Add(std::make_unique<FileVersionFinder>(emptyBundle)); };
    const Add regkey = [](VersionFinderSet& set) {
        set.Add(std::make_unique<RegKeyVersionFinder>(L"HKLM\\Software\\X", L"Version", L""));
    };

    struct Case
    {
        const char* what;
        std::vector<Add> members;
        bool found;
        bool installed;
        std::string version;
    };
    // A missing file leaves installed false and the version "not_installed". A file that exists
    // without a version sets installed and gives "unknown", even when a later member's file is
    // missing. A bundle whose plist has no usable version gives an empty text. A set with no
    // members behaves like nothing installed.
    const Case cases[] = {
        {"a later member finds a version", {json(missing), json(noVersion), json(good)}, true, true, "3.0.1"},
        {"no member's file exists", {json(missing), regkey}, false, false, "not_installed"},
        {"a file exists but holds no version", {json(noVersion), json(missing)}, false, true, "unknown"},
        {"a bundle without a usable version", {json(noVersion), bundle}, false, true, ""},
        {"a regkey rule alone", {regkey}, false, false, "not_installed"},
        {"an empty set", {}, false, false, "not_installed"},
    };
    for (const Case& c : cases)
    {
        VersionFinderSet set;
        for (const Add& add : c.members)
            add(set);
        std::string version = "before";
        // installed starts opposite to the expected value, so each case proves that Find writes
        // it.
        bool installed = !c.installed;
        EXPECT_EQ(set.Find(version, installed), c.found) << c.what;
        EXPECT_EQ(installed, c.installed) << c.what;
        EXPECT_EQ(version, c.version) << c.what;
    }
}

namespace {

// Counts how often it is asked; finds `version` when it is not empty.
class CountingFinder : public VersionFinder
{
public:
    CountingFinder(std::string version, int& calls) : version(std::move(version)), calls(calls) {}
    // Sets installed from whether a version was configured, and only writes found when it returns
    // true.
    bool Find(std::string& found, bool& installed) const override
    {
        ++calls;
        installed = !version.empty();
        if (version.empty())
            return false;
        found = version;
        return true;
    }

private:
    std::string version;
    int& calls;
};

} // namespace

TEST(VersionFinderSet, StopsAtTheFirstMemberThatFindsAVersion)
{
    EnableLogging({"update_manager"});
    LogRecorder recorder;
    int first = 0, second = 0;
    VersionFinderSet set;
    set.Add(std::make_unique<CountingFinder>("1.0.0", first));
    set.Add(std::make_unique<CountingFinder>("2.0.0", second));
    std::string version;
    bool installed = false;
    ASSERT_TRUE(set.Find(version, installed));
    EXPECT_EQ(version, "1.0.0");
    EXPECT_EQ(first, 1);
    // The first member's success ends the search before the second is asked.
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(recorder.HasMessage("VersionFinderSet: Didn't find any version number."));

    VersionFinderSet none;
    // first is reused here only as a call counter; its value is not checked again.
    none.Add(std::make_unique<CountingFinder>("", first));
    EXPECT_FALSE(none.Find(version, installed));
    EXPECT_TRUE(recorder.HasMessage("VersionFinderSet: Didn't find any version number."));
}
