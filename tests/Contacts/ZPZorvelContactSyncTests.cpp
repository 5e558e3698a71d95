// The service contact sync against the loopback service, with the real store.
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPZorvelContactFetcher.h"
#include "Contacts/ZPZorvelContactRetriever.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPZorvelContact.h"
#include "DataModel/ZPZorvelContactEmail.h"
#include "Mailbox.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PersonNameOrder.h"
#include "platform/store/Context.h"
#include "support/DiskFaults.h"
#include "support/EngineStore.h"
#include "support/LogCapture.h"

namespace pellam {
namespace {

using nlohmann::json;
using test::DiskFaults;
using test::DiskFaultScope;
using testservice::Fault;

// The type can be given in another case, such as "EMAIL", to check that the sync matches it
// without regard to case.
json emailField(const std::string& address, const std::string& type = "email") {
    return {{"type", type}, {"value", address}};
}

// Both parts are present even when empty, so a family name of "" is sent as an empty string and
// not left out.
json nameField(const std::string& given, const std::string& family) {
    return {{"type", "name"}, {"value", {{"givenName", given}, {"familyName", family}}}};
}

// `count` well-formed contacts, "<tag> i" at "<tag>i@pellam.test".
json generatedContacts(int count, const std::string& tag) {
    // Starts as an array because a default json value is null, and a count of 0 would then serve
    // null in place of an empty list.
    json contacts = json::array();
    for (int i = 0; i < count; ++i) {
        const auto n = std::to_string(i);
        // The display name equals given name, space, family name, for example "First 0" from
        // "First" and "0". So it matches the composite name as long as the given name comes first.
        // The braces after "fields" make an array, since their elements are objects and not key
        // and value pairs.
        contacts.push_back({{"displayname", tag + " " + n},
                            {"id", i},
                            {"fields", {nameField(tag, n), emailField(tag + n + "@pellam.test")}}});
    }
    return contacts;
}

// A pass's outcome, waited for across threads.
class Outcome {
  public:
    // The callback holds a plain pointer to this object, so a test has to wait for the pass before
    // its Outcome leaves scope.
    ZPZorvelContactFetcher::Callback callback() {
        return [this](bool success) {
            std::lock_guard lock(mutex_);
            result_ = success;
            // Notified with the lock still held, so that wait() cannot return, and the Outcome go
            // away, before notify_all is done.
            changed_.notify_all();
        };
    }
    // Blocks the calling thread, so the callback has to arrive on another one. A callback that
    // came before the wait is seen at once through the predicate. After 60 seconds without one the
    // result is nullopt, which equals neither true nor false, so the comparison fails instead of
    // the run hanging.
    std::optional<bool> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return result_.has_value(); });
        return result_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<bool> result_;
};

// Counts the saves that wrote service-contact records, and how many each
// wrote; may run a step after a chosen one.
class ContactSaves {
  public:
    ContactSaves() {
        // The null sender means that saves of any context are heard, whichever one the sync writes
        // with.
        token_ = NotificationCenter::defaultCenter().addObserver(
            store::kContextDidSaveNotification, nullptr, [this](const Notification& note) {
                // The pointer form of any_cast gives null for another payload type, where the
                // reference form would throw inside the observer.
                const auto* info = std::any_cast<store::ContextDidSaveInfo>(&note.userInfo);
                if (!info) return;
                int inserted = 0;
                for (const auto& id : info->inserted)
                    if (id.entityName() == datamodel::kEntityZorvelContact) ++inserted;
                // A save that inserted no service contact, such as one that only deletes, is not
                // counted and does not move the step's position.
                if (inserted == 0) return;
                std::function<void()> step;
                {
                    std::lock_guard lock(mutex_);
                    sizes_.push_back(inserted);
                    // The size is taken after the push, so saves count from 1, and an afterSave_
                    // of 0 matches none.
                    if (afterSave_ == static_cast<int>(sizes_.size())) step = afterStep_;
                }
                // Run after the lock is released, because the mutex is not recursive and a step
                // that calls sizes() or after() would otherwise lock up. It runs inside the
                // notification, so with synchronous delivery it is done before the saving code
                // goes on.
                if (step) step();
            });
    }
    // The observer captures this object, so it has to be gone before the members are.
    ~ContactSaves() { NotificationCenter::defaultCenter().removeObserver(token_); }

