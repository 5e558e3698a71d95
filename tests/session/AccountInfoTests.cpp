// The account record's text form (what the keychain holds), its description,
// and the keychain item's write rules, on the in-memory keychain. The real
// keychain is used in AccountRepositoryTests.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "platform/keychain/InMemoryKeychain.h"
#include "session/ZSMAccountInfo.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace pellam::session {
namespace {

// These tests pin the text an account is stored as, the errors from reading bad text, and how the
// repository treats the keychain item. The sample account gives each secret its own recognisable
// value, so a plain substring search shows whether one has leaked into a description or an error.
// The repository tests save through one object and then restore through a second one built on the
// same keychain and item name. The second stands for a new launch and knows only what the item
// holds.
ZSMAccountInfo sampleAccount() {
    ZSMAccountInfo account;
    account.setUserID("alex@pellam.test");
    account.setQCookie("v=1&n=q-secret-value&l=ab");
    account.setTCookie("z=t-secret-value&a=QQ");
    account.setCrumb("crumb-secret");
    account.setToken("token-secret");
    account.setExemptionCookies({{"B", "b-secret"}, {"SSL", "ssl-secret"}});
    return account;
}

TEST(AccountInfoText, RoundTripKeepsTheFiveFieldsAndDropsTheExemptionCookies) {
    const ZSMAccountInfo account = sampleAccount();
    auto text = account.jsonString();
    ASSERT_TRUE(text.ok());
    const auto object = nlohmann::json::parse(*text);
    // The count is what proves that the exemption cookies stay out: the sample has two of them,
    // and any sixth key would fail here.
    EXPECT_EQ(object.size(), 5u);
    EXPECT_EQ(object.at("qCookie"), account.qCookie());
    EXPECT_NE(text->find('\n'), std::string::npos) << "the text form is pretty-printed";

    auto back = ZSMAccountInfo::accountInfoWithJSONString(*text);
    ASSERT_TRUE(back.ok());
    ZSMAccountInfo expected = account;
    // The text never carried these, so they are emptied in the expected copy before the whole
    // records are compared.
    expected.setExemptionCookies({});
    EXPECT_EQ(*back, expected);
}

// The cases follow the stages of reading. Absent or empty text gives 3, text the parser rejects
// gives the JSON reading domain, JSON that is not an object gives 0, and an object with a key
// missing or of the wrong type gives 2. The 1e400 case also lacks keys, yet expects the JSON
// domain: the number is past the largest double, about 1.8e308, so parsing fails before the keys
// are looked at.
TEST(AccountInfoText, ReadingErrors) {
    const struct {
        const char* name;
        std::optional<std::string> text;
        const char* domain;
        long code;
    } cases[] = {
        {"absent", std::nullopt, kZSMAccountInfoErrorDomain, 3},
        {"empty", std::string(), kZSMAccountInfoErrorDomain, 3},
        {"array", std::string("[1, 2]"), kZSMAccountInfoErrorDomain, 0},
        {"string", std::string("\"text\""), kZSMAccountInfoErrorDomain, 0},
        {"no crumb", std::string(R"({"userID":"u","qCookie":"q","tCookie":"t","token":"k"})"),
         kZSMAccountInfoErrorDomain, 2},
        {"crumb not a text",
         std::string(R"({"userID":"u","qCookie":"q","tCookie":"t","crumb":5,"token":"k"})"),
         kZSMAccountInfoErrorDomain, 2},
        {"not JSON", std::string("{\"userID\": token-secret"), kJSONReadingErrorDomain,
         kJSONReadingErrorCode},
        {"number beyond a double", std::string(R"({"userID":"u","crumb":1e400})"), kJSONReadingErrorDomain,
         kJSONReadingErrorCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = ZSMAccountInfo::accountInfoWithJSONString(c.text);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().domain, c.domain);
        EXPECT_EQ(read.error().code, c.code);
        // The "not JSON" case is the one that puts this check to work: its text holds the token,
        // and a JSON parser's own message usually quotes the text it stopped at.
        EXPECT_EQ(read.error().description.find("token-secret"), std::string::npos)
            << "an error never quotes the stored text";
    }
}

TEST(AccountInfoText, ValuesThatAreNotUtf8CannotBeWritten) {
    ZSMAccountInfo account = sampleAccount();
    // The bytes FF and FE never occur in UTF-8, so this crumb has no valid JSON form, and the
    // failure must come back as an error value.
    account.setCrumb(std::string("\xff\xfe", 2));
    auto text = account.jsonString();
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().domain, kZSMAccountInfoErrorDomain);
    EXPECT_EQ(text.error().code, 1);
}

TEST(AccountInfoText, DescriptionNamesTheUserButNoSecret) {
    const ZSMAccountInfo account = sampleAccount();
    const std::string description = account.description();
    EXPECT_NE(description.find("alex@pellam.test"), std::string::npos);
    for (const char* secret :
         {"q-secret-value", "t-secret-value", "crumb-secret", "token-secret", "b-secret", "ssl-secret"})
        EXPECT_EQ(description.find(secret), std::string::npos) << secret;
    EXPECT_EQ(account.deepCopyWithoutToken().token(), "");
    EXPECT_EQ(account.deepCopyWithoutToken().crumb(), account.crumb());
}

// ---- the keychain item's write rules ------------------------------------------

class InMemoryRepository : public ::testing::Test {
  protected:
    // Declared first, so it is in place before the repository is built and is destroyed after it.
    pellam::test::TempHome home_;  // where a sign-out leaves its marker
    std::shared_ptr<keychain::InMemoryKeychain> keychain_ = std::make_shared<keychain::InMemoryKeychain>();
    ZSMAccountInfoRepositoryWithKeychain repository_{keychain_, "test.account"};
};

