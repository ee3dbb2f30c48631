#pragma once

#include "updatemanager/src/ProductKey.h"

#include <string>

namespace Korvane::UpdateManager {

// Writes `notes` (UTF-8 HTML) as the page `folder` + "/" + type + "_" + SKU + ".html", under a
// small style header, and returns its "file://" URL. `folder` is created when only it is
// missing. Returns empty, writing nothing, when its parent folder does not exist, when the key
// cannot name a file in it, or when the file cannot be opened; throws the file-system library's
// error when the folder cannot be created.
std::string WriteReleaseNotesPage(const std::string& folder, const ProductKey& key, const std::string& notes);

// The style header the page begins with (two line feeds separate it from the notes).
extern const char* const ReleaseNotesStyle;

} // namespace Korvane::UpdateManager
