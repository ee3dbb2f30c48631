#pragma once

#include "updatemanager/src/ProductRecord.h"

#include <boost/property_tree/ptree_fwd.hpp>

namespace Korvane::UpdateManager {

// Applies one entry of the resources service's answer to `record`'s description (and to its
// info's name, when that is empty). False, with nothing changed, when the entry is for another
// product (neither "product_sku" nor "product_id" is the record's SKU); false, with the fields
// assigned before the error kept, when a required value is missing or malformed (logged in
// category "description"). Never throws.
bool AddResourceServerInfo(ProductRecord& record, const boost::property_tree::ptree& entry);

} // namespace Korvane::UpdateManager
