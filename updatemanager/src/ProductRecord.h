#pragma once

#include "updatemanager/src/ProductInfo.h"
#include "updatemanager/src/web/ProductDescription.h"

namespace Korvane::UpdateManager {

// The manager's record of one product: what is known locally and what the resources service
// says of its latest release. A plain value, copied whole.
struct ProductRecord
{
    ProductInfo info;               // local knowledge
    ProductDescription description; // latest release
};

} // namespace Korvane::UpdateManager
