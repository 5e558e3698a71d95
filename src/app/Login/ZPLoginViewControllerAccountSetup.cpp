// The account record after sign-in, from the "GetUserInfo" reply. The
// reply comes from outside: every field is read only when it has the type
// it must have, and a field of another type counts as missing, with a log
// line that names the field (never its value).
#include <optional>
#include <string>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPDisposableEmail.h"
#include "app/Login/ZPLoginViewController.h"
#include "platform/foundation/Log.h"

namespace pellam::app {

namespace {

using nlohmann::json;

// The member `key` of `object` when it is a string; none when it is missing
// or of another type (logged).
std::optional<std::string> stringMember(const json& object, const char* key, const char* where) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        LOG_WARN("GetUserInfo: \"{}\" of {} is not a string; ignored", key, where);
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<bool> boolMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) {
        LOG_WARN("GetUserInfo: \"{}\" is not a boolean; ignored", key);
        return std::nullopt;
    }
    return it->get<bool>();
}

// An empty object for a member that is missing or not an object (logged).
const json& objectMember(const json& object, const char* key) {
    static const json kEmpty = json::object();
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return kEmpty;
    if (!it->is_object()) {
        LOG_WARN("GetUserInfo: \"{}\" is not an object; ignored", key);
        return kEmpty;
    }
    return *it;
}

const json& arrayMember(const json& object, const char* key) {
    static const json kEmpty = json::array();
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return kEmpty;
    if (!it->is_array()) {
        LOG_WARN("GetUserInfo: \"{}\" is not an array; ignored", key);
        return kEmpty;
    }
    return *it;
}

std::shared_ptr<ZPAccount> accountFor(const std::string& email,
                                      const std::shared_ptr<store::Context>& context) {
    // At the first sign-in on this device there is none yet.
    if (auto account =
            ZPAccount::zp_fetchAccountWithEmailAddress(email, context, ZPAccount::Absence::Expected))
        return account;
    auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
    account->setEmail(email);
    return account;
}

void applySendingAddresses(ZPAccount& account, const json& froms,
                           const std::shared_ptr<store::Context>& context) {
    account.zp_removeAllDisposableEmails();
    for (const auto& from : froms) {
        if (!from.is_object()) {
            LOG_WARN("GetUserInfo: an element of \"allFroms\" is not an object; skipped");
            continue;
        }
        // An address to send from is what the element is for: without one it
        // would offer the user an empty sender.
        const auto email = stringMember(from, "email", "\"allFroms\"");
        if (!email || email->empty()) {
            LOG_WARN("GetUserInfo: an element of \"allFroms\" has no e-mail address; skipped");
            continue;
        }
        const auto replyTo = stringMember(from, "replyTo", "\"allFroms\"");
        auto disposable = ZPDisposableEmail::zp_insertNewDisposableEmailInManagedObjectContext(context);
        disposable->setEmail(*email);
        disposable->setFromName(stringMember(from, "name", "\"allFroms\""));
        disposable->setReplyTo(replyTo && !replyTo->empty() ? *replyTo : *email);
        account.addDisposableEmailsObject(disposable);
    }
}

}  // namespace

ZPLoginViewController::AccountSetup ZPLoginViewController::accountWithEmailAddress(
    const std::string& emailAddress, const json& reply, const std::shared_ptr<store::Context>& context,
    const std::string& sessionUserID) {
    AccountSetup setup;
    context->performAndWait([&] {
        const auto data = reply.is_object() ? reply.find("data") : reply.end();
        if (!reply.is_object() || data == reply.end() || !data->is_object()) {
            LOG_WARN("No data in GetUserInfo response");
            setup.account = accountFor(emailAddress, context);
            return;
        }
        const json& info = *data;
        const auto primary = stringMember(info, "em", "the reply");
        if (primary && !primary->empty()) {
            setup.account = accountFor(*primary, context);
            if (*primary != sessionUserID) {
                LOG_WARN(
                    "User logged in with alias, will update session manager with the primary email address.");
                setup.primaryAddress = *primary;
            }
        } else {
            LOG_WARN("No email in GetUserInfo response");
            setup.account = accountFor(emailAddress, context);
        }
        auto& account = *setup.account;
        account.setUser(stringMember(info, "l", "the reply"));
        account.setAttachmentFarm(stringMember(info, "f", "the reply"));
        account.setHasBrellix(boolMember(info, "hasBrellix"));
        account.setAttachmentServer(stringMember(info, "as", "the reply"));
        account.setName(stringMember(info, "pn", "the reply"));
        const json& name = objectMember(info, "name");
        account.setFirstName(stringMember(name, "first", "\"name\""));
        account.setLastName(stringMember(name, "last", "\"name\""));
        account.setAttachmentIntl(stringMember(info, "intl", "the reply"));
        applySendingAddresses(account, arrayMember(info, "allFroms"), context);
    });
    return setup;
}

}  // namespace pellam::app
