// Without a reachable Secret Service the keychain says so and keeps nothing
// anywhere else. The test points the session bus at a socket that does not
// exist and the home folders at an empty one, before anything in the process
// has read them; it even invites libsecret's own file store
// (SECRET_BACKEND=file), which must stay unused.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "platform/keychain/SecretServiceKeychain.h"

namespace pellam::keychain {
namespace {

namespace fs = std::filesystem;

TEST(KeychainUnavailable, EveryOperationReportsNotAvailableAndNothingIsWritten) {
    char templ[] = "/tmp/pellam-no-bus.XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const fs::path home = templ;
    const std::string bus = "unix:path=" + (home / "no-such-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        ::setenv(name, home.c_str(), 1);
    }
    ::setenv("SECRET_BACKEND", "file", 1);

    SecretServiceKeychain keychain;
    Item item{"pellam-test-unavailable", "Account", "Item label", "", "", Bytes{'i', 'd'}, {}};
    const std::string secret = "pellam-unavailable-secret-4711";
    item.data.assign(secret.begin(), secret.end());
    Query query{item.service, item.account, std::nullopt};
    Changes changes;
    changes.data = Bytes{'x'};

    const Error errors[] = {keychain.add(item).error(), keychain.copyMatching(query).error(),
                            keychain.update(query, changes).error(), keychain.deleteItems(query).error()};
    for (const auto& error : errors) {
        EXPECT_EQ(error.domain, kErrorDomain);
        EXPECT_EQ(error.code, kErrorNotAvailable) << error.description;
        EXPECT_EQ(error.description.find(secret), std::string::npos);  // never the data
    }
    EXPECT_TRUE(fs::is_empty(home)) << "the keychain wrote something under " << home;
    fs::remove_all(home);
}

}  // namespace
}  // namespace pellam::keychain
