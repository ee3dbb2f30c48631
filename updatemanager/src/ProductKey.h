#pragma once

#include <string>
#include <tuple>

namespace Korvane::UpdateManager {

// Identifies a product everywhere in the manager: its SKU and its kind ("soft", "firmware",
// "manual"). Keys order by `sku`, then `type`, each compared bytewise as unsigned bytes (what
// std::string's comparison does), a proper prefix before the longer string.
struct ProductKey
{
    std::string sku;
    std::string type;

    ProductKey() = default;
    ProductKey(std::string sku, std::string type) : sku(std::move(sku)), type(std::move(type)) {}

    friend bool operator<(const ProductKey& a, const ProductKey& b)
    {
        return std::tie(a.sku, a.type) < std::tie(b.sku, b.type);
    }
    friend bool operator==(const ProductKey& a, const ProductKey& b) { return a.sku == b.sku && a.type == b.type; }
    friend bool operator!=(const ProductKey& a, const ProductKey& b) { return !(a == b); }
};

} // namespace Korvane::UpdateManager
