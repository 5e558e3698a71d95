// The body's way out and back: typed text → the stored HTML form → the text
// a reopened draft edits, read by the Qt document reader (offscreen).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QGuiApplication>

#include "MessageCompose/Body/ComposeBodyMarkup.h"

namespace pellam::compose {
namespace {

// The document reader needs the process's QGuiApplication; this binary's
// main makes none, so the first test that reads makes one for the rest.
void ensureGuiApplication() {
    if (QGuiApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "messagecompose_tests";
    static char* argv[] = {name, nullptr};
    static const auto app = std::make_unique<QGuiApplication>(argc, argv);
}

class ComposeBodyMarkupTest : public ::testing::Test {
  protected:
    void SetUp() override { ensureGuiApplication(); }
};

TEST_F(ComposeBodyMarkupTest, TypedTextComesBackAsTypedThroughTheStoredForm) {
    struct Case {
        const char* name;
        std::string typed;
        std::string stored;
    };
    const Case cases[] = {
        {"a less-than sign", "a<b", "a&lt;b"},
        {"an ampersand", "x & y", "x &amp; y"},
        {"typed markup", "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"three line breaks", "one\n\n\nfour", "one<br/><br/><br/>four"},
        {"signature only", "\n\n\nSent from Pellam", "<br/><br/><br/>Sent from Pellam"},
        {"non-ASCII",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
        {"an entity typed as text", "&amp;", "&amp;amp;"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stored = composeBodyHTML(c.typed);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(reopenedBodyText(stored), c.typed);
    }
}

// A draft kept by the service's web pages with no text: edited and sent as
// text, its markup would reach the recipient as escaped tags.
TEST_F(ComposeBodyMarkupTest, AStoredBodyWithNoTextComesBackEmpty) {
    for (const std::string stored : {"<img src='https://tracker.example.test/p.gif'>", "<div></div>",
                                     "<p> </p>", "<div><br></div>", "<div><img src=\"cid:part1\"></div>"}) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(reopenedBodyText(stored), "");
    }
    EXPECT_EQ(reopenedBodyText("<p>Hello <b>there</b></p>"), "Hello there");
    EXPECT_EQ(reopenedBodyText(""), "");
}

}  // namespace
}  // namespace pellam::compose
