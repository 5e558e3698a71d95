/*
 * Gives each session test a clean start and the tools to drive a sign-in to its end. SetUp creates
 * a temporary home, reloads the service settings and empties the keychain item and the cookie
 * store, and TearDown empties both again. Repositories and managers are built anew on each call
 * over one shared keychain, so a second one sees what the first has stored, as a new launch would.
 * The delegate counts its calls under a mutex, and signIn() runs the main loop until one of the
 * final calls has come.
 */
#include "session/SessionTestSupport.h"

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::session::test {

void RecordingLoginDelegate::loginDidBegin() {
    std::lock_guard lock(mutex_);
    ++begun_;
    // Once false, the flag stays false, so a single call off the main thread is remembered
    // whatever follows.
    allOnMain_ = allOnMain_ && dispatch::isMainThread();
}

void RecordingLoginDelegate::loginDidSucceed() {
    std::lock_guard lock(mutex_);
    ++succeeded_;
    allOnMain_ = allOnMain_ && dispatch::isMainThread();
}

void RecordingLoginDelegate::loginDidFailWithError(const SessionError& error) {
    std::lock_guard lock(mutex_);
    ++failed_;
    error_ = error;
    allOnMain_ = allOnMain_ && dispatch::isMainThread();
}

int RecordingLoginDelegate::begun() const {
    std::lock_guard lock(mutex_);
    return begun_;
}

bool RecordingLoginDelegate::finished() const {
    std::lock_guard lock(mutex_);
    // Either outcome counts as the end, so a waiting loop stops on failure too.
    return succeeded_ + failed_ > 0;
}

bool RecordingLoginDelegate::succeeded() const {
    std::lock_guard lock(mutex_);
    // Stricter than finished(): a second success, or a success together with a failure, makes this
    // false.
    return succeeded_ == 1 && failed_ == 0;
}

std::optional<SessionError> RecordingLoginDelegate::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool RecordingLoginDelegate::allOnMainThread() const {
    std::lock_guard lock(mutex_);
    return allOnMain_;
}

bool underTestServices() {
    const char* v = std::getenv("PELLAM_TEST_SERVICES");
    // The null test comes first because getenv returns null for an unset variable. Values other
    // than "1" count as off.
    return v && std::string(v) == "1";
}

void SessionFixture::SetUp() {
    // The skip returns at once and leaves keychain_ null, which TearDown takes as the sign that
    // nothing was set up.
    if (!underTestServices()) GTEST_SKIP() << "the session tests run under scripts/with-test-services";
    home_ = std::make_unique<pellam::test::TempHome>();
    net::ServiceHosts::reload();
    keychain_ = std::make_shared<keychain::SecretServiceKeychain>();
    clearAccountItem();
    clearCookieStore();
}

void SessionFixture::TearDown() {
    if (!keychain_) return;
    clearAccountItem();
    clearCookieStore();
    net::ServiceHosts::reload();
}

// Deletes by identifier and then by service text. The results are dropped because finding nothing
// to delete is normal here.
void SessionFixture::clearAccountItem() const {
    const std::string id = itemIdentifier();
    (void)keychain_->deleteItems(keychain::Query{std::nullopt, std::nullopt, Bytes(id.begin(), id.end())});
    // The item's service and account are fixed texts: a leftover item under
    // another identifier would hold them too.
    (void)keychain_->deleteItems(keychain::Query{std::string("Service"), std::nullopt, std::nullopt});
}

void SessionFixture::pointClientAt(const nlohmann::json& settings) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before reload() reads it.
    std::ofstream(AppHome::root() / net::kServiceHostsFileName) << settings.dump(2);
    net::ServiceHosts::reload();
    // Compares one setting to make sure the new file took effect; otherwise the client would talk
    // to another host.
    ASSERT_EQ(net::ServiceHosts::current().signInHost, settings.at("signInHost").get<std::string>())
        << "the settings were refused";
}

std::string SessionFixture::itemIdentifier() const {
    return ZSMAccountInfoRepositoryWithKeychain::defaultItemIdentifier();
}

std::unique_ptr<ZSMAccountInfoRepositoryWithKeychain> SessionFixture::makeRepository() const {
    return std::make_unique<ZSMAccountInfoRepositoryWithKeychain>(keychain_, itemIdentifier());
}

std::unique_ptr<ZSMSessionManager> SessionFixture::makeManager() const {
    return ZSMSessionManager::createWithAccountInfoRepository(makeRepository());
}

std::optional<ZSMAccountInfo> SessionFixture::restoredAccount() const {
    auto repository = makeRepository();
    if (!repository->restoreFromRepository()) return std::nullopt;
    return repository->currentAccount();
}

std::shared_ptr<RecordingLoginDelegate> SessionFixture::signIn(ZSMSessionManager& manager,
                                                               const std::string& user,
                                                               const std::string& password) const {
    auto delegate = std::make_shared<RecordingLoginDelegate>();
    manager.loginWithDelegate(delegate, user, password);
    // The login reports through the main loop, so this thread has to run it. On a timeout the
    // delegate is still returned, with finished() false.
    EXPECT_TRUE(dispatch::PlainLoop::runUntil([&] { return delegate->finished(); }, kWait))
        << "the sign-in never ended";
    return delegate;
}

std::optional<net::Cookie> SessionFixture::storedCookie(const std::string& name) {
    std::optional<net::Cookie> found;
    // Matches by name alone, whatever the domain or path. If several cookies share the name, the
    // last one wins.
    for (const auto& cookie : net::CookieStorage::sharedStorage().cookies())
        if (cookie.name == name) found = cookie;
    return found;
}

void SessionFixture::clearCookieStore() {
    // The store is shared by the whole process, so cookies left in it would show up in the next
    // test.
    auto& store = net::CookieStorage::sharedStorage();
    for (const auto& cookie : store.cookies()) store.deleteCookie(cookie);
}

}  // namespace pellam::session::test
