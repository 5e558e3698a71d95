// What predicates mean (checked against known answers, through SQL and in
// memory alike), and how they refuse what they cannot run: formats that do
// not parse, key paths the model does not have, arguments of the wrong kind,
// and arguments that try to become SQL.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "platform/store/PredicateTestWorld.h"
#include "platform/store/StoreTestValues.h"

namespace pellam::store::testing {
namespace {

using Args = std::vector<PredicateArgument>;
using List = std::vector<Value>;
using Attrs = std::vector<std::pair<const char*, Value>>;

using namespace testvalues;

// The smallest value that does not fit a signed 64-bit integer. Its bits read as INT64_MIN once
// stored in SQLite, so a plain signed comparison would order it below zero.
constexpr std::uint64_t kTop = 0x8000000000000000ull;  // 2^63

// One message (with the given attributes) in folder "Inbox" of account
// "a@x.com", sent to one recipient "Bob" <b@y.org>, with no sender.
struct Truth {
    // Attributes not listed here stay unset, so an empty list gives a message on which each
    // attribute reads as no value.
    Attrs message;
    const char* format;
    Args args;
    // Whether the predicate selects the message; one answer stands for both SQL and memory.
    bool expected;
};

// Text for the trace of a failing row. An empty list gets its own wording, since having no
// attribute set is what several rows are about.
std::string describeAttributes(const Attrs& attrs) {
    if (attrs.empty()) return "no attribute set";
    std::string out;
    for (const auto& [key, value] : attrs)
        out += (out.empty() ? "" : ", ") + std::string(key) + " = " + describe(value);
    return out;
}

// A comparison with a missing value is false, and NOT turns that into true: without a subject,
// "subject BEGINSWITH ''" fails but "NOT subject BEGINSWITH 'a'" holds. "retrieved != YES" also
// fails when retrieved is unset; only a test against nil finds the gap. The precedence rows use
// values for which a wrong grouping gives the other answer: with flagged true and the rest false,
// "flagged OR draft AND retrieved" is true, while grouping the OR first would make it false.
std::vector<Truth> truths() {
    return {
        // Texts: exact by default; [c] folds case fully, [d] drops accents.
        {{{"subject", s("Straße")}}, "subject =[c] 'STRASSE'", {}, true},
        {{{"subject", s("Straße")}}, "subject = 'strasse'", {}, false},
        {{{"subject", s("café")}}, "subject =[d] 'cafe'", {}, true},
        {{{"subject", s("café")}}, "subject =[c] 'cafe'", {}, false},
        {{{"subject", s("CAFÉ")}}, "subject ==[cd] 'cafe'", {}, true},
        {{{"subject", s("e\xCC\x81")}}, "subject =[d] 'e'", {}, true},
        {{{"subject", s("e\xCC\x81")}}, "subject =[c] 'é'", {}, true},
        {{{"subject", s("e\xCC\x81")}}, "subject = 'é'", {}, false},
        {{{"subject", s("B")}}, "subject < 'a'", {}, true},
        {{{"subject", s("B")}}, "subject <[c] 'a'", {}, false},
        {{{"subject", s("abc")}}, "subject BEGINSWITH ''", {}, true},
        {{}, "subject BEGINSWITH ''", {}, false},
        {{}, "NOT subject BEGINSWITH 'a'", {}, true},
        {{{"subject", s("abc")}}, "subject ENDSWITH[c] 'BC'", {}, true},
        {{{"subject", s("café")}}, "subject CONTAINS[cd] 'E'", {}, true},
        {{{"subject", s("café")}}, "subject CONTAINS 'E'", {}, false},
        // LIKE: * and ? are the wildcards; % and _ are plain characters.
        {{{"subject", s("100%")}}, "subject LIKE '100%'", {}, true},
        {{{"subject", s("1000")}}, "subject LIKE '100%'", {}, false},
        {{{"subject", s("50_50")}}, "subject LIKE '50?50'", {}, true},
        {{{"subject", s("50x50")}}, "subject LIKE '50_50'", {}, false},
        {{{"subject", s("abc")}}, "subject LIKE 'a*'", {}, true},
        {{{"subject", s("ABC")}}, "subject LIKE 'a*'", {}, false},
        {{{"subject", s("ABC")}}, "subject LIKE[c] 'a*'", {}, true},
        {{{"subject", s("a*b")}}, "subject LIKE 'a\\\\*b'", {}, true},
        {{{"subject", s("axb")}}, "subject LIKE 'a\\\\*b'", {}, false},
        {{{"subject", s("")}}, "subject LIKE '*'", {}, true},
        {{{"subject", s("")}}, "subject LIKE '?'", {}, false},
        {{{"subject", s("日本")}},
         "subject LIKE '?"
         "?'",
         {},
         true},
        {{{"subject", s("日本")}}, "subject LIKE '?'", {}, false},
        {{{"subject", s("naïve")}}, "subject LIKE[d] 'naive'", {}, true},
        {{{"subject", s("abcabc")}}, "subject LIKE '*c*c'", {}, true},
        {{{"subject", s("ab")}}, "subject LIKE '*a*b*c'", {}, false},
        {{{"subject", s("it's")}}, "subject = 'it\\'s' AND subject = \"it's\"", {}, true},

        // Unsigned 64-bit values keep their value above INT64_MAX.
        {{{"msgType", u(UINT64_MAX)}}, "msgType > 0", {}, true},
        {{{"msgType", u(UINT64_MAX)}}, "msgType = -1", {}, false},
        {{{"msgType", u(UINT64_MAX)}}, "msgType > %@", {i(INT64_MAX)}, true},
        {{{"msgType", u(UINT64_MAX)}}, "msgType > 1.0e19", {}, true},
        {{{"msgType", u(UINT64_MAX)}}, "msgType < 1.9e19", {}, true},
        {{{"msgType", u(UINT64_MAX)}}, "msgType = %@", {u(UINT64_MAX)}, true},
        {{{"msgType", u(UINT64_MAX)}}, "(msgType & 8) = 8", {}, true},
        {{{"msgType", u(kTop)}}, "(msgType & %@) = %@", {u(kTop), u(kTop)}, true},
        {{{"msgType", u(kTop)}}, "msgType > 9223372036854775807", {}, true},
        {{{"msgType", u(kTop)}}, "msgType = 9223372036854775808", {}, true},
        {{{"msgType", u(kTop)}}, "msgType = 9.223372036854775808e18", {}, true},
        {{{"msgType", u(8)}}, "%@ = (msgType & %@)", {i(8), i(8)}, true},
        {{{"msgType", u(7)}}, "%@ = (msgType & %@)", {i(8), i(8)}, false},
        {{}, "%@ = (msgType & %@)", {i(8), i(8)}, false},
        {{{"size", i(INT64_MAX)}}, "size < %@", {u(UINT64_MAX)}, true},
        {{{"size", i(INT64_MAX)}}, "size = %@", {u(INT64_MAX)}, true},
        {{{"size", i(-1)}}, "size = %@", {u(UINT64_MAX)}, false},
        {{{"size", i(-1)}}, "size < %@", {u(UINT64_MAX)}, true},
        {{{"size", i(INT64_MAX)}}, "size = 9223372036854775807.0", {}, false},
        {{{"size", i(9007199254740993)}}, "size > 9007199254740992.0", {}, true},
        {{{"size", i(9007199254740993)}}, "size = 9007199254740992.0", {}, false},
        {{{"size", i(42)}}, "size = %d", {i(42)}, true},
        {{{"size", i(-5)}}, "size = -5 AND size < 0x10", {}, true},
        {{{"received", 0.5}}, "received < 1 AND received > 0", {}, true},
        {{{"received", 1.0}}, "received = 1", {}, true},

        // Booleans: YES and NO are 1 and 0; no value is neither.
        {{{"retrieved", true}}, "retrieved = 1", {}, true},
        {{{"retrieved", true}}, "retrieved = TRUE AND retrieved == YES", {}, true},
        {{{"retrieved", false}}, "retrieved = NO", {}, true},
        {{{"retrieved", false}}, "retrieved = nil", {}, false},
        {{{"retrieved", false}}, "retrieved != YES", {}, true},
        {{}, "retrieved = NO", {}, false},
        {{}, "retrieved = FALSE", {}, false},
        {{}, "retrieved != YES", {}, false},
        {{}, "NOT retrieved = YES", {}, true},
        {{}, "retrieved = nil", {}, true},
        {{}, "retrieved == NULL", {}, true},
        {{}, "retrieved != nil", {}, false},
        {{}, "retrieved < 1", {}, false},
        {{{"locallyDeleted", false}},
         "folder.account.email = %@ and locallyDeleted = nil",
         {s("a@x.com")},
         false},
        {{}, "folder.account.email = %@ and locallyDeleted = nil", {s("a@x.com")}, true},
        {{{"moved", false}}, "(moved = nil || moved = NO)", {}, true},

        // Precedence: NOT binds tighter than AND, AND tighter than OR.
        {{{"flagged", true}, {"draft", false}, {"retrieved", false}},
         "flagged = YES OR draft = YES AND retrieved = YES",
         {},
         true},
        {{{"flagged", true}, {"draft", false}, {"retrieved", false}},
         "NOT flagged = YES OR retrieved = NO",
         {},
         true},
        {{{"flagged", true}, {"draft", false}, {"retrieved", false}},
         "NOT (flagged = YES OR retrieved = NO)",
         {},
         false},
        {{{"flagged", true}, {"draft", false}}, "flagged = YES && !(draft = YES)", {}, true},
        {{{"flagged", true}, {"draft", false}}, "flagged = YES and not draft = YES", {}, true},

        // Relationships.
        {{}, "folder.account.email = 'a@x.com' AND folder.fid = 'Inbox'", {}, true},
        {{}, "folder.account.email = 'A@X.com'", {}, false},
        {{}, "folder.account.email ==[c] 'A@X.com'", {}, true},
        {{}, "ANY to.email = 'b@y.org'", {}, true},
        {{}, "to.name = 'Bob'", {}, true},
        {{}, "NOT ANY to.email = 'nobody'", {}, true},
        {{}, "'b@y.org' IN to.email", {}, true},
        {{}, "sender = nil AND folder != nil", {}, true},
        {{}, "sender.email = nil", {}, true},
        {{}, "folder.fid IN {'Draft', 'Inbox'}", {}, true},
        {{}, "not folder.fid in %@", {List{s("Draft"), s("Trash")}}, true},
    };
}

// Gives its tests a small chain of linked records in which only the message's attributes vary, so
// that the outcome of a row depends on the predicate and those attributes alone.
class PredicateMeaning : public ::testing::Test {
  protected:
    // The one message's primary key.
    static std::int64_t build(World& w, const Attrs& attrs) {
        // In a fresh world the keys follow the order of insertion: account 1, folder 2, message 3,
        // recipient 4. The message's key therefore differs from its folder's, and confusing the
        // two would change the result.
        Record& account = w.insert("Account");
        account.set("email", s("a@x.com"));
        Record& folder = w.insert("Folder");
        folder.set("fid", s("Inbox"));
        w.link(folder, "account", &account);
        Record& m = w.insert("Message");
        // An attribute name that Message does not have throws here, so a typing error in the table
        // cannot pass for an unset attribute.
        for (const auto& [k, v] : attrs) m.set(k, v);
        w.link(m, "folder", &folder);
        // Linked from the recipient's side, which puts it into the message's "to" list. No
        // "sender" is linked, and the rows that expect sender to be nil depend on that.
        Record& r = w.insert("Recipient");
        r.set("email", s("b@y.org")).set("name", s("Bob"));
        w.link(r, "to", &m);
        return *m.primaryKey();
    }
};

// Runs each row of the table twice, once as SQL over a written database and once over the records
// in memory, and holds both to the same answer. Comparing with a known answer, not just with each
// other, also catches a mistake that the two ways share.
TEST_F(PredicateMeaning, KnownAnswersThroughSqlAndInMemory) {
    for (const Truth& t : truths()) {
        SCOPED_TRACE(describePredicate(t.format, t.args) + " on a message with " +
                     describeAttributes(t.message));
        // A new world for each row, so attributes set for one row cannot leak into the next and
        // the message is the only one in its table.
        World w(predicateTestModel());
        const std::int64_t pk = build(w, t.message);
        // Must come after build, since the database does not follow later changes to the records.
        Db db = w.writeDatabase();
        auto p = Predicate::parse(t.format, t.args);
        // A row that does not parse ends the whole test, because *p could not be read; a wrong
        // answer below is only noted and the remaining rows still run.
        ASSERT_TRUE(p.ok()) << p.error().description;
        std::string sql;
        // selectSql fills sql while the comparison is evaluated, before the message is streamed,
        // so a failure prints the statement that was run.
        EXPECT_EQ(w.selectSql(db.get(), "Message", *p, &sql).count(pk) == 1, t.expected)
            << "through SQL: " << sql;
        EXPECT_EQ(w.selectMemory("Message", *p).count(pk) == 1, t.expected) << "in memory";
    }
}

// An object in a comparison stands for its primary key, whether it is the record itself (SELF) or
// the target of a to-one. With the keys given by build, "SELF = 3" and "folder = 2" both select
// the message.
TEST_F(PredicateMeaning, SelfAndObjectKeysCompareAsPrimaryKeys) {
    World w(predicateTestModel());
    const std::int64_t pk = build(w, {});
    // A Record always has a key, so the optional can be read directly. build inserts exactly one
    // folder, which makes front() the message's folder.
    const std::int64_t folderPk = *w.records("Folder").front()->primaryKey();
    Db db = w.writeDatabase();
    // pk + 100 is a key that no record has. It shows that IN looks past an element that does not
    // match.
    const std::vector<std::pair<const char*, Args>> selecting = {
        {"SELF = %@", {i(pk)}},
        {"SELF IN %@", {List{i(pk + 100), i(pk)}}},
        {"folder = %@", {i(folderPk)}},
        {"SELF.folder.fid = 'Inbox'", {}},
    };
    for (const auto& [format, args] : selecting) {
        SCOPED_TRACE(describePredicate(format, args));
        auto p = Predicate::parse(format, args);
        ASSERT_TRUE(p.ok()) << p.error().description;
        // Compares the whole set, so a key selected in addition to the message's would fail as
        // well.
        EXPECT_EQ(w.selectSql(db.get(), "Message", *p), std::set<std::int64_t>{pk});
        EXPECT_EQ(w.selectMemory("Message", *p), std::set<std::int64_t>{pk});
    }
}

// A subject that does not tell its primary key.
class KeylessMessage : public PredicateSubject {
  public:
    // The folder is borrowed and must outlive this object; null means a message in no folder.
    // primaryKey is not overridden here, so the base class answers for it.
    explicit KeylessMessage(const PredicateSubject* folder) : folder_(folder) {}
    // The model is a static object, so the returned reference stays valid after the call.
    const EntityDesc& entityDesc() const override { return *predicateTestModel().find("Message"); }
    Value attributeValue(const std::string&) const override { return NoValue{}; }
    const PredicateSubject* toOneTarget(const std::string& name) const override {
        // Any other to-one, such as sender, reads as nil.
        return name == "folder" ? folder_ : nullptr;
    }
    std::vector<const PredicateSubject*> toManyTargets(const std::string&) const override { return {}; }

