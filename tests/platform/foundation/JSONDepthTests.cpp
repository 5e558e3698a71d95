// How deeply a JSON text nests, measured without building it: brackets
// inside strings are text, and a text too deep is refused however large.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/JSONDepth.h"

namespace pellam {
namespace {

std::string nested(std::size_t depth, const std::string& inside = "") {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
    text += inside.empty() ? "1" : inside;
    for (std::size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
    return text;
}

TEST(JSONDepthTest, CountsArraysAndObjectsNotTheBracketsOfStrings) {
    struct Case {
        const char* what;
        std::string text;
        bool within;
    };
    const Case cases[] = {
        {"a number", "42", true},
        {"64 levels", nested(64), true},
        {"65 levels", nested(65), false},
        {"100,000 levels", nested(100'000), false},
        {"brackets in a string", nested(3, "\"" + std::string(1000, '[') + "\""), true},
        {"an escaped quote before brackets", nested(2, R"("\"[[[[")"), true},
        {"siblings are no deeper", "[" + std::string(5000, ' ') + "[],[],[[]],{\"a\":[]}]", true},
        // Not JSON: the parse that follows tells; measured up to the fault.
        {"broken early", "[[[x" + std::string(100, '['), true},
        {"broken deep", nested(100).substr(0, 250), false},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonNestsWithin(c.text), c.within) << c.what;
    EXPECT_TRUE(jsonNestsWithin(nested(3), 3));
    EXPECT_FALSE(jsonNestsWithin(nested(4), 3));
}

}  // namespace
}  // namespace pellam
