/*
 * Loads XML files into RapidXml documents and reads values from property lists. Because RapidXml
 * parses in place, PropertyList owns both the text buffer and the document parsed from it. Its
 * constructor finds the "dict" element, and FindValue walks that element's children, pairing each
 * "key" with the sibling after it. GetString and GetBundleVersion are built on FindValue.
 * SplitTokens and the helpers in the anonymous namespace serve error messages and version parsing.
 */
#include "basictools/xml_tools.h"

#include "basictools/Exception.h"

#include <cstring>
#include <fstream>

namespace Korvane {

namespace {

constexpr std::size_t maxExcerptLength = 100;

// From the error position: up to and including the first ">", stopping before a NUL or a line
// feed, never past the end of the buffer, at most 100 characters.
std::string ErrorExcerpt(const std::string& buffer, const char* where)
{
    const char* const begin = buffer.data();
    const char* const end = begin + buffer.size();
    // A position outside the buffer yields an empty excerpt instead of a read beyond it.
    if (where < begin || where > end)
        return {};
    std::string excerpt;
    for (const char* p = where; p < end && excerpt.size() < maxExcerptLength; ++p)
    {
        if (*p == '\0' || *p == '\n')
            break;
        excerpt += *p;
        if (*p == '>')
            break;
    }
    return excerpt;
}

bool IsNamed(const rapidxml::xml_node<char>* node, const char* name)
{
    const std::size_t length = std::strlen(name);
    // The stored length is compared first, so a node whose name merely begins with `name` does not
    // match.
    return node->name_size() == length && std::memcmp(node->name(), name, length) == 0;
}

bool ToUnsigned(const std::string& part, unsigned long& value)
{
    try
    {
        // std::stoul throws when there are no digits or the value is out of range; both cases
        // become false.
        value = std::stoul(part, nullptr, 10);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace

bool LoadXmlFile(const std::string& path, rapidxml::xml_document<char>& document, std::string& buffer,
                 bool fullParse)
{
    std::ifstream file(path);
    if (!file)
        return false;
    std::string line;
    // std::getline drops each line feed, so lines are joined with no separator between them.
    while (std::getline(file, line))
        buffer += line;
    // This check also keeps &buffer[0] below pointing into non-empty text, which std::string ends
    // with a NUL as RapidXml requires.
    if (buffer.empty())
        return false;

    try
    {
        if (fullParse)
            document.parse<rapidxml::parse_pi_nodes | rapidxml::parse_validate_closing_tags>(&buffer[0]);
        else
            document.parse<rapidxml::parse_default>(&buffer[0]);
    }
    catch (const rapidxml::parse_error& error)
    {
        // The excerpt starts where RapidXml stopped, so the message shows the offending markup.
        const std::string message = "Failed to parse file: " + path + "\nwith message: \"" + error.what() +
                                    "\"\nat location: " + ErrorExcerpt(buffer, error.where<char>());
        KORVANE_THROW(message);
    }
    return true;
}

std::vector<std::string> SplitTokens(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> tokens;
    std::string::size_type start = text.find_first_not_of(delimiters);
    while (start != std::string::npos)
    {
        const std::string::size_type end = text.find_first_of(delimiters, start);
        // When no delimiter follows, substr takes the rest of the text. For "1..2." with ".", the
        // tokens are "1" (0 to 1) and "2" (3 to 4); then no non-delimiter is left and start
        // becomes npos.
        tokens.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
    }
    return tokens;
}

PropertyList::PropertyList(const std::string& path)
    : document(std::make_unique<rapidxml::xml_document<char>>())
{
    bool loaded = false;
    // Parse errors are swallowed, so a malformed file leaves dict null, just like a missing one.
    try
    {
        loaded = LoadXmlFile(path, *document, buffer, false);
    }
    catch (const std::exception&)
    {
        loaded = false;
    }
    if (!loaded)
        return;
    // Only the first "plist" element is examined, and only its first "dict" child is kept; the
    // break below ends the search even when that plist has no dict.
    for (auto* node = document->first_node(); node; node = node->next_sibling())
    {
        if (!IsNamed(node, "plist"))
            continue;
        for (auto* child = node->first_node(); child; child = child->next_sibling())
        {
            if (IsNamed(child, "dict"))
            {
                dict = child;
                break;
            }
        }
        break;
    }
}

rapidxml::xml_node<char>* PropertyList::FindValue(const std::string& key) const
{
    if (!dict)
        return nullptr;
    for (auto* child = dict->first_node(); child; child = child->next_sibling())
    {
        // Key text is compared by length and bytes, so a key that is only a prefix of another does
        // not match.
        if (IsNamed(child, "key") && child->value_size() == key.size() &&
            std::memcmp(child->value(), key.data(), key.size()) == 0)
            return child->next_sibling();
    }
    return nullptr;
}

std::string PropertyList::GetString(const std::string& key, const std::string& defaultValue) const
{
    const auto* node = FindValue(key);
    if (node && IsNamed(node, "string"))
        return std::string(node->value(), node->value_size());
    return defaultValue;
}

std::string PropertyList::GetBundleVersion() const
{
    std::string version = GetString("CFBundleVersion", "");
    if (version.empty())
        version = GetString("CFBundleShortVersionString", "");

    const std::vector<std::string> parts = SplitTokens(version, ".");
    // Example: "1.2" gives an empty result. "1.02.3.x" gives parts {1, 02, 3, x}, which become
    // "1.2.3", because the numbers are rewritten without leading zeros and a non-numeric fourth
    // part is dropped.
    if (parts.size() < 3)
        return {};

    unsigned long numbers[3];
    for (int i = 0; i < 3; ++i)
    {
        if (!ToUnsigned(parts[i], numbers[i]))
            return {};
    }
    std::string result =
        std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
    unsigned long fourth = 0;
    // A fourth part is appended only when it parses; any parts after the fourth are ignored.
    if (parts.size() > 3 && ToUnsigned(parts[3], fourth))
        result += "." + std::to_string(fourth);
    return result;
}

} // namespace Korvane
