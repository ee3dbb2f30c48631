#pragma once

#include "updatemanager/src/scanner/VersionFinder.h"

#include <string>

namespace Korvane::UpdateManager {

// A version kept in a registry key. There is no registry on this platform, so such a rule keeps
// its texts (definition files are shared between platforms) and never finds anything.
class RegKeyVersionFinder : public VersionFinder
{
public:
    // `key` is split at its last "/" or "\" into parent and leaf; without a separator both get
    // the whole text.
    RegKeyVersionFinder(const std::wstring& key, const std::wstring& secondText, const std::wstring& thirdText);

    // `installed` = false, `version` untouched, false.
    bool Find(std::string& version, bool& installed) const override;

    const std::wstring& GetKeyParent() const { return keyParent; }
    const std::wstring& GetKeyLeaf() const { return keyLeaf; }
    const std::wstring& GetSecondText() const { return secondText; }
    const std::wstring& GetThirdText() const { return thirdText; }

private:
    std::wstring keyParent;
    std::wstring keyLeaf;
    std::wstring secondText;
    std::wstring thirdText;
    std::wstring reserved;
};

} // namespace Korvane::UpdateManager
