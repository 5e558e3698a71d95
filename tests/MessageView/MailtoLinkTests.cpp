// Mail links taken apart for compose; their addresses pass the check typed
// addresses pass (tested with the check itself).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MessageView/MailtoLink.h"

namespace pellam::messageview {
namespace {

using Addresses = std::vector<std::string>;

// Splitting at & and the first = comes before percent-decoding: in
// "subject=caf%C3%A9%20%26%20more%3D1+2" the decoded & and = stay in the subject, and + stays a
// plus. Addresses split after decoding, so %2C parts two of them just as a bare comma does. A
// value that does not decode to text, such as %ZZ or %FF%FE, costs only its own field. Of two
// subjects the first wins, while to= adds to the addresses in the path.
TEST(MailtoLinkTest, ALinkFillsToCcBccSubjectAndBody) {
    struct Case {
        const char* url;
        // Filled by position as to, cc, bcc, subject, body; swapping two members of the same type
        // would still compile and misread the rows.
        MailtoLink link;
    };
    const Case cases[] = {
        {"mailto:a@b.cc", {{"a@b.cc"}, {}, {}, "", ""}},
        {"mailto:a@b.cc?subject=Hi", {{"a@b.cc"}, {}, {}, "Hi", ""}},
        {"mailto:a@b.cc?subject=Re:%20lunch?&body=At%2012:30",
         {{"a@b.cc"}, {}, {}, "Re: lunch?", "At 12:30"}},
        {"mailto:a@b.cc?subject=caf%C3%A9%20%26%20more%3D1+2", {{"a@b.cc"}, {}, {}, "café & more=1+2", ""}},
        {"mailto:a@b.cc?body=line%20one%0D%0Aline%20two", {{"a@b.cc"}, {}, {}, "", "line one\nline two"}},
        {"mailto:a@b.cc,c@d.org", {{"a@b.cc", "c@d.org"}, {}, {}, "", ""}},
        {"mailto:a@b.cc%2C%20c@d.org", {{"a@b.cc", "c@d.org"}, {}, {}, "", ""}},
        {"mailto:first%2Blast@b.cc", {{"first+last@b.cc"}, {}, {}, "", ""}},
        {"mailto:a@b.cc?to=c@d.org&cc=e@f.net,g@h.io&bcc=i@j.info",
         {{"a@b.cc", "c@d.org"}, {"e@f.net", "g@h.io"}, {"i@j.info"}, "", ""}},
        {"mailto:?to=a@b.cc&subject=x", {{"a@b.cc"}, {}, {}, "x", ""}},
        {"MailTo:a@b.cc?SUBJECT=Up&Cc=e@f.net", {{"a@b.cc"}, {"e@f.net"}, {}, "Up", ""}},
        {"mailto:a@b.cc?subject=first&subject=second", {{"a@b.cc"}, {}, {}, "first", ""}},
        {"mailto:a@b.cc?in-reply-to=%3Cx@y%3E&x-evil=1&subject", {{"a@b.cc"}, {}, {}, "", ""}},
        {"mailto:", {{}, {}, {}, "", ""}},
        // Addresses a user could not type stay as written, for the field
        // to refuse with its alert and keep as text.
        {"mailto:not-an-address,a@b.cc", {{"not-an-address", "a@b.cc"}, {}, {}, "", ""}},
        {"mailto:Ann%20%3Ca@b.cc%3E", {{"Ann <a@b.cc>"}, {}, {}, "", ""}},
        {"mailto:a@b.cc,%20,", {{"a@b.cc"}, {}, {}, "", ""}},
        {"mailto:a@b.cc?cc=%ZZ@b.cc&subject=ok", {{"a@b.cc"}, {}, {}, "ok", ""}},
        {"mailto:a@b.cc?subject=%FF%FE&body=fine", {{"a@b.cc"}, {}, {}, "", "fine"}},
        {"mailto:a@b.cc#frag?subject=no", {{"a@b.cc"}, {}, {}, "", ""}},
        // Long and internationalised top-level names are addresses too.
        {"mailto:ann@example.agency,bo@xn--bcher-kva.xn--tckwe",
         {{"ann@example.agency", "bo@xn--bcher-kva.xn--tckwe"}, {}, {}, "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto link = MailtoLink::parse(c.url);
        // Even "mailto:" alone must give a link, with empty fields. The assert ends the test here,
        // since the lines below dereference the optional.
        ASSERT_TRUE(link.has_value());
        // Vectors compare in order, so addresses from the path must come before those from to=.
        EXPECT_EQ(link->to, c.link.to);
        EXPECT_EQ(link->cc, c.link.cc);
        EXPECT_EQ(link->bcc, c.link.bcc);
        EXPECT_EQ(link->subject, c.link.subject);
        EXPECT_EQ(link->body, c.link.body);
    }
}

TEST(MailtoLinkTest, OtherSchemesAreNoMailLinks) {
    // The scheme must open the string and end in its colon: "mailto:" inside a web address's path
    // does not count, nor does "mailto" bare.
    for (const char* url : {"https://a.test/mailto:a@b.cc", "mail:a@b.cc", "mailto", "", "tel:123"}) {
        EXPECT_FALSE(MailtoLink::parse(url).has_value()) << url;
    }
}

}  // namespace
}  // namespace pellam::messageview