    std::vector<int> sizes() {
        std::lock_guard lock(mutex_);
        return sizes_;
    }
    // Holds one step at a time: a second call replaces the first. It has to be set before the
    // chosen save takes place, as a save already counted is not matched again.
    void after(int save, std::function<void()> step) {
        std::lock_guard lock(mutex_);
        afterSave_ = save;
        afterStep_ = std::move(step);
    }

  private:
    NotificationCenter::Token token_ = 0;
    std::mutex mutex_;
    std::vector<int> sizes_;
    int afterSave_ = 0;
    std::function<void()> afterStep_;
};

// What the store holds of the service's contacts.
struct StoredContacts {
    std::size_t contacts = 0, emails = 0;
    std::size_t contactsWithoutAccount = 0, emailsWithoutContact = 0;
    std::size_t ofAccount = 0;
    // A set, so the order of the fetch does not matter and equal names merge; the counts above
    // show duplicates. A missing name is entered as "".
    std::set<std::string> displayNames;
};

// Runs real passes of the fetcher against the loopback service, then looks at both results: the
// lists handed to repository_ and the records in the store. A test sets what the service holds,
// starts a pass and waits for its Outcome before it checks either.
class ZPZorvelContactSyncTest : public test::EngineStoreTest {
  protected:
    void SetUp() override {
        // Before the store opens, so its connections go through the shim.
        DiskFaults::install();
        EngineStoreTest::SetUp();
        // Given name first unless a test says otherwise.
        PersonNameOrder::setOverride(false);
        auto context = mainContext();
        account_ = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
        account_->setEmail(std::string(kEmail));
        // Saved at once, because another context, such as the fresh one used by stored(), can see
        // the account only after a save.
        ASSERT_TRUE(context->save());
    }

    // The disk faults go first, so that the base class shuts down with a working disk. Held
    // requests are released in case a test stopped at a failed ASSERT before it did so itself.
    void TearDown() override {
        DiskFaults::clear();
        PersonNameOrder::setOverride(std::nullopt);
        service_->releaseHeld();
        EngineStoreTest::TearDown();
    }

    // Replaces the whole list. A held request is answered from the list in place when it is
    // released, not when it arrived, so a test with overlapping passes sets the list again before
    // releasing.
    void serveContacts(const json& contacts) {
        service_->withMailbox([&](testservice::Mailbox& mailbox) {
            mailbox.account(kEmail)->contacts = contacts;
            return 0;
        });
    }

    // Returns without waiting, so that a test can act while the pass is out. The outcome must stay
    // alive until the pass has called back.
    void startPass(Outcome& outcome) {
        ZPZorvelContactFetcher::fetchZorvelContactsForAccount(account_, outcome.callback(), repository_);
    }

    std::optional<bool> runPass() {
        Outcome outcome;
        startPass(outcome);
        return outcome.wait();
    }

    // Reads through a fresh context, so it sees what was saved and not what another context still
    // holds in memory.
    StoredContacts stored() {
        // Accounts are compared by object ID, since the fresh context has its own object for the
        // same record.
        const auto accountID = account_->objectID();
        return inFreshContext([&](const ContextPtr& context) {
            StoredContacts s;
            const auto contacts = context->fetch(store::FetchRequest(datamodel::kEntityZorvelContact));
            const auto emails = context->fetch(store::FetchRequest(datamodel::kEntityZorvelContactEmail));
            EXPECT_TRUE(contacts && emails);
            // ASSERT_TRUE can only be used in a function returning void, so this lambda checks
            // with EXPECT and leaves by hand before the fetches are dereferenced.
            if (!contacts || !emails) return s;
            for (const auto& contact : recordsCast<ZPZorvelContact>(*contacts)) {
                ++s.contacts;
                const auto account = contact->account();
                if (!account) ++s.contactsWithoutAccount;
                if (account && account->objectID() == accountID) ++s.ofAccount;
                s.displayNames.insert(contact->displayName().value_or(""));
            }
            for (const auto& email : recordsCast<ZPZorvelContactEmail>(*emails)) {
                ++s.emails;
                if (!email->contact()) ++s.emailsWithoutContact;
            }
            return s;
        });
    }

