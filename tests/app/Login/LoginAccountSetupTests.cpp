// The account record a "GetUserInfo" reply leaves: which record it is, what
// it holds, and whether the session must take another user id.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPDisposableEmail.h"
#include "app/Login/ZPLoginViewController.h"
#include "support/EngineStore.h"

namespace pellam::test {
namespace {

using app::ZPLoginViewController;
using nlohmann::json;

// The tests feed hand-written replies straight to the view controller's static function, so no
// screen and no service take part. What they check is the setup handed back and the records in the
// fixture's store.
class LoginAccountSetupTest : public EngineStoreTest {
  protected:
    // Applies one reply and saves, so a test that calls it again works on the records the earlier
    // call left. The name signed in with fills both the first and the last argument.
    ZPLoginViewController::AccountSetup apply(const std::string& signedInAs, const json& reply) {
        auto context = mainContext();
        auto setup = ZPLoginViewController::accountWithEmailAddress(signedInAs, reply, context, signedInAs);
        // EXPECT rather than ASSERT: gtest's ASSERT returns without a value, which does not
        // compile in a function that returns one.
        EXPECT_TRUE(context->save());
        return setup;
    }
    // Sending address → (name, reply-to) of the account.
    static std::map<std::string, std::pair<std::string, std::string>> froms(const ZPAccount& account) {
        std::map<std::string, std::pair<std::string, std::string>> out;
        for (const auto& d : account.disposableEmails())
            out[d->email().value_or("")] = {d->fromName().value_or("<none>"), d->replyTo().value_or("")};
        return out;
    }
};

// Only a non-empty string in "em" counts as the primary address; otherwise the name signed in with
// picks the record. The session is told to move only when the two differ: p.lee signing in to
// pat's account gets pat's address, pat gets nullopt.
TEST_F(LoginAccountSetupTest, TheRecordIsTheReplysPrimaryAddressAndAnAliasMovesTheSession) {
    struct Case {
        const char* name;
        const char* signedInAs;
        json data;
        const char* record;                  // the address of the record handed back
        std::optional<std::string> primary;  // what the session must become
    };
    const Case cases[] = {
        {"primary", "pat@pellam.test", {{"em", "pat@pellam.test"}}, "pat@pellam.test", std::nullopt},
        {"alias", "p.lee@pellam.test", {{"em", "pat@pellam.test"}}, "pat@pellam.test", "pat@pellam.test"},
        {"no em", "pat@pellam.test", json::object(), "pat@pellam.test", std::nullopt},
        {"empty em", "pat@pellam.test", {{"em", ""}}, "pat@pellam.test", std::nullopt},
        {"em not a string", "pat@pellam.test", {{"em", 42}}, "pat@pellam.test", std::nullopt},
    };
    // The cases share one store, so those after the first run with pat's record already saved.
    for (const auto& c : cases) {
        const auto setup = apply(c.signedInAs, {{"errorCode", 0}, {"data", c.data}});
        // Ends the whole test on a null account, as the next line dereferences it.
        ASSERT_TRUE(setup.account) << c.name;
        EXPECT_EQ(setup.account->email(), c.record) << c.name;
        EXPECT_EQ(setup.primaryAddress, c.primary) << c.name;
    }
}

TEST_F(LoginAccountSetupTest, AnExistingRecordIsUpdatedInPlaceAndAnAliasRecordIsLeftAlone) {
    auto context = mainContext();
    auto existing = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
    existing->setEmail("pat@pellam.test");
    existing->setFirstName("Old");
    auto aliasRecord = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
    aliasRecord->setEmail("p.lee@pellam.test");
    aliasRecord->setFirstName("Alias");
    // Both records are stored before the reply comes, so the call has to choose between two that
    // exist: the one for the name typed and the one for "em".
    ASSERT_TRUE(context->save());

    const auto setup = apply("p.lee@pellam.test", {{"data",
                                                    {{"em", "pat@pellam.test"},
                                                     {"l", "pat"},
                                                     {"f", "farm7"},
                                                     {"hasBrellix", true},
                                                     {"as", "att.pellam.test"},
                                                     {"pn", "Pat Lee"},
                                                     {"name", {{"first", "Pat"}, {"last", "Lee"}}},
                                                     {"intl", "de"}}}});
    // Compares the pointers: the very object inserted above must come back, not a second record
    // with the same address.
    EXPECT_EQ(setup.account, existing);
    EXPECT_EQ(existing->firstName(), "Pat");
    EXPECT_EQ(existing->lastName(), "Lee");
    EXPECT_EQ(existing->name(), "Pat Lee");
    EXPECT_EQ(existing->user(), "pat");
    EXPECT_EQ(existing->attachmentFarm(), "farm7");
    EXPECT_EQ(existing->attachmentServer(), "att.pellam.test");
    EXPECT_EQ(existing->attachmentIntl(), "de");
    EXPECT_EQ(existing->hasBrellix(), true);
    EXPECT_EQ(aliasRecord->firstName(), "Alias");

    // A value the next reply lacks is gone from the record.
    apply("pat@pellam.test", {{"data", {{"em", "pat@pellam.test"}, {"l", "pat"}}}});
    EXPECT_FALSE(existing->firstName());
    EXPECT_FALSE(existing->hasBrellix());
}

// The second reply replaces the list of the first: old@ goes, lists@ comes and pat@ takes its new
// name. Without a "replyTo" pat@ gets its own address, while lists@ keeps the one it was given.
TEST_F(LoginAccountSetupTest, SendingAddressesAreThoseOfTheLastReplyWithTheirOwnAddressAsReplyTo) {
    const json first = {
        {"data",
         {{"em", "pat@pellam.test"},
          {"allFroms",
           {{{"email", "pat@pellam.test"}, {"name", "Pat"}, {"replyTo", ""}},
            {{"email", "old@pellam.test"}, {"name", "Old"}, {"replyTo", "pat@pellam.test"}}}}}}};
    const json second = {{"data",
                          {{"em", "pat@pellam.test"},
                           {"allFroms",
                            {{{"email", "pat@pellam.test"}, {"name", "Pat Lee"}},
                             {{"email", "lists@pellam.test"}, {"replyTo", "pat@pellam.test"}}}}}}};
    apply("pat@pellam.test", first);
    const auto setup = apply("pat@pellam.test", second);
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"pat@pellam.test", {"Pat Lee", "pat@pellam.test"}},
        {"lists@pellam.test", {"<none>", "pat@pellam.test"}}};
    EXPECT_EQ(froms(*setup.account), expected);
}

TEST_F(LoginAccountSetupTest, AReplyWithoutDataGivesTheRecordOfTheNameSignedInWith) {
    // Three ways to have no usable data: the key is absent, it holds a string, or the reply itself
    // is a string. The record then carries just the address, and the session keeps its user id.
    for (const json& reply : {json{{"errorCode", 0}}, json{{"data", "x"}}, json("not an object")}) {
        const auto setup = apply("sam@pellam.test", reply);
        ASSERT_TRUE(setup.account) << reply.dump();
        EXPECT_EQ(setup.account->email(), "sam@pellam.test");
        EXPECT_FALSE(setup.account->firstName());
        EXPECT_FALSE(setup.primaryAddress);
    }
}

}  // namespace
}  // namespace pellam::test
