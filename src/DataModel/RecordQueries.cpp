// Look-ups, digests, forms and removal on the records. Every fetch names the
// account by its e-mail address, so records of another account never match;
// a failure is logged and answered with nothing, never raised.
#include "Common/TextUtilities.h"
#include "Common/ZPStopWatch.h"
#include "DataModel/PellamModel.h"
#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPDisposableEmail.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"

namespace pellam {

namespace {

using store::PredicateArgument;
using store::Value;

// The iterator pair picks the vector's range constructor, so each string becomes one Value, in the
// same order.
std::vector<Value> textValues(const std::vector<std::string>& texts) {
    return {texts.begin(), texts.end()};
}

// Shared path of the fetches here: it parses the condition, builds a request for one entity and
// runs it in the given context. The caller must already be on that context's queue. No sort order
// is set, so callers must not read meaning into the order of the records.
Result<std::vector<store::ObjectPtr>> fetchRecords(store::Context& context, const char* entity,
                                                   const char* format, std::vector<PredicateArgument> args,
                                                   std::size_t limit = 0) {
    // The arguments fill the %@ marks from left to right, so their order must follow the format. A
    // format that fails to parse comes back as an error just like a failed fetch, which leaves
    // callers one failure to handle.
    auto predicate = store::Predicate::parse(format, std::move(args));
    if (!predicate) return predicate.error();
    store::FetchRequest request(entity);
    request.predicate = std::move(*predicate);
    request.fetchLimit = limit;
    return context.fetch(std::move(request));
}

// Messages picked by their ids in SQL, then held to the rest of the
// condition in memory (where it means the same). The ids are what narrows
// the search; given the whole condition, SQLite, which has no statistics
// on the store's tables, walks every retrieved message of the store or of
// the folder instead, which grows with the mailbox.
Result<std::vector<store::ObjectPtr>> fetchMessagesByID(store::Context& context, const char* idFormat,
                                                        PredicateArgument ids, const char* restFormat,
                                                        std::vector<PredicateArgument> restArgs) {
    // Parsed before the fetch, so a bad condition fails without a trip to the store.
    auto rest = store::Predicate::parse(restFormat, std::move(restArgs));
    if (!rest) return rest.error();
    auto candidates = fetchRecords(context, datamodel::kEntityMessage, idFormat, {std::move(ids)});
    if (!candidates) return candidates.error();
    std::vector<store::ObjectPtr> kept;
    // The candidates may come from any folder or account that holds the id. If "m1" is stored in
    // two folders, both records arrive here and only the one that meets the rest is kept. One
    // failed evaluation drops the whole result, so a caller never takes a partial list for a full
    // one. Fetch order is preserved, which the callers' first-wins and last-wins rules build on.
    for (auto& candidate : *candidates) {
        auto holds = rest->evaluate(datamodel::pellamModel(), *candidate);
        if (!holds) return holds.error();
        if (*holds) kept.push_back(std::move(candidate));
    }
    return kept;
}

// The address records of this account are scoped by ("" for an account that
// has none, which matches no record).
std::string scopeOf(const ZPAccount* account) {
    return account ? account->email().value_or("") : std::string();
}

}  // namespace

// ---- accounts --------------------------------------------------------------

std::shared_ptr<ZPAccount> ZPAccount::zp_fetchAccountWithEmailAddress(
    const std::string& email, const std::shared_ptr<store::Context>& context, Absence absence) {
    // Checked first because the fetch below runs through the context.
    if (!context) {
        LOG_ERROR("Error fetching account matching email address {}, error: there is no store context",
                  email);
        return nullptr;
    }
    std::shared_ptr<ZPAccount> account;
    // The block writes to the local account by reference. That works because performAndWait comes
    // back only after the block has run. A return inside leaves just the block, so account stays
    // null and the function still ends at the last line.
    context->performAndWait([&] {
        auto found = fetchRecords(*context, datamodel::kEntityAccount, "email = %@", {Value(email)});
        if (!found) {
            LOG_ERROR("Error fetching account matching email address {}, error: {}", email,
                      found.error().description);
            return;
        }
        if (found->empty()) {
            if (absence == Absence::Expected) {
                LOG_DEBUG("Account matching email address: {} does not exist in database yet.", email);
            } else {
                LOG_WARN("Account matching email address: {} does not exist in database.", email);
            }
            return;
        }
        // No limit is passed to the fetch above, so that duplicates show up in this count; with a
        // limit of 1 they would go unnoticed. They are reported, and the first record is still
        // used.
        if (found->size() > 1)
            LOG_ERROR(
                "Expected 0 or 1 accounts matching email address {}, however, there are {} in the store.",
                email, found->size());
        account = recordCast<ZPAccount>(found->front());
    });
    return account;
}

std::shared_ptr<ZPAccount> ZPAccount::currentAccountForMainQueue() {
    return recordsEnvironment()->currentAccount();
}

std::shared_ptr<ZPFolder> ZPAccount::zp_folderWithID(const std::string& fid) {
    auto context = managedObjectContext();
    if (!context) return nullptr;
    // One record is enough here, so the limit of 1 lets the fetch stop early; duplicates of a
    // folder id are therefore not noticed.
    auto found = fetchRecords(*context, datamodel::kEntityFolder, "account.email = %@ AND fid = %@",
                              {Value(scopeOf(this)), Value(fid)}, 1);
    if (!found) {
        LOG_ERROR("Error fetching ZPFolder with fid: {}.\nError: {}", fid, found.error().description);
        return nullptr;
    }
    // Null stands for three cases: no context, a failed fetch and no such folder. Only the log
    // tells the last two apart.
    if (found->empty()) {
        LOG_INFO("No folder in the store has fid: {}", fid);
        return nullptr;
    }
    return recordCast<ZPFolder>(found->front());
}

// Ids without a folder are simply absent from the result, so it can be shorter than fids and must
// not be matched to it by position. An empty list means that nothing matched, while nullopt means
// that there was no context or the fetch failed.
std::optional<std::vector<std::shared_ptr<ZPFolder>>> ZPAccount::zp_foldersWithIDs(
    const std::vector<std::string>& fids) {
    auto context = managedObjectContext();
    if (!context) return std::nullopt;
    auto found = fetchRecords(*context, datamodel::kEntityFolder, "account.email = %@ AND fid in %@",
                              {Value(scopeOf(this)), textValues(fids)});
    if (!found) {
        std::string list;
        for (const auto& f : fids) list += (list.empty() ? "" : ", ") + f;
        LOG_ERROR("Error fetching ZPFolders with fids: ({}).\nError: {}", list, found.error().description);
        return std::nullopt;
    }
    return recordsCast<ZPFolder>(*found);
}

// Walks the folders relationship instead of running a fetch. Folders without an id are left out,
// and of two with the same id the one walked last stays in the map.
std::map<std::string, std::shared_ptr<ZPFolder>> ZPAccount::zp_foldersByID() const {
    std::map<std::string, std::shared_ptr<ZPFolder>> byID;
    for (auto& folder : folders())
        if (auto fid = folder->fid()) byID[*fid] = folder;
    return byID;
}

std::vector<std::shared_ptr<ZPMessage>> ZPAccount::zp_messagesInFolder(
    const std::shared_ptr<ZPFolder>& folder) const {
    return folder ? folder->messages() : std::vector<std::shared_ptr<ZPMessage>>{};
}

std::map<std::string, std::shared_ptr<ZPMessage>> ZPAccount::zp_messagesByIDInFolder(
    const std::shared_ptr<ZPFolder>& folder) const {
    std::map<std::string, std::shared_ptr<ZPMessage>> byID;
    for (auto& message : zp_messagesInFolder(folder))
        if (auto mid = message->mid()) byID[*mid] = message;
    return byID;
}

std::string ZPAccount::getAccountSignature() const {
    if (auto s = signature()) return *s;
    return Bundle::main().localizedString(recordsEnvironment()->isPadIdiom() ? "kDefaultSignaturePad"
                                                                             : "kDefaultSignaturePhone");
}

bool ZPAccount::getEnabledLogs() const {
    return enableDebuggingLog().value_or(true);
}

void ZPAccount::zp_removeAllDisposableEmails() {
    setDisposableEmails({});
}

// Empties each folder's message set in turn; the folders themselves stay on the account.
void ZPAccount::zp_removeAllMessages() {
    for (auto& folder : folders()) folder->setMessages({});
}

// ---- messages in a folder -----------------------------------------------------

std::shared_ptr<ZPMessage> ZPFolder::zp_messageWithID(const std::string& mid) {
    ZPStopWatch stopWatch("ZPFolder message with id query time");
    auto context = managedObjectContext();
    if (!context) return nullptr;
    auto owner = account();
    // The id alone goes to the store and the rest is checked in memory. The key fid is read on the
    // message itself here, not through its folder, so that field has to agree with this folder's
    // id for a match.
    auto found = fetchMessagesByID(*context, "mid = %@", Value(mid),
                                   "folder.account.email = %@ and fid = %@ and retrieved = YES",
                                   {Value(scopeOf(owner.get())), Value(fid().value_or(""))});
    // Ticked before the result is looked at, so failed fetches are timed too.
    stopWatch.tick();
    if (!found) {
        LOG_ERROR("Failed to fetch message with id: {}", mid);
        return nullptr;
    }
    return found->empty() ? nullptr : recordCast<ZPMessage>(found->front());
}

std::vector<std::shared_ptr<ZPMessage>> ZPFolder::zp_messagesWithSender(const std::string& email) {
    ZPStopWatch stopWatch("zp_messagesWithSender time");
    auto context = managedObjectContext();
    if (!context) return {};
    auto owner = account();
    // There is no message id to narrow the search by, so the whole condition goes to the store in
    // one fetch.
    auto found = fetchRecords(
        *context, datamodel::kEntityMessage,
        "folder.account.email = %@ and folder.fid = %@ and sender.email = %@ and retrieved = YES",
        {Value(scopeOf(owner.get())), Value(fid().value_or("")), Value(email)});
    stopWatch.tick();
    if (!found) {
        LOG_ERROR("Failed to fetch message with sender: {}, error: {}", email, found.error().description);
        return {};
    }
    return recordsCast<ZPMessage>(*found);
}

std::optional<std::map<std::string, std::shared_ptr<ZPMessage>>> ZPFolder::zp_messagesWithIDsByID(
    const std::vector<std::string>& mids) {
    ZPStopWatch stopWatch("ZPFolder messages with ids query+grouping time");
    auto context = managedObjectContext();
    if (!context) return std::nullopt;
    auto owner = account();
    // An id counts only if its message is retrieved and sits in this folder; other ids are missing
    // from the map without an error.
    auto found = fetchMessagesByID(*context, "mid in %@", textValues(mids),
                                   "folder.account.email = %@ and folder.fid = %@ and retrieved = YES",
                                   {Value(scopeOf(owner.get())), Value(fid().value_or(""))});
    stopWatch.tick();
    if (!found) {
        std::string list;
        for (const auto& m : mids) list += (list.empty() ? "" : ", ") + m;
        LOG_ERROR("Failed to fetch message with ids: ({})", list);
        return std::nullopt;
    }
    std::map<std::string, std::shared_ptr<ZPMessage>> byID;
    for (auto& message : recordsCast<ZPMessage>(*found))
        if (auto mid = message->mid()) byID[*mid] = message;  // a later record wins
    // The second tick takes in the grouping as well as the query.
    stopWatch.tick();
    return byID;
}

// ---- messages -------------------------------------------------------------------

std::vector<std::shared_ptr<ZPRecipient>> ZPMessage::zp_recipientsOtherThanCurrentUser() const {
    auto userID = recordsEnvironment()->currentUserID();
    // Without a signed-in user this stays empty, and the test on user below then keeps everyone.
    // Without that test, a recipient that has no address would compare equal to the empty user and
    // be dropped.
    const std::optional<std::string> user =
        userID ? std::optional<std::string>(zp_lowercaseWithCurrentLocale(*userID)) : std::nullopt;
    std::vector<std::shared_ptr<ZPRecipient>> others;
    // Recipients come out with all of "to" before "cc", and "bcc" is not included. Someone listed
    // in both appears twice, since nothing removes repeats.
    for (const auto& list : {to(), cc()})
        for (const auto& recipient : list)
            if (!(user && recipient->email() == user)) others.push_back(recipient);
    return others;
}

bool ZPMessage::isInvalidMid(const store::Value& mid) {
    // get_if gives null when the value holds another type, so a null or a number counts as invalid
    // as well as the marker text.
    const auto* text = std::get_if<std::string>(&mid);
    return !text || *text == kInvalidMid;
}

bool ZPMessage::isInvalidMid(const std::optional<std::string>& mid) {
    return !mid || *mid == kInvalidMid;
}

std::string ZPMessage::description() const {
    return objectID().description();
}

std::string ZPMessage::zp_md5() const {
    // Digests the text of the object id, not the contents, so editing the subject or body has no
    // part in the result.
    return md5Hex(description());
}

// ---- recipients -------------------------------------------------------------

nlohmann::json ZPRecipient::toDictionary() const {
    nlohmann::json d = nlohmann::json::object();
    // The email key is written even without an address, then as null, while name is left out when
    // missing. A recipient with neither gives {"email": null}.
    d["email"] = email() ? nlohmann::json(*email()) : nlohmann::json();
    if (auto n = name()) d["name"] = *n;
    return d;
}

}  // namespace pellam