  private:
    const PredicateSubject* folder_;
};

// Stands at the far end of a keyless message's folder relationship. It has no attributes and no
// targets, so all that a predicate can learn from it is that it exists.
class KeylessFolder : public PredicateSubject {
  public:
    const EntityDesc& entityDesc() const override { return *predicateTestModel().find("Folder"); }
    Value attributeValue(const std::string&) const override { return NoValue{}; }
    const PredicateSubject* toOneTarget(const std::string&) const override { return nullptr; }
    std::vector<const PredicateSubject*> toManyTargets(const std::string&) const override { return {}; }
};

// Being there and having a known key are separate questions. A nil test looks at whether there is
// an object, so "folder != nil" holds for a keyless folder, while "folder = 1" cannot hold without
// a key to compare. "NOT SELF IN {1}" is then true, being the negation of a comparison that did
// not hold.
TEST(PredicateMemory, AnObjectWithoutAKnownKeyIsStillNotNil) {
    const KeylessFolder folder;
    // folder is declared first because inFolder keeps a pointer to it. detached has the same
    // attributes and key state, so any difference between the two answers comes from the folder.
    const KeylessMessage inFolder(&folder), detached(nullptr);
    const std::vector<std::tuple<const char*, Args, bool, bool>> cases = {
        // format, arguments, holds for inFolder, holds for detached
        {"folder = nil", {}, false, true},
        {"folder != nil", {}, true, false},
        {"SELF != nil", {}, true, true},
        {"folder = %@", {i(1)}, false, false},
        {"NOT SELF IN %@", {List{i(1)}}, true, true},
    };
    for (const auto& [format, args, whenInFolder, whenDetached] : cases) {
        SCOPED_TRACE(describePredicate(format, args));
        auto p = Predicate::parse(format, args);
        ASSERT_TRUE(p.ok()) << p.error().description;
        // Evaluated directly and not through a World, whose records always have keys. This leaves
        // the in-memory way as the only one tested here.
        const auto forInFolder = p->evaluate(predicateTestModel(), inFolder);
        const auto forDetached = p->evaluate(predicateTestModel(), detached);
        // Checked apart from the value, so that an evaluation error is not taken for the answer
        // false.
        ASSERT_TRUE(forInFolder.ok()) << forInFolder.error().description;
        ASSERT_TRUE(forDetached.ok()) << forDetached.error().description;
        EXPECT_EQ(*forInFolder, whenInFolder) << "for a message in a folder";
        EXPECT_EQ(*forDetached, whenDetached) << "for a message in no folder";
    }
}

// says is a part of the message that must appear. offset counts from zero in the format string;
// where something is missing at the end, it equals the length of the format, as 12 does for
// "(email = 'a'".
struct ParseError {
    const char* format;
    Args args;
    const char* says;
    std::size_t offset;
};

// Each format fails for one reason, and the error must say which and where. In "mid IN {'a', mid}"
// offset 13 is the second mid, the element that is not a value, and not the start of the list.
TEST(PredicateParse, ErrorsNameTheProblemAndWhereItIs) {
    // Arguments are numbered from 1 in messages, while offsets start at 0. Both too few and too
    // many arguments are errors; a surplus is reported at the end of the format. Key paths and
    // values have separate placeholders, and each refuses the other's argument. In the last row
    // "#AND" is accepted as a key despite being a keyword, so the error belongs to the bare '#' at
    // offset 13.
    const std::vector<ParseError> errors = {
        {"", {}, "empty predicate", 0},
        {"   ", {}, "empty predicate", 0},
        {"email = ", {}, "expected a key path or a value", 8},
        {"email = 'abc", {}, "quoted text is not closed", 8},
        {"email ~ 'a'", {}, "unexpected character '~'", 6},
        {"email = 'a' | size = 1", {}, "unexpected character '|'", 12},
        {"(email = 'a'", {}, "expected ')'", 12},
        {"(email = 'a') AND (size = 1", {}, "expected ')'", 27},
        {"email = %@", {}, "no argument for placeholder number 1", 8},
        {"email = %@ AND fid = %@", {s("a")}, "no argument for placeholder number 2", 21},
        {"email = 'a'", {s("a")}, "1 arguments given but the format uses 0", 11},
        {"size = %d", {s("7")}, "argument 1 for %d must be an integer", 7},
        {"size = %d", {2.5}, "argument 1 for %d must be an integer", 7},
        {"email = %x", {s("a")}, "unknown placeholder '%x'", 8},
        {"email = %", {}, "'%' at the end of the format", 8},
        {"email =[z] 'a'", {}, "unknown comparison option 'z'", 8},
        {"email =[c 'a'", {}, "expected ']'", 10},
        {"AND email = 'a'", {}, "found the keyword 'AND'", 0},
        {"email = 'a' OR", {}, "expected a key path or a value", 14},
        {"email 'a'", {}, "expected a comparison operator", 6},
        {"email = 'a' email = 'b'", {}, "unexpected 'email' after a complete predicate", 12},
        {"email = '\\q'", {}, "unknown escape '\\q'", 9},
        {"email = '\\u12'", {}, "\\u needs four hexadecimal digits", 9},
        {"email = '\\ud800'", {}, "lone surrogate", 9},
        {"size = 99999999999999999999", {}, "number out of the 64-bit range", 7},
        {"size = -9223372036854775809", {}, "number out of the 64-bit range", 7},
        {"size = 12abc", {}, "malformed number", 7},
        {"size = 0x", {}, "malformed hexadecimal number", 7},
        {"folder. = 1", {}, "expected a key after '.'", 8},
        {"mid IN {'a', mid}", {}, "a list between { } holds only values", 13},
        {"%K = 1", {i(1)}, "argument 1 for %K must be a key path", 0},
        {"%K = 1", {KeyPath{"folder..fid"}}, "the key path given for %K is malformed", 0},
        {"email = %@", {KeyPath{"email"}}, "argument 1 is a key path; use %K for it", 8},
        {"#AND = 1 AND # = 2", {}, "'#' must be followed by a name", 13},
    };
    for (const ParseError& e : errors) {
        SCOPED_TRACE(describePredicate(e.format, e.args));
        auto p = Predicate::parse(e.format, e.args);
        // error() is read only after this has established that there is one.
        ASSERT_FALSE(p.ok());
        // Errors from parsing carry code 1, apart from codes 2 and 3, which come up once a
        // predicate is checked against a model.
        EXPECT_EQ(p.error().code, 1);
        EXPECT_NE(p.error().description.find(e.says), std::string::npos) << p.error().description;
        EXPECT_NE(p.error().description.find("at offset " + std::to_string(e.offset)), std::string::npos)
            << p.error().description;
    }
}

// A predicate that parses but cannot be run on the given entity.
struct CheckError {
    const char* entity;
    const char* format;
    Args args;
    // In the table below, 2 stands for a key path that the model cannot follow and 3 for operands
    // that the operator cannot take.
    long code;
    const char* says;
};

// Fixes two sides of the nesting limit without naming it: around 40 levels must parse, and 5000
// must be refused with an ordinary error. Unbounded recursion on such input could exhaust the
// stack and end the whole test run.
TEST(PredicateParse, NestingIsBoundedAndDeepEnoughForAnyRealPredicate) {
    // Wraps inner in depth pairs of parentheses: nested(2, "x") gives "((x))".
    const auto nested = [](int depth, const std::string& inner) {
        return std::string(static_cast<std::size_t>(depth), '(') + inner +
               std::string(static_cast<std::size_t>(depth), ')');
    };
    // The second group wraps a bracketed operand, so it goes one level deeper than the first.
    EXPECT_TRUE(Predicate::parse(nested(40, "mid = 'a'") + " AND " + nested(40, "(msgType & 8) = 8")).ok());
    // Three ways to go deep, each of which has to be bounded: parentheses around a predicate,
    // parentheses around an operand of a comparison, and a chain of negations without any
    // parentheses.
    for (const std::string& deep : {nested(5000, "mid = 'a'"), nested(5000, "msgType & 8") + " = 8",
                                    std::string(5000, '!') + "mid = 'a'"}) {
        auto p = Predicate::parse(deep);
        ASSERT_FALSE(p.ok());
        // On failure only the start of the description is printed, as it could be long for input
        // of this size.
        EXPECT_NE(p.error().description.find("nested too deeply"), std::string::npos)
            << p.error().description.substr(0, 200);
    }
}

// These formats are well formed, so parse accepts them; the fault shows only against the model.
// toSql and evaluate must then refuse with the same error, so that a predicate does not fail one
// way and quietly answer the other.
TEST(PredicateCheck, UnknownKeysAndMismatchedValuesAreErrorsBothWays) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A key path argument is looked up as a name, so the one containing a quote and "OR 1 = 1" is
    // reported as an unknown key and does not become part of a condition. Objects count as their
    // keys, which is why "subject = folder" is a text against a number. Elements of an IN list are
    // numbered from 1. A NaN is refused both alone and inside a list.
    const std::vector<CheckError> errors = {
        {"Message", "nosuch = 1", {}, 2, "entity Message has no attribute or relationship 'nosuch'"},
        {"Message", "folder.nosuch = 1", {}, 2, "entity Folder has no attribute or relationship 'nosuch'"},
        {"Message", "subject.length = 1", {}, 2, "'subject' in key path 'subject.length' is an attribute"},
        {"Account", "ANY folders.messages.nosuch = 1", {}, 2, "entity Message has no attribute"},
        {"Message", "%K = 1", {KeyPath{"size\" = 1 OR 1 = 1 --"}}, 2, "has no attribute or relationship"},
        {"Message", "subject = 5", {}, 3, "cannot compare a text with a number"},
        {"Message", "size = %@", {s("5")}, 3, "cannot compare a number with a text"},
        {"Message", "received = 'x'", {}, 3, "cannot compare a floating-point number with a text"},
        {"Message", "thumb = 'x'", {}, 3, "cannot compare binary data with a text"},
        {"Message", "subject = folder", {}, 3, "cannot compare a text with a number"},
        {"Message", "size BEGINSWITH '1'", {}, 3, "BEGINSWITH compares texts"},
        {"Message", "thumb CONTAINS %@", {Bytes{1}}, 3, "CONTAINS compares texts"},
        {"Message", "size =[c] 1", {}, 3, "the options [c] and [d] apply to texts only"},
        {"Message", "(subject & 1) = 1", {}, 3, "'&' takes integers, not a text"},
        {"Message", "(received & 1) = 1", {}, 3, "'&' takes integers, not a floating-point number"},
        {"Message",
         "(to.msgType & 1) = 1",
         {},
         2,
         "entity Recipient has no attribute or relationship 'msgType'"},
        {"Message", "(to & 1) = 1", {}, 3, "'&' cannot take a to-many key path"},
        {"Message", "mid IN %@", {s("m1")}, 3, "IN needs a list or a to-many key path on its right"},
        {"Message", "mid IN folder.fid", {}, 3, "IN needs a list or a to-many key path on its right"},
        {"Message", "mid IN %@", {List{s("m1"), NoValue{}}}, 3, "element 2 of the IN list holds no value"},
        {"Message", "size IN %@", {List{i(1), s("2")}}, 3, "cannot compare a number with a text"},
        {"Message", "size IN %@", {List{nan}}, 3, "the IN list holds a NaN"},
        {"Message", "to.email IN to.name", {}, 3, "both sides of IN go through a to-many"},
        {"Message", "to.email = to.name", {}, 3, "only one side of a comparison may go through a to-many"},
        {"Message", "{1, 2} = size", {}, 3, "a list can only stand on the right of IN"},
        {"Message", "size = %@", {List{i(1)}}, 3, "a list can only stand on the right of IN"},
        {"Message", "received = %@", {nan}, 3, "not a number (NaN)"},
    };
    const Model& model = predicateTestModel();
    for (const CheckError& e : errors) {
        SCOPED_TRACE(std::string(e.entity) + " where " + describePredicate(e.format, e.args));
        auto p = Predicate::parse(e.format, e.args);
        ASSERT_TRUE(p.ok()) << p.error().description;
        // The names in the table are all in the model, so find does not return null here.
        const EntityDesc& entity = *model.find(e.entity);
        auto sql = p->toSql(model, entity);
        // If a predicate is accepted by mistake, the failure shows the condition it was turned
        // into.
        ASSERT_FALSE(sql.ok()) << sql->where;
        EXPECT_EQ(sql.error().code, e.code);
        EXPECT_NE(sql.error().description.find(e.says), std::string::npos) << sql.error().description;
        EXPECT_NE(sql.error().description.find("at offset "), std::string::npos) << sql.error().description;
        World w(model);
        // The record is left without attributes and links, yet the error is still expected. The
        // check must therefore rest on the kinds declared in the model and not on the values a
        // record happens to hold.
        Record& r = w.insert(e.entity);
        auto value = p->evaluate(model, r);
        ASSERT_FALSE(value.ok());
        // Compares the complete errors, which is stricter than the checks on code and text above.
        EXPECT_EQ(value.error(), sql.error());
    }
}

// Text that looks like SQL must be compared as plain text. Three accounts are stored and each case
// has to select exactly the one whose email is the hostile string, which also proves that the text
// arrives unchanged.
TEST(PredicateSql, ArgumentsStayValuesHoweverTheyAreWritten) {
    const Model& model = predicateTestModel();
    World w(model);
    // Written to close a quoted text, end the statement, drop the table and comment out the rest,
    // if it were ever pasted into SQL.
    const std::string hostile = "x'); DROP TABLE Account;--";
    w.insert("Account").set("email", s("a@x.com"));
    const std::int64_t target = *w.insert("Account").set("email", hostile).primaryKey();
    // A third account with double quotes in its email. It must not be selected, so a condition
    // that became true for all rows would be noticed.
    w.insert("Account").set("email", s("\" OR 1=1 --"));
    Db db = w.writeDatabase();
    // The cases reach the value by different operators: equality, a list whose other element
    // matches nothing, a pattern with a wildcard, and a prefix without regard to case. The last
    // one writes the text into the format itself, so literals are held to the same rule as
    // arguments.
    const std::vector<std::pair<const char*, Args>> cases = {
        {"email = %@", {hostile}},
        {"email IN %@", {List{hostile, s("' OR '1'='1")}}},
        {"email LIKE %@", {s("x'); DROP*")}},
        {"email BEGINSWITH[c] %@", {s("X'); drop")}},
        {"email = \"x'); DROP TABLE Account;--\"", {}},
    };
    for (const auto& [format, args] : cases) {
        SCOPED_TRACE(describePredicate(format, args));
        auto p = Predicate::parse(format, args);
        ASSERT_TRUE(p.ok()) << p.error().description;
        auto where = p->toSql(model, *model.find("Account"));
        ASSERT_TRUE(where.ok());
        // Neither the text nor a single quote may appear in the condition, so the values have to
        // travel as bindings.
        EXPECT_EQ(where->where.find("DROP"), std::string::npos) << where->where;
        EXPECT_EQ(where->where.find('\''), std::string::npos) << where->where;
        EXPECT_EQ(w.selectSql(db.get(), "Account", *p), std::set<std::int64_t>{target});
    }
    // Counts the rows with plain SQL, apart from the predicate code under test. The statement
    // would not even prepare if the table were gone, and 3 shows that no row was added or lost.
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM \"Account\"", -1, &raw, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(raw), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(raw, 0), 3) << "the table was altered";
    // Released before db closes at the end of the test, because sqlite3_close refuses a connection
    // that still has open statements.
    sqlite3_finalize(raw);
}

