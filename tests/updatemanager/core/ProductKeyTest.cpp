/*
 * ProductKey orders by SKU then type as raw bytes and works as a map key; ProductInfo's
 * constructor sets four fields and leaves the rest at defaults.
 */
#include "updatemanager/src/ProductInfo.h"
#include "updatemanager/src/ProductKey.h"

#include <gtest/gtest.h>

#include <map>

using namespace Korvane::UpdateManager;

TEST(ProductKey, OrdersBySkuThenTypeBytewise)
{
    // Ascending order: "AB" after "A" whatever the type shows the SKU is compared first. "B"
    // before "a", and bytes above 0x7F sorting last, show plain unsigned byte order.
    const ProductKey ordered[] = {
        {"", "soft"}, {"A", "firmware"}, {"A", "soft"}, {"AB", ""}, {"B", "manual"}, {"a", "soft"}, {"\xc3\xa9", "soft"},
    };
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i)
    {
        EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
        EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
        EXPECT_NE(ordered[i], ordered[i + 1]);
    }
    EXPECT_EQ(ProductKey("A", "soft"), ProductKey("A", "soft"));

    // Assigning an equal key twice keeps one entry holding the last value.
    std::map<ProductKey, int> map;
    map[{"B", "soft"}] = 2;
    map[{"A", "soft"}] = 1;
    map[{"A", "soft"}] = 3;
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.begin()->second, 3);
}

TEST(ProductInfo, ConstructorFillsItsFieldsAndLeavesDefaults)
{
    const ProductInfo info({"SKU1", "soft"}, "Name", "0.0", "/tmp/x");
    EXPECT_EQ(info.Key(), ProductKey("SKU1", "soft"));
    EXPECT_EQ(info.name, "Name");
    EXPECT_EQ(info.localVersion, "0.0");
    EXPECT_EQ(info.extractFolder, "/tmp/x");
    EXPECT_TRUE(info.queryServer);
    EXPECT_FALSE(info.queryArmToo);
    EXPECT_FALSE(info.uninstallerAvailable);
    EXPECT_EQ(info.uninstallerIndex, 0u);
    EXPECT_TRUE(info.uninstallerPaths.empty());
    EXPECT_TRUE(info.extra.empty());
}
