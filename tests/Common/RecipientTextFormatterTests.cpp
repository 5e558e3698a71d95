/*
 * Checks the two texts made from a message's participants: the one-name column of a list row and
 * the "From … to …" line. Small builders turn literals into recipients and messages, and each test
 * runs a table of labelled rows through one static formatter call, comparing the whole string. The
 * shared people are constants, so rows and tests don't depend on order.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/ZPRecipientTextFormatter.h"

using namespace pellam;

namespace {

// A null argument leaves that field as RecipientFields starts it, while "" assigns an empty
// string. Rows use both, since a missing name can arrive either way and must fall back to the
// address.
RecipientFields person(const char* name, const char* email) {
    RecipientFields r;
    // Assigning a null char pointer to a string is undefined, hence the check before each
    // assignment.
    if (name != nullptr) r.name = name;
    if (email != nullptr) r.email = email;
    return r;
}

const RecipientFields ann = person("Ann", "ann@example.com");
const RecipientFields bob = person("Bob", "bob@example.com");
// Empty name here, unset name in the next constant: keep the two different, or one of the
// fallbacks goes untested.
const RecipientFields carl = person("", "carl@example.com");
const RecipientFields me = person(nullptr, "me@example.com");

// The three lists have the same type, so swapping them still compiles and shows up just as a wrong
// name or count.
MessageParticipants message(bool sentSide, std::optional<RecipientFields> sender,
                            std::vector<RecipientFields> to, std::vector<RecipientFields> cc = {},
                            std::vector<RecipientFields> bcc = {}) {
    return MessageParticipants{sentSide, std::move(sender), std::move(to), std::move(cc), std::move(bcc)};
}

TEST(RecipientText, SenderColumnOfAListRow) {
    struct Case {
        const char* label;
        // The member hides the message() builder inside the struct alone; the rows below are
        // outside that scope and still call the function.
        MessageParticipants message;
        const char* expected;
    };
    // A received row expects the sender, a sent one the first recipient in the order to, cc, bcc,
    // plus the number left over. With Bob and Ann in to and Carl in bcc, three recipients give
    // "Bob and 2 more".
    const Case cases[] = {
        {"received, named sender", message(false, ann, {bob}), "Ann"},
        {"received, unnamed sender", message(false, carl, {bob}), "carl@example.com"},
        {"received, no sender", message(false, std::nullopt, {bob}), ""},
        {"sent to a, cc b", message(true, me, {ann}, {bob}), "Ann and 1 more"},
        {"sent, bcc only", message(true, me, {}, {}, {carl}), "carl@example.com"},
        {"outbox, three recipients", message(true, me, {bob, ann}, {}, {carl}), "Bob and 2 more"},
        {"draft without recipients", message(true, me, {}), "No Recipient"},
        // A name that is itself another address would pass the sender off
        // as someone else: the real address shows instead.
        {"a name that is another address",
         message(false, person("boss@company.example", "other@evil.example"), {bob}), "other@evil.example"},
        {"a name that is another address with a full-width at sign",
         message(false, person("boss\uFF20company.example", "other@evil.example"), {bob}),
         "other@evil.example"},
        {"sent to a name that is another address",
         message(true, me, {person("\"boss@company.example\"", "other@evil.example")}), "other@evil.example"},
        {"a name that is its own address in capitals",
         message(false, person("Ann@Example.com", "ann@example.com"), {bob}), "Ann@Example.com"},
        {"a name with a spaced at sign", message(false, person("Ann @ Sales", "ann@example.com"), {bob}),
         "Ann @ Sales"},
        // A domain that passes for an ASCII one reads as its ASCII form,
        // whether it shows as the address or as a name that repeats it.
        {"unnamed sender from a look-alike domain",
         message(false, person(nullptr, "support@g\u0131thub.com"), {bob}), "support@xn--gthub-n4a.com"},
        {"sender named with its own look-alike address",
         message(false, person("support@g\u0131thub.com", "support@g\u0131thub.com"), {bob}),
         "support@xn--gthub-n4a.com"},
        {"sender named with the address its look-alike passes for",
         message(false, person("support@github.com", "support@g\u0131thub.com"), {bob}),
         "support@xn--gthub-n4a.com"},
        {"sent to a look-alike domain", message(true, me, {person("", "ann@\u0441\u043e\u0441\u043e.com")}),
         "ann@xn--n1aahb.com"},
        {"a plain name beside a look-alike domain",
         message(false, person("Ann Lee", "ann@\u0441\u043e\u0441\u043e.com"), {bob}), "Ann Lee"},
        {"a domain in its own script stays as written",
         message(false, person(nullptr, "info@\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444"), {bob}),
         "info@\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444"},
    };
    // Several rows expect the same text, so the label is what tells a failing row apart.
    for (const auto& c : cases)
        EXPECT_EQ(ZPRecipientTextFormatter::senderTextOfMessage(c.message), c.expected) << c.label;
}

TEST(RecipientText, FromToLineNamesTheUserAsYou) {
    // Capitals on purpose: the stored address of `me` is lower case, so "me" appears in the rows
    // below just when the user's address is matched without regard to its case.
    const std::optional<std::string> user = "Me@Example.com";
    struct Case {
        const char* label;
        MessageParticipants message;
        std::optional<std::string> user;
        const char* expected;
    };
    // The user is named first wherever they stand in the list: Bob, me and Carl in cc make three,
    // so "me and 2 more". Bcc isn't shown here, unlike in the sender column: Bob in bcc alone
    // gives "Unknown". Without an "and N more" the text ends in a space, which the comparison
    // includes.
    const Case cases[] = {
        {"user to user", message(false, person("Me", "ME@example.com"), {me}), user, "From me to me "},
        {"to another", message(false, ann, {bob}), user, "From Ann to Bob "},
        {"user among several", message(false, ann, {bob, me}, {carl}), user, "From Ann to me and 2 more"},
        {"first other unnamed", message(false, ann, {carl}, {bob}), user,
         "From Ann to carl@example.com and 1 more"},
        {"nobody", message(false, ann, {}, {}, {bob}), user, "From Ann to Unknown "},
        {"sender without name or address", message(false, person("", nullptr), {bob}), user, "From  to Bob "},
        // The stored address is compared as stored: capitals make it someone else.
        {"user stored in capitals", message(false, ann, {person(nullptr, "Me@Example.com")}), user,
         "From Ann to Me@Example.com "},
        {"nobody signed in", message(false, ann, {me}), std::nullopt, "From Ann to me@example.com "},
        {"names that are other addresses",
         message(false, person("boss@company.example", "x@evil.example"),
                 {person("ceo@company.example", "y@evil.example")}),
         user, "From x@evil.example to y@evil.example "},
    };
    // The user comes from the row, so that one row can stand for nobody being signed in.
    for (const auto& c : cases) {
        EXPECT_EQ(ZPRecipientTextFormatter::recipientsStringForMessage(c.message, c.user), c.expected)
            << c.label;
    }
}

}  // namespace
