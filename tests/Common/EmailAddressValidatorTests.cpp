#include <gtest/gtest.h>

#include <string>

#include "Common/ZPEmailAddressValidator.h"

using namespace pellam;

namespace {

using Fault = ZPEmailAddressFault;

struct Case {
    std::string address;
    Fault fault;
    // What leaves the client, when taken and not the address itself.
    std::string ascii = {};
};

// Addresses people have, the ones the recipient fields used to refuse among
// them, and the edges of RFC 5322's dot-atom and of domain names.
TEST(EmailAddressValidator, TakesDeliverableAddressesAndSaysWhyOthersAreNot) {
    const std::string label63(63, 'q');
    const std::string local64(64, 'l');
    // 3 labels of 63 and one of 61 with their dots: 253 octets.
    const std::string domain253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'c');
    const std::string domain252 = domain253.substr(1);
    // "xn--" and 58 more octets as sent.
    const std::string uLabel = std::string(50, 'u') + "ü";
    const Case cases[] = {
        // Plain ones, and long and encoded top-level names.
        {"ann@example.de", Fault::None},
        {"ann@example.info", Fault::None},
        {"ANN@EXAMPLE.COM", Fault::None},
        {"ann@mail.sub-domain.example.co", Fault::None},
        {"ann@example.agency", Fault::None},
        {"ann@example." + label63, Fault::None},
        {"ann@example.xn--p1ai", Fault::None},
        {"ann@example.XN--P1AI", Fault::None},
        {"ann@xn--bcher-kva.xn--vermgensberatung-pwb", Fault::None},
        {"ann@3com.com", Fault::None},
        // Local parts the old pattern refused: every atext character.
        {"o'brien@example.ie", Fault::None},
        {"tom&jerry@example.com", Fault::None},
        {"a=b+c@example.org", Fault::None},
        {"first.last@example.com", Fault::None},
        {"!#$%&'*+-/=?^_`{|}~@example.com", Fault::None},
        {"a%b_c.d-e@example.com", Fault::None},
        {local64 + "@example.com", Fault::None},
        // 254 octets, the most a server takes.
        {"a@" + domain252, Fault::None},
        // Domains in their own script, sent in their ASCII form.
        {"info@müller.de", Fault::None, "info@xn--mller-kva.de"},
        {"admin@пример.рф", Fault::None, "admin@xn--e1afmkfd.xn--p1ai"},
        {"kontakt@BÜCHER.example", Fault::None, "kontakt@xn--bcher-kva.example"},
        {"mail@例え.テスト", Fault::None, "mail@xn--r8jz45g.xn--zckzah"},
        // The shape.
        {"", Fault::Shape},
        {"ann.example.com", Fault::Shape},
        {"@example.com", Fault::Shape},
        {"ann@", Fault::Shape},
        {"bo at pellam", Fault::Shape},
        // The local part: dots only between characters, no blank, no
        // bracket, no quote, ASCII only, 64 octets.
        {".test@example.org", Fault::LocalPartDots},
        {"test.@example.org", Fault::LocalPartDots},
        {"a..b@example.com", Fault::LocalPartDots},
        {local64 + "l@example.com", Fault::LocalPartTooLong},
        {" ann@example.com", Fault::LocalPartCharacter},
        {"ann lee@example.com", Fault::LocalPartCharacter},
        {"<ann@example.com>", Fault::LocalPartCharacter},
        {"Ann <ann@example.com>", Fault::LocalPartCharacter},
        {"\"ann\"@example.com", Fault::LocalPartCharacter},
        {"ann(note)@example.com", Fault::LocalPartCharacter},
        {"jürgen@example.com", Fault::LocalPartCharacter},
        // The domain: labels, hyphens at their ends, lengths, the top level.
        {"test@example..com", Fault::DomainDots},
        {"ann@.com", Fault::DomainDots},
        {"ann@example.com.", Fault::DomainDots},
        {"test@-example.org", Fault::LabelHyphen},
        {"test@example-.com", Fault::LabelHyphen},
        {"ann@example.co-", Fault::LabelHyphen},
        {"ann@" + label63 + "q.com", Fault::LabelTooLong},
        {"ann@example." + label63 + "q", Fault::LabelTooLong},
        {"ann@a." + domain253, Fault::DomainTooLong},
        // Each part within its own limit, the whole beyond any server's.
        {"ab@" + domain252, Fault::AddressTooLong},
        {local64 + "@" + domain253, Fault::AddressTooLong},
        // A domain in its own script too, counted as sent.
        {local64 + "@" + uLabel + "." + uLabel + "." + uLabel + "." + uLabel + ".de", Fault::AddressTooLong},
        {"ann@com", Fault::TopLevel},
        {"ann@example", Fault::TopLevel},
        {"ann@example.c", Fault::TopLevel},
        {"ann@example.c0m", Fault::TopLevel},
        {"ann@example.co-m", Fault::TopLevel},
        {"ann@example.xn--", Fault::LabelHyphen},
        {"ann@example.xn-p1ai", Fault::TopLevel},
        {"ann@example.p1ai", Fault::TopLevel},
        {"ann@192.0.2.1", Fault::TopLevel},
        {"ann@[192.0.2.1]", Fault::DomainCharacter},
        {"ann@example.com ", Fault::DomainCharacter},
        {"ann@b@example.com", Fault::DomainCharacter},
        {"ann@my_host.example.com", Fault::DomainCharacter},
        {std::string("ann@example.com\0x", 17), Fault::DomainCharacter},
        // Domains in their own script that IDNA refuses, or whose ASCII
        // form the rules above do.
        {"ann@exa mple.de", Fault::DomainCharacter},
        // A no-break space pasted from a web page.
        {"ann@exa\u00A0mple.de", Fault::DomainCharacter},
        {"ann@müller..de", Fault::DomainDots},
        {"ann@-müller.de", Fault::LabelHyphen},
        {"ann@" + std::string(40, 'x') + std::string(30, 'u') + "ü.de", Fault::LabelTooLong},
        {"ann@müller.d", Fault::TopLevel},
        {"ann@müller_x.de", Fault::DomainCharacter},
        // Characters that only look like a dot or an at sign, and that IDNA
        // refuses: the address they seem to make is not the one written.
        {"ann@example\u2024com", Fault::DomainCharacter},
        {"ann@evil.example\uFF20company.example", Fault::DomainCharacter},
        {"boss\uFF20company.example@evil.example", Fault::LocalPartCharacter},
        {"boss\uFE6Bcompany.example", Fault::Shape},
    };
    const ZPEmailAddressValidator validator;
    for (const Case& c : cases) {
        SCOPED_TRACE('"' + c.address + '"');
        const auto verdict = validator.verdictForAddress(c.address);
        EXPECT_EQ(verdict.fault, c.fault);
        EXPECT_EQ(validator.emailAddressIsValid(c.address), c.fault == Fault::None);
        if (c.fault == Fault::None) {
            EXPECT_EQ(verdict.asciiAddress, c.ascii.empty() ? c.address : c.ascii);
        } else {
            EXPECT_TRUE(verdict.asciiAddress.empty());
            EXPECT_NE(std::string(reasonKeyForVerdict(verdict)), "");
        }
    }
}

