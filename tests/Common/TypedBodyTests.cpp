// The typed body's HTML form and the way back: what is typed comes back
// exactly, and a body in any other form is told apart.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Common/TypedBody.h"

namespace pellam::test {
namespace {

TEST(TypedBodyTest, TypedTextGoesToTheFormAndBackExactly) {
    const struct {
        std::string typed;
        std::string html;
    } cases[] = {
        {"a<b", "a&lt;b"},
        {"x & y", "x &amp; y"},
        {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"one\n\n\ntwo", "one<br/><br/><br/>two"},
        {"\n\n\n-- \nAlex", "<br/><br/><br/>-- <br/>Alex"},
        {"Grüße, 日本  two  spaces", "Grüße, 日本  two  spaces"},
        {"&amp; typed as is", "&amp;amp; typed as is"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(typedBodyHTML(c.typed), c.html) << c.typed;
        EXPECT_EQ(typedTextOfBodyHTML(c.html), std::optional<std::string>(c.typed)) << c.html;
    }
}

TEST(TypedBodyTest, ABodyTheFormNeverWritesIsNotReadAsTyped) {
    for (const char* html : {"<b>x</b>", "a<br>b", "&nbsp;", "&#60;", "a > b", "<br/", "&amp"})
        EXPECT_EQ(typedTextOfBodyHTML(html), std::nullopt) << html;
}

}  // namespace
}  // namespace pellam::test
