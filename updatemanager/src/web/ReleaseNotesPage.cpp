#include "updatemanager/src/web/ReleaseNotesPage.h"

#include "basictools/Resources.h"
#include "updatemanager/src/PathExists.h"

#include <Poco/TextConverter.h>
#include <Poco/URI.h>
#include <Poco/UTF8Encoding.h>
#include <boost/filesystem.hpp>

#include <fstream>

namespace Korvane::UpdateManager {

const char* const ReleaseNotesStyle = "<style type=\"text/css\"> \n"
                                      "h1, h2, h3, ul, li,html,p{font-family:Arial, Helvetica, sans-serif; } \n"
                                      "li{font-size:18px;} \n"
                                      "h3{font-size:20px;}\n"
                                      "html{background-color:#f7f7f7;}\n"
                                      "p{font-size:18px;}\n"
                                      "</style>";

namespace {

// The key names a file inside the folder only when neither half can climb out of it.
bool NamesAFile(const std::string& part)
{
    // For example, "a/b", ".." and any text with an embedded NUL are rejected.
    return part.find('/') == std::string::npos && part.find('\0') == std::string::npos && part != "." && part != "..";
}

// Notes that are not valid UTF-8 keep their readable parts: each bad sequence becomes U+FFFD.
std::string ValidUtf8(const std::string& text)
{
    Poco::UTF8Encoding utf8;
    // Both sides are UTF-8, so only invalid input changes: each sequence that cannot be decoded is
    // written as 0xFFFD.
    Poco::TextConverter converter(utf8, utf8, 0xFFFD);
    std::string result;
    converter.convert(text, result);
    return result;
}

std::string PlainQuotes(std::string text)
{
    bool replaced = false;
    // The `replaced` flag that ReplaceAll sets is not read.
    for (const char* curly : {"\xE2\x80\x9C", "\xE2\x80\x9D"})
        text = ReplaceAll(text, curly, "\"", replaced);
    for (const char* curly : {"\xE2\x80\x98", "\xE2\x80\x99"})
        text = ReplaceAll(text, curly, "'", replaced);
    return text;
}

} // namespace

std::string WriteReleaseNotesPage(const std::string& folder, const ProductKey& key, const std::string& notes)
{
    // At most one folder level is ever created, because a missing parent returns empty before
    // create_directory runs.
    if (!PathExists(GetParentFolder(folder)) || !NamesAFile(key.type) || !NamesAFile(key.sku))
        return std::string();
    if (!PathExists(folder))
        boost::filesystem::create_directory(folder);

    // For example, folder "/tmp/n", type "app" and SKU "X1" give "/tmp/n/app_X1.html".
    const std::string path = folder + "/" + key.type + "_" + key.sku + ".html";
    // An existing page for the same key is truncated and rewritten. Binary mode writes the bytes
    // unchanged.
    std::ofstream page(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!page)
        return std::string();
    page << ReleaseNotesStyle << std::endl << std::endl << PlainQuotes(ValidUtf8(notes));
    page.close();

    std::string url;
    Poco::URI::encode(boost::filesystem::absolute(path).string(), "", url);
    return "file://" + url;
}

} // namespace Korvane::UpdateManager