    // Keeps the order and any duplicates of the handed list, so comparing with namesOf() checks
    // count, order and names together.
    std::vector<std::string> handedNames() {
        std::vector<std::string> names;
        for (const auto& contact : repository_.zorvelContacts()->contacts)
            names.push_back(contact->compositeName());
        return names;
    }

    // Stands for the expected composite names, which holds for generated contacts because SetUp
    // puts the given name first.
    static std::vector<std::string> namesOf(const json& contacts) {
        std::vector<std::string> names;
        for (const auto& contact : contacts) names.push_back(contact["displayname"]);
        return names;
    }

    ZPContactRepository repository_;
    std::shared_ptr<ZPAccount> account_;
};

TEST_F(ZPZorvelContactSyncTest, RequestsSyncContactsWithAnEmptyContactSyncObject) {
    serveContacts(generatedContacts(1, "Ann"));
    ASSERT_EQ(runPass(), true);
    const auto requests = service_->requests(kZPSyncContactsAction);
    ASSERT_EQ(requests.size(), 1u);
    // Compares the whole parameter object, so an extra parameter fails the test as well as a
    // missing one.
    EXPECT_EQ(requests[0].params, (json{{"contactsync", json::object()}}));
}

TEST_F(ZPZorvelContactSyncTest, ASecondPassReplacesTheRecordsAndListsOfTheFirst) {
    const auto first = generatedContacts(3, "First");
    serveContacts(first);
    ASSERT_EQ(runPass(), true);
    EXPECT_EQ(handedNames(), namesOf(first));

    // Fewer contacts than in the first pass, so a record or list entry left over from it would
    // raise the counts above 2.
    const auto second = generatedContacts(2, "Second");
    serveContacts(second);
    ASSERT_EQ(runPass(), true);
    EXPECT_EQ(handedNames(), namesOf(second));
    const auto index = repository_.zorvelContacts()->byEmailAddress;
    EXPECT_EQ(index.size(), 2u);
    EXPECT_EQ(index.count("first0@pellam.test"), 0u);

    const auto s = stored();
    EXPECT_EQ(s.contacts, 2u);
    EXPECT_EQ(s.emails, 2u);
    EXPECT_EQ(s.ofAccount, 2u);
    EXPECT_EQ(s.displayNames, (std::set<std::string>{"Second 0", "Second 1"}));
}

TEST_F(ZPZorvelContactSyncTest, AnOlderPassAnsweringLastChangesNothing) {
    const auto older = generatedContacts(2, "Older");
    const auto newer = generatedContacts(3, "Newer");
    serveContacts(older);
    // Holds one request only: the older pass takes it, and the newer pass below is answered
    // normally.
    service_->injectFault(kZPSyncContactsAction, Fault::held());
    Outcome olderPass;
    startPass(olderPass);
    // The older request has to have arrived before the newer pass starts, or the newer one could
    // take the hold and the order would be reversed.
    ASSERT_TRUE(service_->waitForRequests(kZPSyncContactsAction, 1, std::chrono::seconds(20)));

    serveContacts(newer);
    ASSERT_EQ(runPass(), true);
    // The held pass now answers with what the service held when it started.
    serveContacts(older);
    service_->releaseHeld();
    // The answer itself is good. The pass reports failure only because a newer one has already
    // finished.
    EXPECT_EQ(olderPass.wait(), false);

    EXPECT_EQ(handedNames(), namesOf(newer));
    const auto s = stored();
    EXPECT_EQ(s.contacts, 3u);
    EXPECT_EQ(s.displayNames, (std::set<std::string>{"Newer 0", "Newer 1", "Newer 2"}));
}