// A domain whose labels mix scripts as a browser would not show them passes
// for another: it is taken (the mail goes to its ASCII form, which is where
// it really goes) and marked to be shown in that form only, typed in its own
// script or in ASCII. A label in one script, or Japanese's usual mix, is not.
TEST(EmailAddressValidator, ADomainThatPassesForAnotherIsShownInASCII) {
    struct Lookalike {
        std::string address;
        bool looksLikeAnother;
        std::string ascii;
    };
    const Lookalike cases[] = {
        {"ann@ex\u0430mple.com", true, "ann@xn--exmple-4nf.com"},  // a Cyrillic "а"
        {"ann@xn--exmple-4nf.com", true, "ann@xn--exmple-4nf.com"},
        {"pay@p\u0430ypal.com", true, "pay@xn--pypal-4ve.com"},
        {"ann@g\u03BFogle.com", true, "ann@xn--gogle-rce.com"},  // a Greek "ο"
        {"ann@example.com", false, "ann@example.com"},
        {"info@müller.de", false, "info@xn--mller-kva.de"},
        {"admin@пример.рф", false, "admin@xn--e1afmkfd.xn--p1ai"},
        {"mail@例え.テスト", false, "mail@xn--r8jz45g.xn--zckzah"},
        {"mail@例え.jp", false, "mail@xn--r8jz45g.jp"},
        // Wholly in one other script, or Latin with a dotless i, and read
        // as a domain in ASCII.
        {"ann@\u0441\u043E\u0441\u043E.com", true, "ann@xn--n1aahb.com"},  // "сосо", Cyrillic
        {"ann@xn--n1aahb.com", true, "ann@xn--n1aahb.com"},
        {"ann@\u0430\u0440\u0440\u04CF\u0435.com", true, "ann@xn--80ak6aa92e.com"},  // "аррӏе"
        {"ann@\u0412\u0412\u0421.com", true, "ann@xn--b1aa9b.com"},  // "ВВС", Cyrillic capitals
        {"ann@g\u0131thub.com", true, "ann@xn--gthub-n4a.com"},
        {"ann@\u0441\u043E\u0441\u043E.\u0440\u0444", false, "ann@xn--n1aahb.xn--p1ai"},  // "сосо.рф"
        {"ann@stra\u00DFe.de", false, "ann@xn--strae-oqa.de"},
        {"ann@\u0395\u03BB\u03BB\u03AC\u03B4\u03B1.gr", false, "ann@xn--hxakic4aa.gr"},  // "Ελλάδα"
        // Characters that read as "/", "." or "@": the slashes stay in the
        // name, the full-width stop is a stop, and the ASCII form shows it.
        {"ann@example.com\u2044evil.com", true, "ann@example.xn--comevil-3d7c.com"},
        {"ann@a\u2215b.com", true, "ann@xn--ab-6bv.com"},
        {"ann@example\uFF0Ecom", true, "ann@example.com"},
        // An ideographic full stop is how Japanese is typed, and reads as
        // nothing else.
        {"mail@例え\u3002jp", false, "mail@xn--r8jz45g.jp"},
    };
    const ZPEmailAddressValidator validator;
    for (const Lookalike& c : cases) {
        SCOPED_TRACE('"' + c.address + '"');
        const auto verdict = validator.verdictForAddress(c.address);
        ASSERT_TRUE(verdict.valid());
        EXPECT_EQ(verdict.asciiAddress, c.ascii);
        EXPECT_EQ(verdict.looksLikeAnother, c.looksLikeAnother);
    }
}

