#pragma once

#include "updatemanager/src/ProductInfo.h"

#include <string>

namespace Korvane::UpdateManager {

// Replaces the path macros "<data>", "<user>", "<pf86>" and "<pf64>" by their special folders
// (program data, home + "/", and the two program-files folders, empty here). Other bracketed
// words stay as they are.
std::string ExpandPathMacros(const std::string& text);

// Replaces "<name>", "<sku>", "<product_id>" and "<type>" by the product's fields, and any other
// "<X>" by the text of the child X of the product's `extra` when it has exactly one child of that
// name. Anything else stays as it is. An inserted text is not scanned again.
std::string ExpandPlaceholders(const std::string& text, const ProductInfo& product);

} // namespace Korvane::UpdateManager
