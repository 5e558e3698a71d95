// What the record operations read from the parts of the application built
// above them: the account the application has signed in, the session's user
// id, and whether the device is a tablet. The application installs its
// answers at start-up; until then there is no account, no user and a phone.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace pellam {

class ZPAccount;

class RecordsEnvironment {
  public:
    virtual ~RecordsEnvironment() = default;
    // The application delegate's current account record (main-queue
    // context); asked on the main thread only.
    virtual std::shared_ptr<ZPAccount> currentAccount() { return nullptr; }
    // The session manager's current account's user id.
    virtual std::optional<std::string> currentUserID() { return std::nullopt; }
    // The device reports the tablet interface idiom.
    virtual bool isPadIdiom() { return false; }
};

// The installed environment (a default one when none is). Installing null
// goes back to the default. Thread-safe.
std::shared_ptr<RecordsEnvironment> recordsEnvironment();
void setRecordsEnvironment(std::shared_ptr<RecordsEnvironment> environment);

}  // namespace pellam
