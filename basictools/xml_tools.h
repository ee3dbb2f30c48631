#pragma once

// Reading XML files and the platform's property lists.
//
// XML parsing is RapidXml's in-place parser: the parsed document points into the text buffer,
// so whoever holds a document also holds the buffer it was parsed from.

#include <rapidxml/rapidxml.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Korvane {

// Reads the file at `path` into `buffer` (line feeds removed, lines joined) and parses it into
// `document`. Returns false when the file cannot be opened or is empty. Throws CException, naming
// the file, RapidXml's message and an excerpt at the error position, when the text is not
// well-formed XML. `fullParse` also keeps processing instructions and checks closing tags.
bool LoadXmlFile(const std::string& path, rapidxml::xml_document<char>& document, std::string& buffer,
                 bool fullParse);

// The maximal runs of `text` made of characters not in `delimiters`, in order; never empty tokens.
std::vector<std::string> SplitTokens(const std::string& text, const std::string& delimiters);

// A read-only view of one property-list file: the "dict" inside "plist", whose children alternate
// between "key" elements and the elements holding their values. A missing, empty or malformed
// file gives a view without a dictionary, in which every lookup misses.
class PropertyList
{
public:
    explicit PropertyList(const std::string& path);

    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;

    bool HasDictionary() const { return dict != nullptr; }

    // The element that follows the "key" element whose text is `key`, or null.
    rapidxml::xml_node<char>* FindValue(const std::string& key) const;

    // The text of the value of `key` when it is a "string" element, else `defaultValue`.
    std::string GetString(const std::string& key, const std::string& defaultValue) const;

    // "CFBundleVersion" (or "CFBundleShortVersionString" when that is missing or empty) reduced to
    // three or four decimal numbers joined by "."; empty when fewer than three usable parts.
    std::string GetBundleVersion() const;

private:
    std::string buffer;
    std::unique_ptr<rapidxml::xml_document<char>> document;
    rapidxml::xml_node<char>* dict = nullptr;
};

} // namespace Korvane