// Two passes overlap: the earlier answers well while the later is out, then
// the later fails. The earlier's contacts stand; they are not dropped for a
// pass that never brought any.
TEST_F(ZPZorvelContactSyncTest, AGoodAnswerStandsWhenALaterPassFails) {
    const auto good = generatedContacts(2, "Good");
    serveContacts(good);
    // Faults are used up in the order they were added: the first request is delayed and the second
    // held. The 300 milliseconds give the later pass time to start before the earlier one is
    // answered.
    service_->injectFault(kZPSyncContactsAction, Fault::delayed(std::chrono::milliseconds(300)));
    service_->injectFault(kZPSyncContactsAction, Fault::held());
    Outcome earlier, later;
    startPass(earlier);
    ASSERT_TRUE(service_->waitForRequests(kZPSyncContactsAction, 1, std::chrono::seconds(20)));
    startPass(later);
    ASSERT_TRUE(service_->waitForRequests(kZPSyncContactsAction, 2, std::chrono::seconds(20)));
    // Having a later pass under way is not enough to discard an answer; the earlier pass still
    // succeeds and hands its contacts over.
    EXPECT_EQ(earlier.wait(), true);

    // The later pass's reply holds no list.
    service_->withMailbox([](testservice::Mailbox& mailbox) {
        mailbox.account(kEmail)->contacts = "not a list";
        return 0;
    });
    service_->releaseHeld();
    EXPECT_EQ(later.wait(), false);

    EXPECT_EQ(handedNames(), namesOf(good));
    EXPECT_EQ(stored().displayNames, (std::set<std::string>{"Good 0", "Good 1"}));
}

TEST_F(ZPZorvelContactSyncTest, APassStartedBeforeAClearHandsNothingOver) {
    repository_.setAccount(account_);
    serveContacts(generatedContacts(2, "Gone"));
    service_->injectFault(kZPSyncContactsAction, Fault::held());
    Outcome pass;
    startPass(pass);
    ASSERT_TRUE(service_->waitForRequests(kZPSyncContactsAction, 1, std::chrono::seconds(20)));
    // Cleared while the request is out, so the good reply that follows belongs to a state that no
    // longer exists. It must reach neither the repository's lists nor the store.
    repository_.clear();
    service_->releaseHeld();
    EXPECT_EQ(pass.wait(), false);

    EXPECT_TRUE(repository_.zorvelContacts()->contacts.empty());
    EXPECT_TRUE(repository_.snapshot()->contacts.empty());
    EXPECT_EQ(stored().contacts, 0u);
}

TEST_F(ZPZorvelContactSyncTest, LargeRepliesAreSavedEveryFiveHundredContacts) {
    struct Case {
        int contacts;
        std::vector<int> saves;
    };
    // 999 contacts still go in one save, while 1200 are split into 500, 500 and a remainder of
    // 200. So splitting does not begin at 500 but somewhere above 999.
    for (const Case& c : {Case{1500, {500, 500, 500}}, Case{999, {999}}, Case{1200, {500, 500, 200}}}) {
        SCOPED_TRACE(c.contacts);
        // A new counter for each case, so that the sizes of the case before are not carried over.
        ContactSaves saves;
        serveContacts(generatedContacts(c.contacts, "Bulk"));
        ASSERT_EQ(runPass(), true);
        EXPECT_EQ(saves.sizes(), c.saves);
        EXPECT_EQ(repository_.zorvelContacts()->contacts.size(), static_cast<std::size_t>(c.contacts));
        // The cases share one store, so these totals also show that each pass removed the records
        // of the one before: 999 after 1500, not 2499.
        const auto s = stored();
        EXPECT_EQ(s.contacts, static_cast<std::size_t>(c.contacts));
        EXPECT_EQ(s.ofAccount, static_cast<std::size_t>(c.contacts));
        EXPECT_EQ(s.emails, static_cast<std::size_t>(c.contacts));
    }
}

