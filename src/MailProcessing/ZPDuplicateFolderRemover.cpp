/*
 * Finds folders of one account whose ids repeat, keeps the first one met for each id, takes the
 * rest out of the account and saves. The whole pass runs inside performAndWait, which sets the
 * result by reference before it is returned. A count of distinct ids comes first, so an account
 * with nothing to repair leaves early.
 */
#include "MailProcessing/ZPDuplicateFolderRemover.h"

#include <optional>
#include <set>
#include <string>

#include "Common/ZPStopWatch.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "platform/foundation/Log.h"

namespace pellam::mailprocessing {

Result<bool> ZPDuplicateFolderRemover::removeDuplicateFolderForAccountWithObjectID(
    const store::ObjectID& accountID, const ContextPtr& context) {
    if (!context) return Error{kStoreErrorDomain, 0, "removeDuplicateFolderForAccount:, no store context"};
    Result<bool> removed = false;
    context->performAndWait([&] {
        auto account = recordCast<ZPAccount>(context->existingObjectWithID(accountID));
        if (!account) {
            removed = Error{
                kStoreErrorDomain, 0,
                "removeDuplicateFolderForAccount:, no account with object id " + accountID.description()};
            return;
        }
        const auto folders = account->folders();
        ZPStopWatch fidsWatch("Time to create NSSet of all fids");
        std::set<std::optional<std::string>> fids;
        for (const auto& folder : folders) fids.insert(folder->fid());
        fidsWatch.tick();
        // Folders with ids A, B, A give 2 distinct ids against 3 folders, so the repair goes on.
        if (fids.size() == folders.size()) return;

        LOG_WARN("Duplicate folders exist. Start removing duplicates.");
        removed = true;
        ZPStopWatch total("Total time to remove dup folders");
        ZPStopWatch step1("Step 1: Find all duplicated folders");
        std::set<std::optional<std::string>> seen;
        std::vector<std::shared_ptr<ZPFolder>> duplicates;
        // The insert fails for an id already seen: with A, B, A the third folder is the duplicate.
        for (const auto& folder : folders)
            if (!seen.insert(folder->fid()).second) duplicates.push_back(folder);
        step1.tick();

        ZPStopWatch step2("Step 2: Remove all dup folders");
        if (!duplicates.empty()) account->removeFolders(duplicates);
        step2.tick();

        if (context->hasChanges()) {
            ZPStopWatch step3("Step 3: MOC Save");
            // A failed save replaces the true set above with the error.
            if (auto saved = context->save(); !saved)
                removed = Error{
                    saved.error().domain, saved.error().code,
                    "removeDuplicateFolderForAccount:, Error when MOC save: " + saved.error().description};
            step3.tick();
        }
        total.tick();
        // Tests whether the result holds a value, not the bool inside, so a failed save skips this
        // line.
        if (removed) LOG_INFO("Done removing duplicate folders.");
    });
    return removed;
}

}  // namespace pellam::mailprocessing
