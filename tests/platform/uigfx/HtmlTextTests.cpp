/*
 * Checks the plain text a reader gets from an HTML string, and that making it loads nothing the
 * markup points to. A table pairs markup with the exact UTF-8 text expected, a second test
 * collects the URLs that were refused through the optional out-parameter, and the last converts
 * one string on several threads at once. Addresses in the markup point at the local machine or at
 * a temporary file, so nothing here depends on a network.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QUrl>

#include "platform/uigfx/HtmlText.h"
#include "support/TempHome.h"

using namespace pellam;
using namespace pellam::ui;

namespace {

TEST(HtmlText, TheTextAReaderSees) {
    struct Case {
        const char* label;
        std::string html;
        std::string text;
    };
    // Some literals are split in two because a hex escape takes every hex digit after it: written
    // in one piece, the b after \xA8 would become part of the escape. In the row on neighbouring
    // references, &#82320; starts with the digits of &#8232; but is U+14190, so a reference has to
    // be matched by its whole number and not by a prefix.
    const Case cases[] = {
        {"empty", "", ""},
        {"escaped less-than", "a&lt;b", "a<b"},
        {"escaped ampersand", "x &amp; y", "x & y"},
        {"escaped markup stays text", "&lt;b&gt;x&lt;/b&gt;", "<b>x</b>"},
        {"markup is read", "<b>x</b>", "x"},
        {"three line breaks", "a<br/><br/><br/>b", "a\n\n\nb"},
        {"line breaks as typed in html", "a<br>b<BR />c", "a\nb\nc"},
        {"paragraphs", "<p>one</p><p>two</p>", "one\ntwo"},
        {"non-ASCII, written and as entities", "caf\xC3\xA9 &eacute; &#x1F600; \xE6\x97\xA5\xE6\x9C\xAC",
         "caf\xC3\xA9 \xC3\xA9 \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC"},
        {"an unknown entity stays as written", "&bogus; &amp;amp;", "&bogus; &amp;"},
        {"non-breaking spaces",
         "a&nbsp;b&#160;c\xC2\xA0"
         "d",
         "a b c d"},
        {"line separator, written",
         "a\xE2\x80\xA8"
         "b",
         "a\nb"},
        {"line separator, as references", "a&#x2028;b&#8232;c&#X02028;d&#8232e", "a\nb\nc\nd\ne"},
        {"line separator in preformatted text",
         "<pre>a\xE2\x80\xA8"
         "b</pre>",
         "a\nb"},
        {"other references near it stay", "&#x2027;&#x2029;&#82320;", "\xE2\x80\xA7\n\xF0\x94\x86\x90"},
        {"paragraph separator",
         "a&#x2029;b\xE2\x80\xA9"
         "c",
         "a\nb\nc"},
        {"a stray stand-in character is dropped",
         "a\xEF\xB7\x92"
         "b",
         "ab"},
        {"blanks collapse", "a  \n  b", "a b"},
        {"preformatted text keeps them", "<pre>a\n  b</pre>", "a\n  b"},
        {"script",
         "<script>document.write('evil')</script>shown<script src=\"http://127.0.0.1:9/s.js\"></script>",
         "shown"},
        {"style and title",
         "<html><head><title>T</title><style>p{color:red}</style></head><body>b</body></html>", "b"},
        {"picture with a remote source", "before<img src=\"http://127.0.0.1:9/pic.png\" alt=\"alt\">after",
         "beforeafter"},
        {"link in the body", "<p>x</p><link rel=stylesheet href=\"http://127.0.0.1:9/a.css\"><p>mid</p>end",
         "x\nmid\nend"},
        {"link with a quoted >, in capitals", "<LINK REL=stylesheet HREF='a>b.css'>A<link/>B<link href=x />C",
         "ABC"},
        {"link in the head",
         "<html><head><link rel=icon href=\"http://127.0.0.1:9/i\"></head><body>body</body>", "body"},
        {"an unclosed link tag", "text<link href=\"x", "text"},
        {"nested lists and paragraphs",
         "<ul><li>a<ol><li><p>b</p></li><li>c</li></ol></li><li>d</li></ul><p>e</p>", "a\nb\nc\nd\ne"},
        {"nested paragraphs in blocks", "<div><p>one<br/>two</p><blockquote><p>three</p></blockquote></div>",
         "one\ntwo\nthree"},
    };
    for (const Case& c : cases) {
        // The label is printed on failure, and the loop goes on, so one run shows every row that
        // fails.
        EXPECT_EQ(htmlToPlainText(c.html), c.text) << c.label;
    }
}

// Every resource the markup names is asked of the document and answered
// with nothing: a style sheet that sits readable on disk is not applied
// (it would keep the blanks), and no picture is loaded.
TEST(HtmlText, ResourcesAreAskedForAndAnsweredWithNothing) {
    const test::TempHome home;
    const auto sheet = home.path() / "keep-blanks.css";
    // The stream is a temporary, so the sheet is written out and closed when this statement ends,
    // before the conversion could read it.
    std::ofstream(sheet) << "p { white-space: pre }\n";
    const std::string sheetUrl =
        QUrl::fromLocalFile(QString::fromStdString(sheet.string())).toString().toStdString();
    const std::string background = "http://127.0.0.1:9/background.png";
    const std::string picture = "http://127.0.0.1:9/picture.png";

    std::vector<std::string> refused;
    // The markup names its resources by three routes: a link element, a background in an inline
    // style and an img element.
    const std::string text =
        htmlToPlainText("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"" + sheetUrl +
                            "\"></head><body><p>a   b</p><div style=\"background-image:url(" + background +
                            ")\">c</div><img src=\"" + picture + "\"></body></html>",
                        &refused);

    // One blank between a and b shows that the sheet had no effect: under white-space: pre all
    // three would remain.
    EXPECT_EQ(text, "a b\nc");
    EXPECT_NE(std::find(refused.begin(), refused.end(), sheetUrl), refused.end());
    EXPECT_NE(std::find(refused.begin(), refused.end(), background), refused.end());
    // The picture may be among the refused but need not be; what must not appear is a URL the
    // markup never named.
    for (const std::string& url : refused) {
        EXPECT_TRUE(url == sheetUrl || url == background || url == picture) << url;
    }
}

// Each call has a document of its own: threads other than the GUI thread
// convert at the same time as it, background pictures included (Qt reads
// those differently off the GUI thread).
TEST(HtmlText, ConvertsOnAnyThread) {
    const std::string html =
        "<p style=\"background-image:url(http://127.0.0.1:9/b.png)\">a&lt;b</p><pre>c\n d</pre>";
    const std::string expected = "a<b\nc\n d";
    // Sized before the threads start, so the references they hold stay valid. Each thread writes
    // only its own element, which is why no lock is needed.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::string& result : results) {
        threads.emplace_back([&html, &result] {
            for (int i = 0; i < 20; ++i) result = htmlToPlainText(html);
        });
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(htmlToPlainText(html), expected);
    // Joining comes before the results are read and before the strings the threads refer to go out
    // of scope.
    for (std::thread& t : threads) t.join();
    for (const std::string& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