TEST_F(InMemoryRepository, SavingTheSameAccountTwiceWritesOnce) {
    ASSERT_TRUE(repository_.saveAccountInfoToRepository(sampleAccount()));
    // Counted after the first save, so the test does not depend on how many writes that one takes.
    // The second save passes a newly built account, so it is equal content, not the same object,
    // that makes the write unnecessary.
    const auto writes = keychain_->writeCount();
    ASSERT_TRUE(repository_.saveAccountInfoToRepository(sampleAccount()));
    EXPECT_EQ(keychain_->writeCount(), writes);
}

TEST_F(InMemoryRepository, AFailedSaveIsReportedAndTheSameAccountIsWrittenOnTheNextTry) {
    keychain_->setFailure(keychain::makeError(keychain::kErrorInteractionNotAllowed, "locked"));
    EXPECT_FALSE(repository_.saveAccountInfoToRepository(sampleAccount()));
    // A failed save must not leave the account as the current one. If it did, the retry below
    // could be taken for an unchanged account and skipped.
    EXPECT_FALSE(repository_.currentAccount());
    keychain_->setFailure(std::nullopt);
    ASSERT_TRUE(repository_.saveAccountInfoToRepository(sampleAccount()));
    // Restoring through a second repository shows that the retry reached the keychain and not just
    // the first one's memory.
    ZSMAccountInfoRepositoryWithKeychain relaunched(keychain_, "test.account");
    EXPECT_TRUE(relaunched.restoreFromRepository());
}

TEST_F(InMemoryRepository, AStoredTextWithoutACrumbDoesNotRestore) {
    // The save creates the item that the update below then overwrites.
    ASSERT_TRUE(repository_.saveAccountInfoToRepository(sampleAccount()));
    // Valid JSON with four of the five keys, so it is the missing crumb that stops the restore.
    const std::string partial = R"({"userID":"other","qCookie":"q","tCookie":"t","token":"k"})";
    keychain::Changes changes;
    changes.data = Bytes(partial.begin(), partial.end());
    const std::string id = "test.account";
    ASSERT_TRUE(
        keychain_->update(keychain::Query{std::nullopt, std::nullopt, Bytes(id.begin(), id.end())}, changes));

    ZSMAccountInfoRepositoryWithKeychain relaunched(keychain_, id);
    EXPECT_FALSE(relaunched.restoreFromRepository());
    EXPECT_FALSE(relaunched.currentAccount());
}

TEST_F(InMemoryRepository, AnUnreadableKeychainRestoresNothing) {
    // A good account is stored first, so only the keychain's failure can explain the empty
    // restore.
    ASSERT_TRUE(repository_.saveAccountInfoToRepository(sampleAccount()));
    keychain_->setFailure(keychain::makeError(keychain::kErrorNotAvailable, "no keychain"));
    ZSMAccountInfoRepositoryWithKeychain relaunched(keychain_, "test.account");
    EXPECT_FALSE(relaunched.restoreFromRepository());
    EXPECT_FALSE(relaunched.currentAccount());
}

// What a start finds in the item. Only an item that holds something other
// than an account is worth an error line: the first start and the start
// after a sign-out simply have no session.
TEST(AccountRepositoryRestore, LogsAnErrorOnlyForAnItemThatHoldsSomethingElse) {
    using Keychain = keychain::InMemoryKeychain;
    const std::string id = "test.account";
    using KeychainPtr = std::shared_ptr<Keychain>;
    // ASSERT needs a function that returns void, which this lambda does. A failure in it ends the
    // lambda but not the test, so the case would still run on.
    const auto save = [&](const KeychainPtr& keychain, bool thenSignOut) {
        ZSMAccountInfoRepositoryWithKeychain repository(keychain, id);
        ASSERT_TRUE(repository.saveAccountInfoToRepository(sampleAccount()));
        if (thenSignOut) {
            ASSERT_TRUE(repository.clearRepository());
        }
    };
    // Adds the item directly, past the repository, so that it can hold text the repository would
    // not write itself.
    const auto storeText = [&](const KeychainPtr& keychain, const std::string& text) {
        keychain::Item item;
        item.generic = Bytes(id.begin(), id.end());
        item.data = Bytes(text.begin(), text.end());
        ASSERT_TRUE(keychain->add(item));
    };
    const struct {
        const char* name;
        std::function<void(const KeychainPtr&)> prepare;
        bool restored;
        std::size_t errors;
    } cases[] = {
        {"nothing stored yet", [](const KeychainPtr&) {}, false, 0},
        {"cleared at sign-out", [&](const KeychainPtr& k) { save(k, true); }, false, 0},
        {"an account", [&](const KeychainPtr& k) { save(k, false); }, true, 0},
        {"text that is not an account", [&](const KeychainPtr& k) { storeText(k, "password"); }, false, 1},
        {"an object without the keys", [&](const KeychainPtr& k) { storeText(k, "{}"); }, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home and keychain, so the marker and the item left by the
        // sign-out case cannot affect the cases after it.
        pellam::test::TempHome home;
        const auto keychain = std::make_shared<Keychain>();
        c.prepare(keychain);

        // Capture starts after the preparation, so lines logged by the save and the sign-out are
        // not counted against the restore.
        pellam::test::LogCapture log;
        ZSMAccountInfoRepositoryWithKeychain relaunched(keychain, id);
        EXPECT_EQ(relaunched.restoreFromRepository(), c.restored);
        std::size_t errors = 0;
        // starts_with gives a bool, which adds 1 for an error line and 0 for any other.
        for (const auto& line : log.lines()) errors += line.starts_with("error ");
        EXPECT_EQ(errors, c.errors) << log.text();
    }
}

}  // namespace
}  // namespace pellam::session