TEST_F(ZPZorvelContactSyncTest, AFailedLastSaveLeavesNoOrphanAndKeepsThePreviousLists) {
    struct Case {
        int contacts;
        int failAfterSave;  // the disk fills after this many saves of the pass
    };
    // With 1200 contacts the saves of 500 and 500 succeed and the last one of 200 fails. With 40
    // there is a single save, and it fails.
    for (const Case& c : {Case{1200, 2}, Case{40, 0}}) {
        SCOPED_TRACE(c.contacts);
        const auto previous = generatedContacts(5, "Kept");
        serveContacts(previous);
        ASSERT_EQ(runPass(), true);

        serveContacts(generatedContacts(c.contacts, "Lost"));
        DiskFaultScope faults;
        ContactSaves saves;
        // A step set for save 0 would not run, since saves count from 1, so for no successful
        // saves the disk is filled before the pass starts.
        if (c.failAfterSave == 0)
            DiskFaults::fillStore();
        else
            saves.after(c.failAfterSave, [] { DiskFaults::fillStore(); });
        EXPECT_EQ(runPass(), false);
        // Only completed saves are announced, so the count gives 2 or 0 and shows that the disk
        // filled at the intended point.
        EXPECT_EQ(saves.sizes().size(), static_cast<std::size_t>(c.failAfterSave));
        // The disk has to work again before the next pass, which must be able to save.
        DiskFaults::clear();

        EXPECT_EQ(handedNames(), namesOf(previous));
        const auto s = stored();
        // After two good saves, part of the failed pass may still be in the store. What must hold
        // is that each contact has its account and each address its contact, so that a later pass
        // can find and replace them.
        EXPECT_EQ(s.contactsWithoutAccount, 0u);
        EXPECT_EQ(s.emailsWithoutContact, 0u);
        EXPECT_EQ(s.ofAccount, s.contacts);
        if (c.failAfterSave == 0) {
            // Nothing of the failed pass reached the store.
            EXPECT_EQ(s.displayNames,
                      (std::set<std::string>{"Kept 0", "Kept 1", "Kept 2", "Kept 3", "Kept 4"}));
        }

        // The shared context holds nothing of the failed pass, and the next
        // pass leaves exactly its own records.
        const auto next = generatedContacts(3, "Next");
        serveContacts(next);
        ASSERT_EQ(runPass(), true);
        EXPECT_EQ(handedNames(), namesOf(next));
        const auto after = stored();
        EXPECT_EQ(after.contacts, 3u);
        EXPECT_EQ(after.emails, 3u);
    }
}

