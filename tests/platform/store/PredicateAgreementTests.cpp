// The guard of the predicate engine: every predicate the application uses,
// and the edge forms around them, selects the same records through SQL as in
// memory, over generated records full of the values that tell the two apart
// (no value, NO and 0; case and accent variants; LIKE's own characters; large
// unsigned numbers).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "platform/store/PredicateTestWorld.h"
#include "platform/store/StoreTestValues.h"

namespace pellam::store::testing {
namespace {

using Args = std::vector<PredicateArgument>;
using List = std::vector<Value>;

using namespace testvalues;

// Builds one fixed random world of mail records, writes it to a database, and runs a table of
// predicates against both. The value pools feed a seeded generator, which makeWorld uses to fill
// and link the records; cases() lists the predicates with their arguments. The single test parses
// each predicate, selects by SQL and in memory, and compares the two sets of primary keys. It also
// checks that most predicates match some records but not all, so the pools, the seed and the table
// depend on each other.
const std::vector<Value> kEmails = {s("a@x.com"), s("A@X.com"), s("b@y.org"),
                                    s("x'); DROP TABLE Account;--")};
// "Inbox" and "inbox" differ in case alone, so an equality test that ignores case would select too
// much. The entries with a percent sign hold a character that SQL's LIKE treats as a wildcard.
const std::vector<Value> kFids = {s("Inbox"),      s("inbox"),         s("Draft"),       s("Trash"),
                                  s("zp__Outbox"), s("%40S%40Search"), s("%40B%40Bulk"), s("Sent")};
const std::vector<Value> kMids = {s("m1"), s("m2"), s("M1"), s("m3"), s("m_1"), s("m%1")};
// Holds pairs that agree or differ depending on the options: "é" as one code point and as "e" plus
// a combining accent, "Straße" and "STRASSE", dotted and plain "I". "bad\xC3(" is not valid UTF-8,
// since the byte C3 must be followed by a continuation byte, and the empty text must stay distinct
// from no value.
const std::vector<Value> kTexts = {s(""),         s("a"),         s("A"),
                                   s("abc"),      s("ABC"),       s("Abc"),
                                   s("é"),        s("e"),         s("E"),
                                   s("É"),        s("e\xCC\x81"), s("café"),
                                   s("CAFÉ"),     s("cafe"),      s("naïve"),
                                   s("Straße"),   s("STRASSE"),   s("100%"),
                                   s("50_50"),    s("a%b"),       s("a_b"),
                                   s("axb"),      s("*"),         s("?"),
                                   s("a*b"),      s("a?b"),       s("a\\b"),
                                   s("İstanbul"), s("istanbul"),  s("日本語"),
                                   s("bad\xC3("), s("Ünïcödé"),   s("x'); DROP TABLE Message;--")};
// 9007199254740993 is 2^53 + 1, which a double cannot hold. A comparison that converts to double
// would round it to 9007199254740992 and report a false match.
const std::vector<Value> kInts = {i(0),
                                  i(1),
                                  i(-1),
                                  i(2),
                                  i(8),
                                  i(42),
                                  i(INT64_MAX),
                                  i(INT64_MIN),
                                  i(9007199254740993),
                                  i(-9007199254740993)};
// Values above INT64_MAX have the top bit set and read as negative when the same 64 bits are taken
// as signed: 0x8000000000000000 would become INT64_MIN and sort below 0. The small values vary
// bits 1, 4 and 8 for the masks; 12, for example, is 8 + 4.
const std::vector<Value> kUnsigned = {u(0),
                                      u(1),
                                      u(8),
                                      u(9),
                                      u(12),
                                      u(UINT64_MAX),
                                      u(0x8000000000000000ull),
                                      u(0x8000000000000008ull),
                                      u(INT64_MAX),
                                      u(9007199254740993ull)};
// These sit around the limits of the integer types: 9007199254740992.0 is 2^53, 9.3e18 lies
// between INT64_MAX and UINT64_MAX, and 18446744073709551616.0 is 2^64, one more than UINT64_MAX.
// Converting the last to a 64-bit integer would overflow. -0.0 must equal 0.0.
const std::vector<Value> kDoubles = {0.0,
                                     -0.0,
                                     0.5,
                                     1.0,
                                     2.5,
                                     -1.5,
                                     9007199254740992.0,
                                     9.3e18,
                                     1e300,
                                     -1e300,
                                     18446744073709551616.0,
                                     std::numeric_limits<double>::infinity()};
const std::vector<Value> kBools = {false, true};
const std::vector<Value> kAccountNames = {s("a"), s("É"), NoValue{}, s("Straße")};
// A small subset of kFids. Drawing mostly from three values keeps the narrow fetches on pending
// changes from coming up empty.
const std::vector<Value> kPendingFids = {s("Inbox"), s("Draft"), s("Trash")};
// The empty blob is a value and must not be confused with no value.
const std::vector<Value> kBlobs = {Bytes{}, Bytes{0}, Bytes{1, 2}, Bytes{0xff}};

// Makes the random choices from a seeded engine whose sequence the C++ standard fixes, and reduces
// the numbers with a plain remainder, because the standard distributions may give different
// results from one library to the next. All choices share one stream, so an added or removed draw
// shifts every later one.
class Generator {
  public:
    explicit Generator(std::uint64_t seed) : rng_(seed) {}
    // n must not be zero, as the remainder would be undefined. The slight bias of a remainder does
    // not matter for pools this small.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    // below(100) yields 0 to 99, so chance(20) is true for the 20 values 0 to 19.
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    // One of `pool`, or no value one time in five.
    Value pick(const std::vector<Value>& pool) {
        // Takes one draw when the result is no value and two otherwise. The pool must not be
        // empty.
        return chance(20) ? Value(NoValue{}) : pool[below(pool.size())];
    }
    // An empty list gives null without using up a draw.
    template <typename T>
    T* any(const std::vector<T*>& v) {
        return v.empty() ? nullptr : v[below(v.size())];
    }