// A refusal about a character names the whole character, as a person sees
// it, for the reason given on the lozenge.
TEST(EmailAddressValidator, ACharacterAtFaultIsNamedWhole) {
    const ZPEmailAddressValidator validator;
    EXPECT_EQ(validator.verdictForAddress("jürgen@example.com").character, "ü");
    EXPECT_EQ(validator.verdictForAddress("ann lee@example.com").character, " ");
    EXPECT_EQ(validator.verdictForAddress("ann@my_host.com").character, "_");
    EXPECT_EQ(std::string(reasonKeyForVerdict(validator.verdictForAddress("ann@my_host.com"))),
              "kAddressFaultDomainCharacter");
}

// Strings built to make a backtracking matcher try every split of a long
// domain (or overflow its stack) are answered in one pass.
TEST(EmailAddressValidator, AnswersLongHostileStrings) {
    const ZPEmailAddressValidator validator;
    std::string dots;
    for (int i = 0; i < 500'000; ++i) dots += "a.";
    EXPECT_EQ(validator.verdictForAddress("ann@" + dots + "!").fault, Fault::DomainCharacter);
    EXPECT_EQ(validator.verdictForAddress("ann@" + dots + "com").fault, Fault::DomainTooLong);
    EXPECT_EQ(
        validator.verdictForAddress(std::string(1'000'000, 'a') + "@" + std::string(1'000'000, 'a')).fault,
        Fault::LocalPartTooLong);
    EXPECT_EQ(validator.verdictForAddress(std::string(1'000'000, '.') + "@example.com").fault,
              Fault::LocalPartDots);
    EXPECT_EQ(validator.verdictForAddress(std::string(1'000'000, '@')).fault, Fault::Shape);
    std::string script;
    for (int i = 0; i < 200'000; ++i) script += "ü.";
    EXPECT_EQ(validator.verdictForAddress("ann@" + script + "de").fault, Fault::DomainTooLong);
}

}  // namespace
