// Stores for the reset tests: a signed-in account with mail and work that
// exists only on this device, records that belong to no account, and the
// number of records left of each kind.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPDisposableEmail.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPLocallyModifiedMessage.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "DataModel/ZPZorvelContact.h"
#include "DataModel/ZPZorvelContactEmail.h"
#include "app/Settings/ZPAppResetter.h"
#include "support/EngineStore.h"

namespace pellam::app::test {

struct AccountSeed {
    std::vector<std::string> unsent;         // Outbox messages not sent yet, oldest first
    std::vector<std::string> unsavedDrafts;  // drafts waiting to be saved, oldest first
    int pendingChanges = 0;
};

// The account, its system folders, an Inbox message with a sender, a
// recipient and an attachment, the seed's Outbox messages and drafts beside
// one sent message still in the Outbox and one draft saved already, the
// pending changes, a sending address and a contact with an address.
inline void seedAccount(pellam::test::EngineStore& store, const std::string& email, const AccountSeed& seed) {
    store.inFreshContext([&](const ContextPtr& c) {
        auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(c);
        account->setEmail(email);
        ASSERT_TRUE(account->zp_insertKnownSystemFolders());
        double received = 1000;
        const auto message = [&](const char* fid, const std::string& subject) {
            auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(c);
            m->setFolder(account->zp_folderWithID(fid));
            m->setFid(fid);
            m->setSubject(subject);
            m->setReceived(received++);
            m->setSender(ZPRecipient::zp_createRecipientWithEmail(email, std::string(), c));
            return m;
        };
        auto inbox = message(kInboxFolderID, "Welcome");
        inbox->addToObject(
            ZPRecipient::zp_createRecipientWithEmail(std::string("sam@pellam.test"), "Sam", c));
        auto attachment = ZPAttachment::zp_insertNewAttachmentInManagedObjectContext(c);
        attachment->setName("notes.txt");
        attachment->setMessage(inbox);
        for (const auto& subject : seed.unsent) {
            message(kOutboxFolderID, subject)->setMsgType(kZPMessageTypeNew);
        }
        auto sent = message(kOutboxFolderID, "Already sent");
        sent->setSent(true);
        for (const auto& subject : seed.unsavedDrafts)
            message(kDraftFolderID, subject)->setMsgType(kZPMessageTypeNew | kZPMessageTypeDraftSave);
        message(kDraftFolderID, "Saved draft")->setMsgType(kZPMessageTypeNew);
        for (int i = 0; i < seed.pendingChanges; ++i) {
            auto change = ZPLocallyModifiedMessage::zp_createLocallyModifiedMessageInManagedObjectContext(c);
            change->setMid("m" + std::to_string(i));
            change->setFid(kInboxFolderID);
            change->setAccount(account);
        }
        auto address = ZPDisposableEmail::zp_insertNewDisposableEmailInManagedObjectContext(c);
        address->setEmail("alias-" + email);
        address->setAccount(account);
        auto contact = recordCast<ZPZorvelContact>(*c->insert(datamodel::kEntityZorvelContact));
        contact->setDisplayName("Sam");
        contact->setAccount(account);
        auto contactEmail =
            recordCast<ZPZorvelContactEmail>(*c->insert(datamodel::kEntityZorvelContactEmail));
        contactEmail->setEmail("sam@pellam.test");
        contactEmail->setContact(contact);
        ASSERT_TRUE(c->save());
    });
}

// One record of each kind the sweep empties, none of them tied to an
// account: what a crash half-way through an earlier wipe leaves behind.
inline void seedOrphans(pellam::test::EngineStore& store) {
    store.inFreshContext([&](const ContextPtr& c) {
        for (const char* entity : kZPAppResetSweptEntities) ASSERT_TRUE(c->insert(entity)) << entity;
        ASSERT_TRUE(c->save());
    });
}

// The records of the accounts and of every swept kind, as the store holds
// them now.
inline std::map<std::string, std::size_t> storedCounts(pellam::test::EngineStore& store) {
    return store.inFreshContext([&](const ContextPtr& c) {
        std::map<std::string, std::size_t> counts;
        std::vector<std::string> entities{datamodel::kEntityAccount};
        for (const char* entity : kZPAppResetSweptEntities) entities.emplace_back(entity);
        for (const auto& entity : entities) {
            auto n = c->count(store::FetchRequest(entity));
            EXPECT_TRUE(n) << entity;
            counts[entity] = n ? *n : 0;
        }
        return counts;
    });
}

inline std::map<std::string, std::size_t> emptyCounts() {
    std::map<std::string, std::size_t> counts{{datamodel::kEntityAccount, 0}};
    for (const char* entity : kZPAppResetSweptEntities) counts[entity] = 0;
    return counts;
}

}  // namespace pellam::app::test