  private:
    std::mt19937_64 rng_;
};

// Creates accounts, folders, messages, recipients and pending changes in that order, because each
// kind links to records made before it. The pointers collected on the way are used after further
// inserts, so a record has to stay at its address while the world grows.
World makeWorld() {
    World w(predicateTestModel());
    // Another seed, or another order of draws, gives other records, and cases marked as mixed may
    // then match nothing or everything.
    Generator g(20240611);
    std::vector<Record*> accounts, folders, messages;
    for (const Value& email : kEmails) {
        Record& a = w.insert("Account");
        a.set("email", email)
            .set("name", kAccountNames[accounts.size()])
            .set("featureFlags", g.pick(kUnsigned));
        a.set("enableSig", g.pick(kBools));
        accounts.push_back(&a);
    }
    w.insert("Account").set("email", NoValue{});  // an account with no e-mail and no folders
    // The account may be null, which leaves the folder without an owner.
    auto addFolder = [&](Value fid, Record* account) {
        Record& f = w.insert("Folder");
        f.set("fid", std::move(fid)).set("name", g.pick(kTexts)).set("total", g.pick(kInts));
        f.set("score", g.pick(kDoubles)).set("isLocalFolder", g.pick(kBools)).set("visible", g.pick(kBools));
        f.set("system", g.pick(kBools));
        w.link(f, "account", account);
        folders.push_back(&f);
    };
    // Every account has every folder, so the fetches of the application
    // find something; a few folders have no fid or no account.
    for (Record* a : accounts)
        for (const Value& fid : kFids) addFolder(fid, a);
    // Adds six to the 4 * 8 = 32 regular folders, 38 in all. About half of the six have no
    // account, and a fid is missing one time in five.
    for (int n = 0; n < 6; ++n) addFolder(g.pick(kFids), g.chance(50) ? nullptr : g.any(accounts));
    for (int n = 0; n < 2000; ++n) {
        Record& m = w.insert("Message");
        Record* folder = g.chance(4) ? nullptr : g.any(folders);
        // A message usually repeats its folder's fid, but about one in five draws its own. The two
        // can therefore differ, which shows up a query that reads fid where folder.fid was asked
        // for, or the reverse.
        const Value ownFid = folder && g.chance(80) ? folder->attributeValue("fid") : g.pick(kFids);
        m.set("mid", g.pick(kMids)).set("fid", ownFid).set("subject", g.pick(kTexts));
        m.set("received", g.pick(kDoubles)).set("size", g.pick(kInts)).set("msgType", g.pick(kUnsigned));
        // Each flag ends up in one of three states: no value about 20% of the time, NO and YES
        // about 40% each. That separates "= NO", "= nil" and "NOT ... = YES".
        for (const char* b : {"retrieved", "locallyDeleted", "moved", "flagged", "draft"})
            m.set(b, g.pick(kBools));
        m.set("thumb", g.pick(kBlobs));
        w.link(m, "folder", folder);
        messages.push_back(&m);
    }
    // Each message is visited once and so gets at most one sender. The roughly 15% skipped here
    // are the ones that "sender = nil" should find.
    for (Record* m : messages) {
        if (!g.chance(85)) continue;
        Record& r = w.insert("Recipient");
        r.set("email", g.pick(kEmails)).set("name", g.pick(kTexts));
        w.link(r, "sender", m);
    }
    // About 2250 of these are spread at random over 2000 messages, so some messages have several
    // recipients and others none. Both are needed to test ANY and its negation.
    for (int n = 0; n < 2500; ++n) {
        Record& r = w.insert("Recipient");
        r.set("email", g.pick(kEmails)).set("name", g.pick(kTexts));
        w.link(r, "to", g.chance(10) ? nullptr : g.any(messages));
    }
    for (int n = 0; n < 300; ++n) {
        Record& l = w.insert("LocallyModifiedMessage");
        // A given account and fid keep about 17 of the 300 records: 0.95 / 4 for the account times
        // about 0.23 for the fid. That leaves enough for a further condition on mid or a flag.
        l.set("mid", g.pick(kMids)).set("fid", g.chance(80) ? g.pick(kPendingFids) : g.pick(kFids));
        for (const char* b : {"moved", "readModified", "flagModified", "locallyDeleted"})
            l.set(b, g.pick(kBools));
        w.link(l, "account", g.chance(5) ? nullptr : g.any(accounts));
    }
    return w;
}

// One predicate to try: the entity to select from, the format text, and the arguments that fill
// its placeholders from left to right.
struct Case {
    const char* entity;
    const char* format;
    Args args;
    // Most cases must select some records and leave others, so that the
    // generated data really exercises them; a few edge forms are constant.
    bool mixed = true;
};

// With these left out, the starred list can still match messages in "Inbox", "inbox" and "Sent".
const List kStarredExcluded = {s("Draft"), s("zp__Outbox"), s("%40S%40Search"), s("%40B%40Bulk"), s("Trash")};

// Lists far longer than SQLite would take as a chain of ORs.
List longTextList() {
    // Under [cd] "CAFE" also finds "café", and under [c] "strasse" finds "STRASSE", so folding
    // must apply to the list elements too. The 3000 fillers, "x0" to "x2999", equal none of the
    // generated texts.
    List l = {s("M1"), s("CAFE"), s("strasse")};
    for (int n = 0; n < 3000; ++n) l.push_back(std::string("x") + std::to_string(n));
    return l;
}

List longNumberList() {
    List l;
    // Mixes signed, unsigned and floating elements that must be compared by value: 12.0 has to
    // find the integer 12, while 9007199254740992.0 and 9007199254740993 must stay two different
    // numbers.
    for (Value v : {i(8), Value(12.0), u(UINT64_MAX), i(-1), Value(9007199254740992.0), Value(2.5),
                    u(9007199254740993ull), Value(9.3e18)})
        l.push_back(std::move(v));
    // Adds 9000 elements in three ranges: 0 down to -2999, UINT64_MAX - 1 down to UINT64_MAX -
    // 3000, and 100.5 up to 3099.5. As -1 is already in the list, it also contains a duplicate.
    for (int n = 0; n < 3000; ++n) {
        l.push_back(i(-n));
        l.push_back(u(UINT64_MAX - static_cast<std::uint64_t>(n) - 1));
        l.push_back(n + 100.5);
    }
    return l;
}

// Each case stands alone, so their order is free. A new case is expected to match some records and
// leave others; if the data cannot provide that, it must pass false as its last member. "messages
// = nil" is one such case: about 1900 messages spread over 38 folders, some 50 each, leave hardly
// any folder empty.
std::vector<Case> cases() {
    // The second account's address differs from this one in case alone, so a comparison without
    // [c] must keep the two apart.
    const Value a = kEmails[0];
    // Many number cases sit one step from a stored value. "msgType = 9007199254740992.0" must find
    // nothing, because the pool holds 9007199254740993, yet comparing both as doubles would match.
    // Backslashes are read twice, by C++ and then by the predicate parser, before LIKE sees the
    // pattern.
    return {
        // Long IN lists.
        {"Message", "subject IN[cd] %@", {longTextList()}},
        {"Message", "NOT subject IN[c] %@", {longTextList()}},
        {"Message", "msgType IN %@", {longNumberList()}},
        {"Message", "NOT size IN %@", {longNumberList()}},
        {"Message", "received IN %@", {longNumberList()}},
        {"Message", "(msgType & 12) IN %@", {longNumberList()}},
        // Elements that no value of the attribute can equal.
        {"Message", "msgType IN %@", {List{i(-1), i(9)}}},
        {"Message", "msgType IN {8.5, 1}", {}},
        {"Message", "received IN %@", {List{u(9007199254740993ull), 0.5}}},
        {"Message", "size IN %@", {List{u(UINT64_MAX), i(0)}}},

        // The application's fetches.
        {"Account", "email = %@", {a}},
        {"Folder", "account.email = %@ AND fid = %@", {a, s("Inbox")}},
        {"Folder", "account.email = %@ AND fid in %@", {a, List{s("Inbox"), s("Trash"), s("nothing")}}},
        {"Message",
         "folder.account.email = %@ and fid = %@ and mid = %@ and retrieved = YES",
         {a, s("Inbox"), s("m1")}},
        {"Message",
         "folder.account.email = %@ and folder.fid = %@ and sender.email = %@ and retrieved = YES",
         {a, s("Inbox"), s("b@y.org")}},
        {"Message",
         "folder.account.email = %@ and folder.fid = %@ and mid in %@ and retrieved = YES",
         {a, s("Inbox"), List{s("m1"), s("m2")}}},
        {"Folder", "account.email = %@ and (isLocalFolder = NO || isLocalFolder = nil)", {a}},
        {"Message", "folder.fid = %@ and folder.account.email = %@ and retrieved = YES", {s("Inbox"), a}},
        {"Message", "folder.account.email = %@ and folder.fid = %@ and retrieved = NO", {a, s("Trash")}},
        {"LocallyModifiedMessage",
         "account.email = %@ and fid = %@ and mid in %@",
         {a, s("Inbox"), List{s("m1"), s("M1"), s("m%1")}}},
        {"LocallyModifiedMessage",
         "account.email = %@ and fid = %@ and locallyDeleted = YES",
         {a, s("Inbox")}},
        {"LocallyModifiedMessage",
         "account.email = %@ and fid = %@ and moved = YES and (locallyDeleted = nil || locallyDeleted = NO)",
         {a, s("Inbox")}},
        {"LocallyModifiedMessage",
         "account.email = %@ and fid = %@ and readModified = YES and (locallyDeleted = nil || locallyDeleted "
         "= NO)",
         {a, s("Draft")}},
        {"LocallyModifiedMessage",
         "account.email = %@ and fid = %@ and flagModified = YES and (locallyDeleted = nil || locallyDeleted "
         "= NO)",
         {a, s("Trash")}},
        {"Message", "%@ = (msgType & %@)", {i(8), i(8)}},
        {"Folder", "account.email = %@ AND visible = YES", {a}},
        // The message list, folder by folder.
        {"Message",
         "folder.account.email = %@ and locallyDeleted = nil and folder.fid = %@ and retrieved = YES",
         {a, s("Inbox")}},
        {"Message",
         "folder.account.email = %@ and locallyDeleted = nil and flagged = YES and not folder.fid in %@ and "
         "retrieved = YES",
         {a, kStarredExcluded}},
        {"Message",
         "folder.account.email = %@ and locallyDeleted = nil and folder.fid = %@ and not (draft = nil and "
         "retrieved = nil)",
         {a, s("Draft")}},
        {"Message",
         "folder.account.email = %@ and locallyDeleted = nil and folder.fid = %@",
         {a, s("zp__Outbox")}},
        {"Message",
         "folder.account.email = %@ and locallyDeleted = nil and folder.fid = %@ and (moved = nil || moved = "
         "NO) and "
         "retrieved = YES",
         {a, s("%40S%40Search")}},

        // Logic and no value.
        {"Message", "NOT retrieved = YES", {}},
        {"Message", "!(retrieved == NO)", {}},
        {"Message", "retrieved != YES", {}},
        {"Message", "retrieved <> nil", {}},
        {"Message", "nil = locallyDeleted", {}},
        {"Message", "NOT (mid = 'm1')", {}},
        {"Message", "NOT NOT mid = 'm1'", {}},
        {"Message", "flagged = YES OR draft = YES AND retrieved = NO", {}},
        {"Message", "(flagged = YES || draft = YES) && !(retrieved = NO)", {}},
        {"Message", "NOT (folder.fid IN %@)", {kStarredExcluded}},
        {"Message", "NOT folder.account.email = %@", {a}},
        {"Message", "folder = nil", {}},
        {"Message", "folder != nil AND folder.account = nil", {}},
        {"Message", "sender = nil", {}},
        {"Message", "NOT sender.email BEGINSWITH 'a'", {}},
        {"Recipient", "sender.subject = %@", {s("abc")}},
        {"Recipient", "sender != nil AND NOT sender.folder.fid = 'Inbox'", {}},
        {"Message", "retrieved < nil", {}, false},
        {"Message", "nil = nil", {}, false},
        {"Message", "nil != nil", {}, false},
        {"Message", "mid IN %@", {List{}}, false},
        {"Message", "NOT mid IN {}", {}, false},
        {"Message", "mid IN {'m1', 'M1'}", {}},
        {"Message", "mid IN[c] {'m1'}", {}},
        {"Message", "SELF IN %@", {List{i(30), i(31), i(1000)}}},
        {"Message", "SELF.mid = 'm2'", {}},
        {"Message", "%K = %@", {KeyPath{"folder.fid"}, s("Trash")}},
        {"Message", "folder.%K = %@", {s("fid"), s("Trash")}},
        {"Message", "#size > 0", {}},

        // Booleans and integers.
        {"Message", "retrieved = 1", {}},
        {"Message", "retrieved = 0", {}},
        {"Message", "retrieved = %@", {Value(true)}},
        {"Message", "retrieved > 0.5", {}},
        {"Message", "retrieved = 2", {}, false},
        {"Message", "size = %d", {i(42)}},
        {"Message", "size < -1 OR size >= 9007199254740993", {}},
        {"Message", "size > 9007199254740992.5", {}},
        {"Message", "size = 9007199254740992.0", {}, false},
        {"Message", "size < %@", {u(UINT64_MAX)}},
        {"Message", "size > %@", {u(0x8000000000000000ull)}, false},
        {"Message", "size != %@", {u(0x8000000000000000ull)}},
        {"Message", "size <= 1.0 AND size >= -1", {}},

        // Unsigned 64-bit values: ordering and equality above INT64_MAX.
        {"Message", "msgType = %@", {u(UINT64_MAX)}},
        {"Message", "msgType > %@", {i(INT64_MAX)}},
        {"Message", "msgType < %@", {u(0x8000000000000008ull)}},
        {"Message", "msgType >= 9223372036854775808", {}},
        {"Message", "msgType > -1", {}},
        {"Message", "msgType = -1", {}, false},
        {"Message", "msgType != -1", {}},
        {"Message", "msgType < 8.5", {}},
        {"Message", "msgType > 1.0e19", {}},
        {"Message", "msgType = 9007199254740992.0", {}, false},
        {"Message", "msgType IN %@", {List{u(UINT64_MAX), i(8), i(-1), 12.0}}},
        {"Message", "(msgType & %@) = %@", {u(0x8000000000000000ull), u(0x8000000000000000ull)}},
        {"Message", "(msgType & 0x8000000000000000) > 0", {}},
        {"Message", "(msgType & 8) != 0 AND NOT (msgType & 1) = 1", {}},
        {"Message", "(size & 8) = 8", {}},
        {"Message", "(size & -1) < 0", {}},
        {"Account", "(featureFlags & %@) = %@", {i(1), i(1)}},
        {"Message", "msgType > size", {}},
        {"Message", "msgType = size", {}},
        {"Message", "received < size", {}},

        // Doubles.
        {"Message", "received > 1", {}},
        {"Message", "received = 0", {}},
        {"Message", "received >= 9223372036854775807", {}},
        {"Message", "received < %@", {u(UINT64_MAX)}},
        {"Message", "received = %@", {u(9007199254740993ull)}, false},
        {"Message", "received > -1e301 AND received < 1e301", {}},
        {"Folder", "score > total", {}},

        // Texts.
        {"Message", "subject = 'abc'", {}},
        {"Message", "subject ==[c] 'ABC'", {}},
        {"Message", "subject =[d] 'cafe'", {}},
        {"Message", "subject =[cd] 'CAFE'", {}},
        {"Message", "subject =[d] 'e'", {}},
        {"Message", "subject =[c] 'strasse'", {}},
        {"Message", "subject =[c] 'i̇stanbul'", {}},
        {"Message", "subject != 'abc'", {}},
        {"Message", "subject < 'b'", {}},
        {"Message", "subject >=[c] 'b'", {}},
        {"Message", "subject BEGINSWITH 'a'", {}},
        {"Message", "subject BEGINSWITH[c] 'a'", {}},
        {"Message", "subject ENDSWITH[cd] 'E'", {}},
        {"Message", "subject CONTAINS '%'", {}},
        {"Message", "subject CONTAINS '_'", {}},
        {"Message", "subject CONTAINS[d] 'i'", {}},
        {"Message", "subject CONTAINS ''", {}},
        {"Message", "subject LIKE 'a*'", {}},
        {"Message", "subject LIKE[c] 'a?b'", {}},
        {"Message", "subject LIKE 'a%b'", {}},
        {"Message", "subject LIKE 'a_b'", {}},
        {"Message", "subject LIKE 'a\\\\*b'", {}},
        {"Message", "subject LIKE '*'", {}},
        {"Message", "subject LIKE '?'", {}},
        {"Message", "subject LIKE[cd] '*E'", {}},
        {"Message", "subject LIKE '*\\\\\\\\*'", {}},
        {"Message", "subject LIKE %@", {s("*%*")}},
        {"Message", "NOT subject LIKE '*a*'", {}},
        {"Message", "subject = %@", {s("x'); DROP TABLE Message;--")}},
        {"Message", "subject = \"\\u65e5\\u672c\\u8a9e\"", {}},
        {"Message", "subject = %@", {s("bad\xC3(")}},
        {"Message", "subject BEGINSWITH[c] %@", {s("BAD")}},
        {"Message", "mid = fid", {}, false},
        {"Message", "subject >[c] folder.name", {}},
        {"Folder", "name CONTAINS[cd] account.name", {}},

        // Binary data.
        {"Message", "thumb = %@", {Bytes{1, 2}}},
        {"Message", "thumb < %@", {Bytes{1}}},
        {"Message", "thumb != nil", {}},

        // To-many: ANY, and plain key paths through a to-many.
        {"Message", "ANY to.email = %@", {a}},
        {"Message", "to.email = %@", {a}},
        {"Message", "SOME to.name BEGINSWITH[c] 'a'", {}},
        {"Message", "NOT ANY to.email = %@", {a}},
        {"Message", "ANY to.email = nil", {}},
        {"Message", "ANY to.email != nil", {}},
        {"Message", "ANY to.email IN %@", {List{a, kEmails[2]}}},
        {"Message", "%@ IN to.email", {a}},
        {"Message", "ANY to.email = sender.email", {}},
        {"Message", "sender.name < to.name", {}},
        {"Account", "ANY folders.messages.to.email = %@", {kEmails[2]}},
        {"Account", "ANY folders.fid = 'Inbox' AND NOT ANY folders.messages.retrieved = YES", {}, false},
        {"Account", "NOT ANY folders.messages.retrieved = YES", {}},
        {"Account", "folders.messages.sender.sender.fid = 'Trash'", {}},
        {"Folder", "ANY messages.msgType > %@", {i(INT64_MAX)}, false},
        {"Folder", "NOT ANY messages.msgType <= %@", {i(INT64_MAX)}, false},
        {"Recipient", "to.msgType > %@", {i(INT64_MAX)}},
        {"Folder", "messages = nil", {}, false},
        {"Folder", "messages != nil", {}, false},
        {"Recipient", "to.folder.account.email = %@ OR sender.folder.account.email = %@", {a, a}},
        {"Recipient", "to.to.email = email", {}},
    };
}

// Shares one world and one database among the tests of the suite, since building several thousand
// records is slow. A test must leave both unchanged, or later ones would compare different data.
class PredicateAgreement : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        world_ = new World(makeWorld());
        // The database is written from the finished world, so the world has to exist first.
        // Records added to it later would be missing from the SQL side.
        db_ = new Db(world_->writeDatabase());
    }
    static void TearDownTestSuite() {
        delete db_;
        delete world_;
    }
    // Owned by the suite: set in SetUpTestSuite, deleted in TearDownTestSuite, and usable only in
    // between.
    static World* world_;
    static Db* db_;
};

