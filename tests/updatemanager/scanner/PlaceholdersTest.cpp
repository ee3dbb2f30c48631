/*
 * Tests ExpandPathMacros, which replaces <user> with the home folder plus a slash, <data> with the
 * program data folder, and <pf86> and <pf64> with nothing. Any other bracketed word is left as it
 * stands. It also tests ExpandPlaceholders, which fills in the product's own fields and any extra
 * child that occurs once, without scanning the inserted text again.
 */
#include "updatemanager/src/scanner/Placeholders.h"

#include "basictools/Settings.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Korvane::UpdateManager;

TEST(ExpandPathMacros, ReplacesTheFourMacrosOnly)
{
    Korvane::Testing::ScopedEnvironment environment;
    environment.Set("HOME", "/home/tester");
    Korvane::GetSettings().programDataFolder = "/srv/data/";
    // "<user>" adds its own trailing slash, so a slash written after "<data>Korvane" doubles it.
    // Upper case, unknown words and an unclosed "<" are left as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"<user>Applications/X.app", "/home/tester/Applications/X.app"},
        {"<data>Korvane/<user>", "/srv/data/Korvane//home/tester/"},
        {"<pf86>a<pf64>b", "ab"},
        {"<name>/<user>", "<name>//home/tester/"},
        {"<USER>", "<USER>"},
        {"a < b <user>", "a < b <user>"}, // the first "<" pairs with the only ">"
        {"<user", "<user"},
        {"no macro", "no macro"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ExpandPathMacros(text), expected) << text;
}

TEST(ExpandPathMacros, HomeFolderWithoutHomeStaysATilde)
{
    Korvane::Testing::ScopedEnvironment environment;
    environment.Unset("HOME");
    // Without HOME, "<user>" falls back to "~/".
    EXPECT_EQ(ExpandPathMacros("<user>x"), "~/x");
}

TEST(ExpandPlaceholders, ReplacesFieldsAndUniqueExtraChildren)
{
    ProductInfo product({"1234", "firmware"}, "Delay", "1.0", "");
    product.extra.put("folder", "Apps");
    product.extra.put("loop", "<folder>");
    // Two children under one key, so "<twice>" is not unique and stays unreplaced.
    product.extra.add("twice", "a");
    product.extra.add("twice", "b");
    // The dot makes a child "child" under "nested", so "<nested>" finds one node with empty text.
    product.extra.put("nested.child", "deep");

    const std::pair<std::string, std::string> cases[] = {
        {"<name>/<sku>/<product_id>/<type>", "Delay/1234/1234/firmware"},
        {"<folder>/<name>.app", "Apps/Delay.app"},
        {"<loop>", "<folder>"}, // an inserted text is not scanned again
        {"<twice>", "<twice>"},
        {"<nested>", ""},       // the child exists once: its own text, empty
        {"<nested.child>", "<nested.child>"},
        {"<missing>-<name>", "<missing>-Delay"},
        {"<user>", "<user>"},
        {"<<name>>", "<<name>>"}, // the word is "<name": unknown
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ExpandPlaceholders(text, product), expected) << text;
}