// The values a condition binds are reduced to the kinds SQLite can store, so booleans and unsigned
// integers must already have been turned into signed integers.
TEST(PredicateSql, BindingsAreOnlyIntegersDoublesTextsAndBytes) {
    const Model& model = predicateTestModel();
    auto p = Predicate::parse(
        "subject = %@ AND retrieved = YES AND msgType = %@ AND received > %@ AND thumb = %@ "
        "AND size = %d",
        {s("hi"), u(UINT64_MAX), 0.5, Bytes{1}, Value(true)});
    ASSERT_TRUE(p.ok()) << p.error().description;
    auto where = p->toSql(model, *model.find("Message"));
    ASSERT_TRUE(where.ok());
    // In the order of the format, with the literal YES bound as 1 between the arguments.
    // UINT64_MAX becomes -1, the same bits as signed, just as bindValue stores it. The true given
    // for %d becomes the integer 1; comparing variants also compares the kind held, so a boolean
    // would not pass.
    const std::vector<Value> expected = {s("hi"), i(1), i(-1), 0.5, Bytes{1}, i(1)};
    EXPECT_EQ(where->bindings, expected);
}

TEST(PredicateSql, OneJoinPerRelationshipPathWithTheRootAliasGiven) {
    const Model& model = predicateTestModel();
    auto p = Predicate::parse(
        "folder.fid = %@ AND folder.account.email = %@ AND (folder.account.name = nil OR NOT sender.email = "
        "%@)",
        {s("Inbox"), s("a@x.com"), s("b@y.org")});
    ASSERT_TRUE(p.ok());
    // "m" takes the place of the default root alias, so a caller can fit the condition into a
    // statement of its own.
    auto where = p->toSql(model, *model.find("Message"), "m");
    ASSERT_TRUE(where.ok());
    std::size_t joins = 0;
    // Each search starts one character past the last match, which counts each join once and ends
    // at npos.
    for (std::size_t at = where->joins.find("LEFT JOIN"); at != std::string::npos;
         at = where->joins.find("LEFT JOIN", at + 1))
        ++joins;
    // The joins must be LEFT joins. A message without a sender has to stay in the result for "NOT
    // sender.email = ..." to hold on it, and an inner join would drop its row.
    EXPECT_EQ(joins, 3u) << where->joins;  // folder, folder.account, sender
    // No trace of the default alias may remain, since "t0" would name no table in such a
    // statement.
    EXPECT_EQ(where->where.find("t0"), std::string::npos) << where->where;
    // Aliases of joined tables are built from the root alias, so the first join under "m" is m_1,
    // tied by its primary key to the message's foreign key column.
    EXPECT_NE(where->joins.find("ON m_1.\"Z_PK\" = m.\"folder_pk\""), std::string::npos) << where->joins;
}

}  // namespace
}  // namespace pellam::store::testing

