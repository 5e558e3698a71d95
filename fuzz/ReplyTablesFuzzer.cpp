// A reply of the mail web service applied to a fresh store the way a mail
// check applies it: the folder list, the folder's own row, the message-info
// table and full-message containers go through the mail updater, then the
// context is saved. Applying the same reply a second time must still save and
// leave one record per folder and message id.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "DataModel/ZPMessage.h"
#include "FuzzSupport.h"
#include "MailProcessing/ZPMailUpdater.h"
#include "NERIT/ZPNeritApiCall.h"
#include "NERIT/ZPNeritResultParser.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"

using namespace pellam;
using mailprocessing::ZPMailUpdater;
using nerit::ZPNeritResultParser;
using nlohmann::json;

namespace {

std::filesystem::path home;

// The store under the fuzzer is sound: whatever a reply holds, applying it
// must not fail.
template <typename T>
T applied(Result<T> result) {
    fuzz::require(result.ok(), "a reply failed to apply to a sound store");
    return std::move(result).value();
}
void applied(const Result<void>& result) {
    fuzz::require(result.ok(), "a reply failed to apply to a sound store");
}

void applyReply(const json& reply, const std::shared_ptr<ZPAccount>& account) {
    applied(ZPMailUpdater::updateFolderList(ZPNeritResultParser::folderListFromResult(reply), account));
    const json folderTable = ZPNeritResultParser::folderFromResult(reply);
    if (!folderTable.is_null()) applied(ZPMailUpdater::updateFolder(folderTable, account));
    const json fid = ZPNeritResultParser::folderIDFromResult(reply);
    const auto folder =
        applied(ZPMailUpdater::folderWithID(fid.is_string() ? fid.get<std::string>() : "Inbox", account));
    applied(ZPMailUpdater::updateMessageInfos(ZPNeritResultParser::minfosFromResult(reply), account, folder,
                                              ZPNeritResultParser::flagBitsFromResult(reply)));
    applied(ZPMailUpdater::updateMessages(ZPNeritResultParser::messagesFromResult(reply), account, folder));
}

// A folder id names one folder of the account, and a message id one
// retrieved message of a folder, however often a reply names them.
void requireNoDoubles(const std::shared_ptr<ZPAccount>& account) {
    std::set<std::string> fids;
    for (const auto& folder : account->folders()) {
        if (!folder->fid()) continue;
        if (!fids.insert(*folder->fid()).second) {
            std::fprintf(stderr, "folder %s twice\n", folder->fid()->c_str());
            fuzz::fail("a folder doubled");
        }
        std::set<std::string> mids;
        for (const auto& message : folder->messages()) {
            if (!message->mid() || !message->retrieved().value_or(false)) continue;
            if (!mids.insert(*message->mid()).second) {
                std::fprintf(stderr, "message %s twice in %s\n", message->mid()->c_str(),
                             folder->fid()->c_str());
                fuzz::fail("a message doubled");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    dispatch::bindMainThread();
    std::string pattern = (std::filesystem::temp_directory_path() / "pellam-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fuzz::fail("no temporary folder");
    home = pattern;
    AppHome::setRoot(home);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const json reply = nerit::ZPNeritApiCall::parseJSON(fuzz::text(data, size));
    if (!reply.is_object()) return 0;
    {
        static ZPManagedObjectContextMonitor monitor;
        const auto storeFile = home / "Pellam.sqlite";
        ZPStoreStack stack(storeFile, monitor);
        const ContextPtr context = stack.zorvel_managedObjectContext();
        fuzz::require(context != nullptr, "the store does not open");
        auto account = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
        account->setEmail("alex@pellam.test");
        applied(ZPMailUpdater::folderWithID("Inbox", account));

        // Twice, as a check whose saved state the service did not see yet
        // brings the same rows again.
        for (int pass = 0; pass < 2; ++pass) {
            applyReply(reply, account);
            if (!context->save()) fuzz::fail("a reply left the context unsaveable");
        }
        requireNoDoubles(account);
    }
    dispatch::PlainLoop::drain();
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(home / (std::string("Pellam.sqlite") + suffix), ec);
    return 0;
}
