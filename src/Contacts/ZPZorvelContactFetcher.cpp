/*
 * Turns one reply of the contact service into stored records and in-memory contacts. A fetch takes
 * its pass number first, then sends the request; handleReply checks the reply, enters the store
 * context, and there checks the pass and finds the account again by its id. Conversion then
 * deletes the account's previous service contacts, makes a record and a published contact from
 * each usable element, and saves. Only after the last save does the repository get the contact
 * list and its address index, still inside the context's block, and the callback hears the result
 * once that block has ended.
 */
#include "Contacts/ZPZorvelContactFetcher.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/TextUtilities.h"
#include "Common/ZPStopWatch.h"
#include "Contacts/ZPZorvelContactCreation.h"
#include "Contacts/ZPZorvelContactRetriever.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "NERIT/ZPNeritResultParser.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PersonNameOrder.h"

namespace pellam {

using nlohmann::json;

namespace {

// The service's contacts come from the user's address book: warnings name
// where in the reply something was wrong and what kind of value was there,
// never the value, since the logs go out with problem reports.
const char* kindOf(const json& value) {
    return value.type_name();
}

std::optional<std::string> stringValue(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The service's contact id: a whole number that fits.
std::optional<std::int64_t> contactIDOf(const json& id) {
    if (id.is_number_integer()) return id.get<std::int64_t>();
    if (id.is_number_unsigned()) {
        const auto value = id.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(value);
        return std::nullopt;
    }
    if (id.is_number_float()) {
        const double value = id.get<double>();
        // A float counts only when it has no fraction: 42.0 gives 42, 42.5 gives none. The 9.0e18
        // bound lies below 2 to the 63rd (about 9.22e18), so the cast cannot overflow.
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e18)
            return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

// Pairs a key of a "name" value with the setter it feeds; convertContact walks the table and calls
// each setter through its member pointer, so another part needs only another row.
struct NamePart {
    const char* key;
    void (ZPZorvelContact::*set)(std::optional<std::string>);
};

// Where each name part goes. The phonetic family name comes from
// "familyNameParts", the key the service has always used for it.
constexpr NamePart kNameParts[] = {
    {"familyName", &ZPZorvelContact::setFamilyName},
    {"familyNameParts", &ZPZorvelContact::setFamilyNameSound},
    {"givenNameSound", &ZPZorvelContact::setGivenNameSound},
    {"givenName", &ZPZorvelContact::setGivenName},
    {"middleName", &ZPZorvelContact::setMiddleName},
    {"prefix", &ZPZorvelContact::setNamePrefix},
    {"suffix", &ZPZorvelContact::setNameSuffix},
};

void saveBatch(const ContextPtr& context) {
    if (auto saved = context->save(); !saved)
        LOG_ERROR("MOC failed to save when adding ZorvelContact with error: {}", saved.error().description);
}

// The work of one pass, made for a single run(): the lists start empty and are moved out
// afterwards. It keeps a reference to the JSON array, so the reply must outlive it.
class Conversion {
  public:
    Conversion(const json& contacts, ContextPtr context, std::shared_ptr<ZPAccount> account)
        : contacts_(contacts), context_(std::move(context)), account_(std::move(account)) {}

    // Inside the context's perform. True when the pass's last save went
    // through; then `contacts` and `byEmailAddress` hold the pass's lists.
    bool run() {
        const auto total = contacts_.size();
        records_.reserve(total);
        contacts.reserve(total);
        byEmailAddress.reserve(total);
        familyNameFirst_ = PersonNameOrder::familyNameFirst();

        // This pass's records take the place of the previous pass's, their
        // addresses going with them (the relationship cascades).
        for (const auto& previous : account_->zorvelContacts()) context_->deleteObject(previous);

        std::size_t count = 0;
        for (std::size_t index = 0; index < total; ++index) {
            if (!convertContact(contacts_[index], index + 1)) continue;
            ++count;
            // Skipped elements do not count towards a batch. With 1200 good contacts it saves
            // after 500 and 1000 and leaves 200 to the last save; with 999 there is only the last
            // save. The first batch save also writes the deletions above.
            if (total >= kZPZorvelContactsBatchedSaveThreshold && count % kZPZorvelContactsSaveBatch == 0)
                saveBatch(context_);
        }

        ZPStopWatch stopWatch(kZPUpdateZorvelContactsStopWatchName);
        // Each record joined the account when it was made, so a batch saved
        // above never leaves a record the account does not hold, whatever
        // becomes of the last save.
        Result<void> saved;
        // With nothing changed, such as an empty list and no previous records, no save is made and
        // the pass counts as a success.
        if (context_->hasChanges()) saved = context_->save();
        stopWatch.tick();
        // The rollback drops only unsaved changes; batches that were saved above stay in the
        // store. Returning false keeps this pass's lists from the repository.
        if (!saved) {
            LOG_ERROR("Failed to save zorvel contacts: {}", saved.error().description);
            // What the last save could not write must not wait in the shared
            // context for someone else's save.
            context_->rollback();
            return false;
        }
        LOG_INFO("Retrieved {} Zorvel contacts.", records_.size());
        return true;
    }

    std::vector<ZPContactPtr> contacts;
    std::unordered_map<std::string, ZPContactPtr> byEmailAddress;

  private:
    // False when the element is no contact at all.
    bool convertContact(const json& element, std::size_t position) {
        if (!element.is_object()) {
            LOG_WARN("Contact found that is not a dictionary, skipping: contact {} ({})", position,
                     kindOf(element));
            return false;
        }
        std::optional<std::string> displayName;
        if (const auto found = element.find("displayname"); found != element.end()) {
            if (found->is_string())
                displayName = found->get<std::string>();
            else
                LOG_WARN("Contact found with display name that is not a string (contact {}).", position);
        }
        std::optional<std::int64_t> contactID;
        if (const auto found = element.find("id"); found != element.end()) {
            contactID = contactIDOf(*found);
            if (!contactID) LOG_WARN("Contact found with an ID that is not a number (contact {}).", position);
        }

        auto record = zp_createZorvelContact(displayName, contactID, context_);
        // Without a record the contact is not published either, yet it counts towards the batch.
        if (!record) return true;
        record->setAccount(account_);
        records_.push_back(record);

        std::string givenName, familyName;
        std::vector<ZPContactEmailAddress> addresses;
        std::vector<std::shared_ptr<ZPZorvelContactEmail>> emailRecords;
        const auto fields = element.find("fields");
        if (fields == element.end() || !fields->is_array()) {
            LOG_WARN("Contact does not have array of fields: contact {} ({})", position,
                     fields == element.end() ? "missing" : kindOf(*fields));
        } else {
            // Counted from one and raised before any skip, so a warning names the field's true
            // place in the reply.
            std::size_t fieldPosition = 0;
            for (const auto& field : *fields) {
                ++fieldPosition;
                if (!field.is_object()) {
                    LOG_WARN("Field found that is not a dictionary, skipping: contact {} field {} ({})",
                             position, fieldPosition, kindOf(field));
                    continue;
                }
                const auto value = field.find("value");
                if (value == field.end()) {
                    LOG_WARN("Field has no value, skipping: contact {} field {}", position, fieldPosition);
                    continue;
                }
                const auto type = field.find("type");
                if (type == field.end() || !type->is_string()) {
                    LOG_WARN("Type found that is not a string, skipping: contact {} field {} ({})", position,
                             fieldPosition, type == field.end() ? "missing" : kindOf(*type));
                    continue;
                }
                // The type is matched without regard to case, so "Email" and "email" are the same;
                // other types are passed over without a warning.
                const auto kind = zp_lowercase(type->get<std::string>());
                if (kind == "email") {
                    if (!value->is_string()) {
                        LOG_WARN("Email key does not have a string value, skipping: contact {} field {} ({})",
                                 position, fieldPosition, kindOf(*value));
                        continue;
                    }
                    const auto address = value->get<std::string>();
                    // The address is published even when its record could not be made.
                    if (auto emailRecord = zp_createZorvelContactEmail(address, context_))
                        emailRecords.push_back(std::move(emailRecord));
                    addresses.emplace_back(address);
                } else if (kind == "name") {
                    if (!value->is_object()) {
                        LOG_WARN(
                            "Name key does not have a dictionary value, skipping: contact {} field {} ({})",
                            position, fieldPosition, kindOf(*value));
                        continue;
                    }
                    // Each part is set, to none when it is missing or no string, so a second
                    // "name" field replaces the first one's parts as a whole instead of mixing
                    // with them.
                    for (const auto& part : kNameParts) {
                        const auto found = value->find(part.key);
                        if (found != value->end() && !found->is_string())
                            LOG_WARN("Name part is not a string, skipping: contact {} field {} {} ({})",
                                     position, fieldPosition, part.key, kindOf(*found));
                        ((*record).*part.set)(stringValue(*value, part.key));
                    }
                    familyName = record->familyName().value_or("");
                    givenName = record->givenName().value_or("");
                    // With the family name first, family name "A" and given name "B" give the
                    // display name "A B" in place of the one the service sent. If either is empty,
                    // the display name is left alone.
                    if (familyNameFirst_ && !familyName.empty() && !givenName.empty())
                        record->setDisplayName(familyName + " " + givenName);
                }
            }
        }
        // Also reached without a fields array: the contact is then stored and published with no
        // addresses and only its display name.
        record->setEmails(emailRecords);

        auto contact =
            ZPContact::zorvelContactWithGivenName(givenName, familyName, record->displayName().value_or(""));
        contact.setEmailAddresses(std::move(addresses));
        // From here the contact is const, so its addresses had to be set first; the list and the
        // index share this one object.
        auto published = std::make_shared<const ZPContact>(std::move(contact));
        // A later contact with the same address takes the index entry.
        for (const auto& address : published->emailAddresses())
            byEmailAddress[zp_lowercase(address.displayEmailAddress())] = published;
        contacts.push_back(std::move(published));
        return true;
    }

    const json& contacts_;
    const ContextPtr context_;
    const std::shared_ptr<ZPAccount> account_;
    std::vector<std::shared_ptr<ZPZorvelContact>> records_;
    bool familyNameFirst_ = false;
};

// Each way out calls done exactly once. An error in the reply, missing contacts or a missing
// context end it before any record is touched.
void handleReply(const json& reply, const store::ObjectID& accountID, std::uint64_t pass,
                 ZPContactRepository& repository, const ZPZorvelContactFetcher::Callback& callback) {
    const auto done = [&](bool success) {
        if (callback) callback(success);
    };
    if (nerit::ZPNeritResultParser::resultHasError(reply)) {
        LOG_ERROR("Error fetching VOB contacts: {}", nerit::ZPNeritResultParser::errorCodeForResult(reply));
        return done(false);
    }
    // Walks data, contactsync, contacts; a missing level or one of the wrong type leaves the
    // pointer null and fails the pass. An empty array is a valid answer and goes on, which clears
    // the account's previous service contacts.
    const json* contacts = nullptr;
    if (const auto data = reply.find("data"); data != reply.end() && data->is_object())
        if (const auto sync = data->find("contactsync"); sync != data->end() && sync->is_object())
            if (const auto list = sync->find("contacts"); list != sync->end() && list->is_array())
                contacts = &*list;
    if (!contacts) {
        LOG_ERROR("Unable to retrieve contacts from response");
        return done(false);
    }
    const auto context = zorvel_managedObjectContext();
    if (!context) {
        LOG_ERROR("Failed to save zorvel contacts: there is no store context");
        return done(false);
    }
    // Stays false when the block returns early, so a dropped answer and a vanished account both
    // reach the callback as a failure.
    bool success = false;
    context->performAndWait([&] {
        // Passes' replies are handled one at a time here, so one that may
        // still hand over now cannot be overtaken in the store by an older
        // one; a later one that answers after it replaces it.
        if (!repository.mayHandOverZorvelContactsPass(pass)) {
            LOG_INFO(
                "A later contact sync handed over (or the contacts were cleared); this answer is dropped");
            return;
        }
        // Looked up in this context by id, since a record belongs to the context it came from and
        // the account may have been deleted while the request was under way.
        const auto account = zorvel_safeObjectWithID<ZPAccount>(context, accountID);
        if (!account || account->isDeleted() || !account->isValid()) {
            LOG_ERROR("Failed to save zorvel contacts: the account is gone");
            return;
        }
        Conversion conversion(*contacts, context, account);
        success = conversion.run();
        // Moved out only after a successful save and still inside the block, so the store and the
        // repository take passes in the same order.
        if (success)
            repository.setZorvelContacts(pass, std::move(conversion.contacts),
                                         std::move(conversion.byEmailAddress));
    });
    done(success);
}

}  // namespace

void ZPZorvelContactFetcher::fetchZorvelContactsForAccount(const std::shared_ptr<ZPAccount>& account,
                                                           Callback callback,
                                                           ZPContactRepository& repository) {
    LOG_INFO("Fetching zorvel contacts");
    if (!account) {
        LOG_ERROR("Failed to save zorvel contacts: there is no account");
        if (callback) callback(false);
        return;
    }
    // The number is taken before the request goes out, so passes are ranked by when they started,
    // not by when their answers arrive. Without an account no number is taken and the callback
    // gets false at once, on the caller's thread.
    const auto pass = repository.beginZorvelContactsPass();
    const auto accountID = account->objectID();
    // Only the account's id travels with the request, not the record. The repository is held by
    // reference and must outlive the reply.
    ZPZorvelContactRetriever::create()->getZorvelContactsWithCallback(
        [accountID, pass, &repository, callback = std::move(callback)](const json& reply) {
            handleReply(reply, accountID, pass, repository, callback);
        });
}

void installZorvelContactSync(ZPContactRepository& repository) {
    repository.setZorvelContactFetcher(
        [&repository](const ZPContactRepository::AccountPtr& account, std::function<void(bool)> done) {
            ZPZorvelContactFetcher::fetchZorvelContactsForAccount(account, std::move(done), repository);
        });
}

}  // namespace pellam