namespace pellam::store::testing {
namespace {

// The terms that read through one to-one become the one object they select:
// what that object is asked by, and what the predicate becomes, or why it
// stays as it is.
TEST(PredicateToOne, TermsThroughOneToOneBecomeTheObjectTheySelect) {
    // The look-up passed to withToOneFound stands in for a query on folders: it records the
    // predicate it receives and answers with the key laid down in the case.
    const Model& model = predicateTestModel();
    const EntityDesc& message = *model.find("Message");
    // Two predicates are held to be the same when they give the same SQL and the same bindings.
    // The bindings are appended in brackets because the condition does not show them; without them
    // "folder = 7" and "folder = 8" would look alike.
    auto sqlOf = [&](const Predicate& p, const EntityDesc& e) {
        auto where = p.toSql(model, e);
        EXPECT_TRUE(where.ok());
        // The failure is already recorded; the empty text merely avoids reading a result that is
        // not there.
        if (!where) return std::string();
        std::string out = where->joins + " WHERE " + where->where;
        for (const auto& b : where->bindings) out += " [" + describe(b) + "]";
        return out;
    };
    struct Case {
        const char* what;
        const char* format;
        Args args;
        std::optional<std::int64_t> found;  // what the look-up answers
        const char* asked;                  // on the folder; null: never asked
        const char* becomes;                // null: stays
    };
    // In the first case the two terms through folder are gathered into one question, stripped of
    // their "folder." prefix, and the answer 7 replaces both. When the look-up finds no single
    // folder, the predicate stays as it was. A NOT goes along with its term. Nothing is asked if a
    // term reads folder itself, mixes it with the message's own attributes, or goes through a
    // to-many. Those cases still offer 7, so a look-up made by mistake would have an answer to
    // work with.
    const Case cases[] = {
        {"the list of a folder",
         "folder.fid = %@ AND folder.account.email = %@ AND retrieved = YES",
         {s("Inbox"), s("a@x.com")},
         7,
         "fid = 'Inbox' AND account.email = 'a@x.com'",
         "folder = 7 AND retrieved = YES"},
        {"no such folder",
         "folder.fid = %@ AND retrieved = YES",
         {s("Inbox")},
         std::nullopt,
         "fid = 'Inbox'",
         nullptr},
        {"across folders",
         "flagged = YES AND NOT folder.fid IN %@",
         {List{s("Trash")}},
         std::nullopt,
         "NOT fid IN {'Trash'}",
         nullptr},
        {"the relationship read itself",
         "folder != nil AND folder.fid = %@",
         {s("Inbox")},
         7,
         nullptr,
         nullptr},
        {"a term mixing the folder with the message", "folder.fid = mid", {}, 7, nullptr, nullptr},
        {"through a to-many", "to.email = %@", {s("b@y.org")}, 7, nullptr, nullptr},
        {"nothing through a relationship", "retrieved = YES", {}, 7, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = Predicate::parse(c.format, c.args);
        ASSERT_TRUE(p.ok());
        // Stays empty unless the look-up is called, which tells a question never asked from one
        // that was asked.
        std::optional<std::string> asked;
        auto out = p->withToOneFound(model, message, [&](const EntityDesc& destination, const Predicate& on) {
            EXPECT_EQ(destination.name, "Folder");
            asked = sqlOf(on, destination);
            return c.found;
        });
        if (c.asked) {
            // The expected text has its values written in, while the case passes them as
            // arguments. Comparing the SQL makes that difference vanish, as both end up as
            // bindings.
            auto expected = Predicate::parse(c.asked);
            ASSERT_TRUE(expected.ok());
            // An empty optional equals no string, so this also fails when the look-up was never
            // called.
            EXPECT_EQ(asked, sqlOf(*expected, *model.find("Folder")));
        } else {
            EXPECT_FALSE(asked) << *asked;
        }
        if (c.becomes) {
            auto expected = Predicate::parse(c.becomes);
            // Both are checked before either is read; out is empty when the predicate was left as
            // it is.
            ASSERT_TRUE(expected.ok() && out);
            EXPECT_EQ(sqlOf(*out, message), sqlOf(*expected, message));
        } else {
            // An empty result is how withToOneFound says that the original predicate still
            // applies.
            EXPECT_FALSE(out);
        }
    }
}

}  // namespace
}  // namespace pellam::store::testing
