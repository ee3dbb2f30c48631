/*
 * Keeps the texts of a registry rule, with the key split into parent and leaf, without ever
 * reading anything.
 */
#include "updatemanager/src/scanner/RegKeyVersionFinder.h"

namespace Korvane::UpdateManager {

RegKeyVersionFinder::RegKeyVersionFinder(const std::wstring& key, const std::wstring& secondText,
                                         const std::wstring& thirdText)
    : secondText(secondText), thirdText(thirdText)
{
    // Example: "HKLM\Software\App" gives parent "HKLM\Software" and leaf "App".
    const std::wstring::size_type separator = key.find_last_of(L"/\\");
    if (separator == std::wstring::npos)
    {
        keyParent = key;
        keyLeaf = key;
    }
    else
    {
        keyParent = key.substr(0, separator);
        keyLeaf = key.substr(separator + 1);
    }
}

bool RegKeyVersionFinder::Find(std::string&, bool& installed) const
{
    installed = false;
    return false;
}

} // namespace Korvane::UpdateManager