World* PredicateAgreement::world_ = nullptr;
Db* PredicateAgreement::db_ = nullptr;

// Runs the whole table in one test. A disagreement is recorded without stopping the loop, so one
// run reports all the cases that differ.
TEST_F(PredicateAgreement, SqlAndMemorySelectTheSameRecords) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(c.entity) + " where " + describePredicate(c.format, c.args));
        auto p = Predicate::parse(c.format, c.args);
        // Ends the test at the first predicate that does not parse, because the lines below
        // dereference p.
        ASSERT_TRUE(p.ok()) << p.error().description;
        std::string sql;
        // Both selections return sets of primary keys, so the order of the rows plays no part. The
        // generated SQL is kept for the failure messages.
        const auto bySql = world_->selectSql(db_->get(), c.entity, *p, &sql);
        const auto inMemory = world_->selectMemory(c.entity, *p);
        if (bySql != inMemory) {
            std::string diff;
            // Walks the entity's records to name those that one side alone selected. In a set a
            // key's count is 0 or 1, so unequal counts mean exactly that: 1 in bySql and 0 in
            // inMemory prints "SQL only".
            for (const auto& rec : world_->records(c.entity)) {
                const auto pk = *rec->primaryKey();
                if (bySql.count(pk) != inMemory.count(pk))
                    diff += std::string(bySql.count(pk) ? "  SQL only: " : "  memory only: ") +
                            rec->describe() + "\n";
            }
            ADD_FAILURE() << "SQL and memory disagree\n" << sql << "\n" << diff;
        }
        // Counts the records of this entity alone, as the upper bound for the check below.
        const std::size_t all = world_->records(c.entity).size();
        // Agreement on an empty or a full result proves little: a condition that both sides
        // ignored would pass as well. The memory result is enough here, since any difference from
        // SQL has already been reported.
        if (c.mixed) {
            EXPECT_FALSE(inMemory.empty()) << "the generated records never match: " << sql;
            EXPECT_NE(inMemory.size(), all) << "every generated record matches: " << sql;
        }
    }
}

}  // namespace
}  // namespace pellam::store::testing