TEST_F(ZPZorvelContactSyncTest, EachServiceFaultCallsBackNoAndKeepsThePreviousLists) {
    const auto previous = generatedContacts(2, "Kept");
    serveContacts(previous);
    ASSERT_EQ(runPass(), true);
    // The service now holds a good list with other names, so a pass that got past the fault would
    // show up as "Never" in the lists or the store.
    serveContacts(generatedContacts(4, "Never"));

    struct Case {
        const char* name;
        Fault fault;
    };
    // The first five fail before there is a usable reply. The last three are valid JSON with an
    // error code of 0 but lack the contacts array, and they must fail the pass too, not count as
    // an empty list that clears everything.
    const Case cases[] = {
        {"error code", Fault::errorCode(2)},
        {"http 503", Fault::httpStatus(503)},
        {"not json", Fault::nonJson()},
        {"truncated", Fault::truncatedBody()},
        {"dropped", Fault::dropConnection()},
        {"no contacts array", Fault::reply(R"({"errorCode":0,"wssid":"w","data":{"contactsync":{}}})")},
        {"contacts not an array", Fault::reply(R"({"errorCode":0,"data":{"contactsync":{"contacts":{}}}})")},
        {"no data", Fault::reply(R"({"errorCode":0})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One capture for each case, so that the count below covers a single pass.
        test::LogCapture log;
        service_->injectFault(kZPSyncContactsAction, c.fault);
        EXPECT_EQ(runPass(), false);
        EXPECT_EQ(handedNames(), namesOf(previous));
        EXPECT_EQ(stored().displayNames, (std::set<std::string>{"Kept 0", "Kept 1"}));
        // The sum is 1 when exactly one of the two messages was logged, once. Which of them it is
        // depends on whether the request or the reading of its reply failed, and the test leaves
        // that open.
        EXPECT_TRUE(log.countContaining("Error fetching VOB contacts") +
                        log.countContaining("Unable to retrieve contacts from response") ==
                    1)
            << log.text();
    }
}

TEST_F(ZPZorvelContactSyncTest, ContactsAreReadAsTheServiceSpellsThem) {
    // Family name first, so that a name built from its parts differs from the display name in the
    // reply: "Li Anne" against "Ann Lee".
    PersonNameOrder::setOverride(true);
    const json contacts = {
        // Two name fields: the second one's parts win, a missing one clears.
        {{"displayname", "Ann Lee"},
         {"id", 11},
         {"fields",
          {{{"type", "name"},
            {"value",
             {{"givenName", "Ann"},
              {"familyName", "Lee"},
              {"middleName", "M"},
              {"prefix", "Dr"},
              {"suffix", "Jr"},
              {"givenNameSound", "an"},
              {"familyNameParts", "lii"}}}},
           {{"type", "Name"}, {"value", {{"givenName", "Anne"}, {"familyName", "Li"}}}},
           emailField("Ann@Pellam.test", "EMAIL"),
           emailField("shared@pellam.test"),
           {{"type", "phone"}, {"value", "+1 555"}}}}},
        // Only a given name: the reply's display name stays.
        {{"displayname", "Bo"}, {"fields", {nameField("Bo", ""), emailField("SHARED@pellam.test", "eMail")}}},
        // No fields: a record and an empty contact named as displayed.
        {{"displayname", "Cy"}, {"id", 13}},
    };
    serveContacts(contacts);
    ASSERT_EQ(runPass(), true);

    const auto handed = repository_.zorvelContacts();
    ASSERT_EQ(handed->contacts.size(), 3u);
    const auto& ann = *handed->contacts[0];
    EXPECT_EQ(ann.compositeName(), "Li Anne");
    EXPECT_EQ(ann.givenName(), "Anne");
    EXPECT_EQ(ann.familyName(), "Li");
    EXPECT_TRUE(ann.isZorvelContact());
    // The phone field adds nothing; the two addresses count although one has its type in capitals.
    ASSERT_EQ(ann.emailAddresses().size(), 2u);
    // The address keeps its spelling for display, while the index below is keyed by the lower-case
    // form.
    EXPECT_EQ(ann.emailAddresses()[0].displayEmailAddress(), "Ann@Pellam.test");
    const auto& bo = *handed->contacts[1];
    EXPECT_EQ(bo.compositeName(), "Bo");
    ASSERT_EQ(bo.emailAddresses().size(), 1u);
    const auto& cy = *handed->contacts[2];
    EXPECT_EQ(cy.compositeName(), "Cy");
    EXPECT_TRUE(cy.emailAddresses().empty());

    // Three email fields but two entries, because "shared" and "SHARED" are one address to the
    // index.
    EXPECT_EQ(handed->byEmailAddress.size(), 2u);
    EXPECT_EQ(handed->byEmailAddress.at("ann@pellam.test"), handed->contacts[0]);
    // The later holder of an address takes the index entry.
    EXPECT_EQ(handed->byEmailAddress.at("shared@pellam.test"), handed->contacts[1]);

    inFreshContext([&](const ContextPtr& context) {
        auto fetched = context->fetch(store::FetchRequest(datamodel::kEntityZorvelContact));
        ASSERT_TRUE(fetched);
        auto records = recordsCast<ZPZorvelContact>(*fetched);
        ASSERT_EQ(records.size(), 3u);
        std::shared_ptr<ZPZorvelContact> record;
        // The fetch gives no sort order, so the record is found by its contact ID and not by
        // position.
        for (const auto& r : records)
            if (r->contactID() == 11) record = r;
        ASSERT_TRUE(record);
        // The record stores the name built from the parts, not the "Ann Lee" of the reply, so the
        // store and the handed list agree.
        EXPECT_EQ(record->displayName(), "Li Anne");
        EXPECT_EQ(record->givenName(), "Anne");
        EXPECT_EQ(record->familyName(), "Li");
        // These were "M", "Dr" and "lii" in the first name field. The second field lacks them, so
        // they are unset and not kept from the first.
        EXPECT_EQ(record->middleName(), std::nullopt);
        EXPECT_EQ(record->namePrefix(), std::nullopt);
        EXPECT_EQ(record->familyNameSound(), std::nullopt);
        const auto emails = record->emails();
        ASSERT_EQ(emails.size(), 2u);
        EXPECT_EQ(emails[0]->email(), "Ann@Pellam.test");
        EXPECT_EQ(emails[1]->email(), "shared@pellam.test");
    });
}

// Each part has a value of its own, so two parts stored in each other's place would fail. The
// service's familyNameParts goes to the record's familyNameSound.
TEST_F(ZPZorvelContactSyncTest, NamePartsGoToTheirRecordFields) {
    serveContacts(json::array({{{"id", 1},
                                {"fields",
                                 {{{"type", "name"},
                                   {"value",
                                    {{"givenName", "Ann"},
                                     {"familyName", "Lee"},
                                     {"middleName", "M"},
                                     {"prefix", "Dr"},
                                     {"suffix", "Jr"},
                                     {"givenNameSound", "an"},
                                     {"familyNameParts", "lii"}}}}}}}}));
    ASSERT_EQ(runPass(), true);
    inFreshContext([&](const ContextPtr& context) {
        auto fetched = context->fetch(store::FetchRequest(datamodel::kEntityZorvelContact));
        ASSERT_TRUE(fetched);
        ASSERT_EQ(fetched->size(), 1u);
        const auto record = recordCast<ZPZorvelContact>(fetched->front());
        // The reply has no display name, and the parts alone do not give the record one.
        EXPECT_EQ(record->displayName(), std::nullopt);
        EXPECT_EQ(record->contactID(), 1);
        EXPECT_EQ(record->givenName(), "Ann");
        EXPECT_EQ(record->familyName(), "Lee");
        EXPECT_EQ(record->middleName(), "M");
        EXPECT_EQ(record->namePrefix(), "Dr");
        EXPECT_EQ(record->nameSuffix(), "Jr");
        EXPECT_EQ(record->givenNameSound(), "an");
        EXPECT_EQ(record->familyNameSound(), "lii");
    });
}

TEST_F(ZPZorvelContactSyncTest, BadElementsFieldsAndValuesAreSkippedWithWarningsThatNameNoOne) {
    // Every bad value carries a name or an address that must stay out of
    // the logs.
    const json contacts = {
        "Secret Sam <secretsam@pellam.test>",
        {{"displayname", {{"name", "Secret Sam"}}}, {"id", "secretsam"}, {"fields", "Secret Sam"}},
        {{"displayname", "Good Gus"},
         {"fields",
          {"secretsam@pellam.test",
           {{"type", "email"}},
           {{"type", 7}, {"value", "secretsam@pellam.test"}},
           {{"type", "email"}, {"value", {{"address", "secretsam@pellam.test"}}}},
           {{"type", "name"}, {"value", "Secret Sam"}},
           {{"type", "name"}, {"value", {{"givenName", "Gus"}, {"familyName", {"Secret Sam"}}}}},
           emailField("gus@pellam.test")}}},
        42,
    };
    serveContacts(contacts);
    test::LogCapture log;
    ASSERT_EQ(runPass(), true);

    const auto text = log.text();
    // Searched without its first letter, so that both "Secret" and "secret" are found.
    EXPECT_EQ(text.find("ecret"), std::string::npos) << text;
    EXPECT_EQ(text.find("secretsam"), std::string::npos) << text;
    // The valid address must stay out of the log as well, not only the rejected ones.
    EXPECT_EQ(text.find("gus@"), std::string::npos) << text;
    struct Warning {
        const char* text;
        std::size_t count;
    };
    // Each warning gives a position and at most a JSON type or a known key, which is enough to
    // find the bad element without repeating its value.
    for (const Warning& w : {
             Warning{"warning Contact found that is not a dictionary, skipping: contact 1 (string)", 1},
             Warning{"warning Contact found that is not a dictionary, skipping: contact 4 (number)", 1},
             Warning{"warning Contact found with display name that is not a string", 1},
             Warning{"warning Contact found with an ID that is not a number", 1},
             Warning{"warning Contact does not have array of fields: contact 2 (string)", 1},
             Warning{"warning Field found that is not a dictionary, skipping: contact 3 field 1 (string)", 1},
             Warning{"warning Field has no value, skipping: contact 3 field 2", 1},
             Warning{"warning Type found that is not a string, skipping: contact 3 field 3 (number)", 1},
             Warning{"warning Email key does not have a string value, skipping: contact 3 field 4 (object)",
                     1},
             Warning{
                 "warning Name key does not have a dictionary value, skipping: contact 3 field 5 (string)",
                 1},
             Warning{"warning Name part is not a string, skipping: contact 3 field 6 familyName (array)", 1},
         }) {
        EXPECT_EQ(log.countContaining(w.text), w.count) << w.text << "\n" << text;
    }

    // The rest of the reply is still used: two contacts, the second whole.
    const auto handed = repository_.zorvelContacts();
    ASSERT_EQ(handed->contacts.size(), 2u);
    // Contact 2 is a dictionary, so it is kept although nothing in it could be read: its name is
    // empty and it has no addresses.
    EXPECT_EQ(handed->contacts[0]->compositeName(), "");
    EXPECT_TRUE(handed->contacts[0]->emailAddresses().empty());
    EXPECT_EQ(handed->contacts[1]->compositeName(), "Good Gus");
    // One bad part does not spoil its field: the given name is taken and only the family name is
    // left empty. With no family name, the display name from the reply stands.
    EXPECT_EQ(handed->contacts[1]->givenName(), "Gus");
    EXPECT_EQ(handed->contacts[1]->familyName(), "");
    ASSERT_EQ(handed->contacts[1]->emailAddresses().size(), 1u);
    EXPECT_EQ(handed->byEmailAddress.size(), 1u);
    EXPECT_EQ(stored().contacts, 2u);
}

TEST_F(ZPZorvelContactSyncTest, AnAddressBookChangeRunsTheInstalledSync) {
    serveContacts(generatedContacts(2, "Hooked"));
    // Installed before the change is announced, since the notice to the repository is what starts
    // the pass here; no test code calls the fetcher.
    installZorvelContactSync(repository_);
    repository_.setAccount(account_);
    repository_.addressBookObserverDidObserveChanges();
    // There is no Outcome for a pass started this way, so the main loop is run until the lists
    // arrive.
    ASSERT_TRUE(runMainUntil([&] { return repository_.zorvelContacts()->contacts.size() == 2; }));
    EXPECT_EQ(handedNames(), (std::vector<std::string>{"Hooked 0", "Hooked 1"}));
    settleEngine();
}

}  // namespace
}  // namespace pellam
