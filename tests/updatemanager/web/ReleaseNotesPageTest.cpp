#include "updatemanager/src/web/ReleaseNotesPage.h"

#include "tests/support/TempFolder.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cstring>

using namespace Korvane::UpdateManager;
using Korvane::Testing::ReadFile;
using Korvane::Testing::TempFolder;

TEST(ReleaseNotesPage, WritesTheStyledPageWithPlainQuotes)
{
    TempFolder resources;
    const std::string folder = resources / "my temp";
    const std::string url =
        WriteReleaseNotesPage(folder, ProductKey("trellane", "soft"), "<p>It\xE2\x80\x99s \xE2\x80\x9Cnew\xE2\x80\x9D</p>");

    EXPECT_EQ(std::strlen(ReleaseNotesStyle), 196u);
    EXPECT_EQ(ReadFile(folder + "/soft_trellane.html"), std::string(ReleaseNotesStyle) + "\n\n<p>It's \"new\"</p>");
    EXPECT_EQ(url, "file://" + resources.Path() + "/my%20temp/soft_trellane.html");

    // A later answer overwrites the page.
    WriteReleaseNotesPage(folder, ProductKey("trellane", "soft"), "<p>short</p>");
    EXPECT_EQ(ReadFile(folder + "/soft_trellane.html"), std::string(ReleaseNotesStyle) + "\n\n<p>short</p>");
}

// Notes that are not UTF-8 keep their readable parts; each bad byte sequence becomes U+FFFD.
TEST(ReleaseNotesPage, RepairsNotesThatAreNotUtf8)
{
    TempFolder resources;
    const std::string url = WriteReleaseNotesPage(resources / "temp", ProductKey("p", "soft"), "a\xFF" "b\xC3");
    EXPECT_FALSE(url.empty());
    EXPECT_EQ(ReadFile(resources / "temp/soft_p.html"), std::string(ReleaseNotesStyle) + "\n\na\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(ReleaseNotesPage, SkipsThePage)
{
    TempFolder resources;
    // The folder's parent does not exist (as for the relative "temp" of an empty resources folder).
    EXPECT_EQ(WriteReleaseNotesPage(resources / "missing/temp", ProductKey("p", "soft"), "x"), "");
    {
        // Relative to the current folder: a fault here must not write into the build tree.
        const boost::filesystem::path previous = boost::filesystem::current_path();
        boost::filesystem::current_path(resources.Path());
        EXPECT_EQ(WriteReleaseNotesPage("temp", ProductKey("p", "soft"), "x"), "");
        EXPECT_FALSE(boost::filesystem::exists(resources / "temp"));
        boost::filesystem::current_path(previous);
    }
    // A key that would name a file outside the folder.
    EXPECT_EQ(WriteReleaseNotesPage(resources / "temp", ProductKey("../../escape", "soft"), "x"), "");
    EXPECT_FALSE(boost::filesystem::exists(resources / "escape.html"));
    // The file cannot be opened: a folder stands in its place.
    boost::filesystem::create_directories(resources / "temp/soft_p.html");
    EXPECT_EQ(WriteReleaseNotesPage(resources / "temp", ProductKey("p", "soft"), "x"), "");
    // The folder cannot be created: a file stands in its place.
    resources.Write("file", "");
    EXPECT_THROW(WriteReleaseNotesPage(resources / "file/temp", ProductKey("p", "soft"), "x"),
                 boost::filesystem::filesystem_error);
}
