#include "updatemanager/src/scanner/Placeholders.h"

#include "basictools/Resources.h"

#include <functional>
#include <optional>

namespace Korvane::UpdateManager {

namespace {

// Scans `text` for "<word>": `replace` gets the word without brackets and answers its
// replacement, or nothing to keep it. The scan goes on after an inserted text or after the ">"
// of a kept word; a "<" without a later ">" ends it. ReplaceAll does not fit: the words are not
// known beforehand and a replacement must never be scanned again.
std::string ExpandBracketedWords(std::string text,
                                 const std::function<std::optional<std::string>(const std::string&)>& replace)
{
    std::string::size_type position = 0;
    while (true)
    {
        const std::string::size_type open = text.find('<', position);
        if (open == std::string::npos)
            break;
        const std::string::size_type close = text.find('>', open + 1);
        if (close == std::string::npos)
            break;
        const std::optional<std::string> replacement = replace(text.substr(open + 1, close - open - 1));
        if (replacement)
        {
            text.replace(open, close - open + 1, *replacement);
            position = open + replacement->size();
        }
        else
        {
            position = close + 1;
        }
    }
    return text;
}

std::optional<std::string> SpecialFolderText(int index)
{
    std::string folder;
    if (!GetSpecialFolder(index, folder))
        return std::nullopt;
    return folder;
}

} // namespace

std::string ExpandPathMacros(const std::string& text)
{
    return ExpandBracketedWords(text, [](const std::string& word) -> std::optional<std::string> {
        if (word == "data")
            return SpecialFolderText(ProgramDataFolder);
        if (word == "user")
            return SpecialFolderText(HomeFolder);
        if (word == "pf86")
            return SpecialFolderText(ProgramFiles86Folder);
        if (word == "pf64")
            return SpecialFolderText(ProgramFiles64Folder);
        return std::nullopt;
    });
}

std::string ExpandPlaceholders(const std::string& text, const ProductInfo& product)
{
    return ExpandBracketedWords(text, [&product](const std::string& word) -> std::optional<std::string> {
        if (word == "name")
            return product.name;
        if (word == "sku" || word == "product_id")
            return product.sku;
        if (word == "type")
            return product.type;
        if (product.extra.count(word) != 1)
            return std::nullopt;
        return product.extra.find(word)->second.data();
    });
}

} // namespace Korvane::UpdateManager
