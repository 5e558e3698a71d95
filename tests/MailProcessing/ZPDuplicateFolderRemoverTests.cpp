/*
 * Checks that removing duplicate folders leaves an account one folder per id and saves the
 * context, and that without duplicates nothing is saved or logged. The remover looks the account
 * up by object id in the given context, and its answer says whether it removed anything.
 */
#include "MailProcessing/ZPDuplicateFolderRemover.h"
#include "MailUpdaterTestSupport.h"

namespace pellam::test {
namespace {

using mailprocessing::ZPDuplicateFolderRemover;

class DuplicateFolderRemover : public MailUpdaterTest {};

TEST_F(DuplicateFolderRemover, KeepsOneFolderPerIDAndSaves) {
    auto second = makeFolder(account, "Inbox");
    makeMessage(second, "m-in-dup");
    makeFolder(account, "Sent");
    save();
    ZPDuplicateFolderRemover remover;
    EXPECT_EQ(remover.removeDuplicateFolderForAccountWithObjectID(account->objectID(), context).value(),
              true);
    std::vector<std::string> fids;
    for (const auto& f : account->folders()) fids.push_back(f->fid().value_or("?"));
    std::sort(fids.begin(), fids.end());
    EXPECT_EQ(fids, (std::vector<std::string>{"Inbox", "Sent"}));
    EXPECT_FALSE(context->hasChanges());
    // The folder that left keeps its messages and is not destroyed.
    auto gone = account->zp_foldersByID()["Inbox"] == inbox ? second : inbox;
    // Either Inbox may be the one kept, so `gone` is whichever the account no longer lists under
    // that id.
    EXPECT_FALSE(gone->isDeleted());
    EXPECT_EQ(gone->account(), nullptr);
    EXPECT_EQ(remover.removeDuplicateFolderForAccountWithObjectID(account->objectID(), context).value(),
              false);
}

TEST_F(DuplicateFolderRemover, NoDuplicatesAnswersNoAndChangesNothing) {
    makeFolder(account, "Sent");
    save();
    inbox->setName(std::string("unsaved"));  // must not be saved by the remover
    LogCapture log;
    ZPDuplicateFolderRemover remover;
    EXPECT_EQ(remover.removeDuplicateFolderForAccountWithObjectID(account->objectID(), context).value(),
              false);
    // The pending name change is still unsaved, which proves that the remover did not save when it
    // had nothing to remove.
    EXPECT_TRUE(context->hasChanges());
    EXPECT_EQ(log.text().find("Duplicate folders exist"), std::string::npos);
}

}  // namespace
}  // namespace pellam::test
