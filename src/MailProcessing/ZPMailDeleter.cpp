#include "MailProcessing/ZPMailDeleter.h"

#include "Common/ZPStopWatch.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"

namespace pellam::mailprocessing {

bool ZPMailDeleter::isServicePlaceholder(const ZPMessage& message) {
    if (message.retrieved() != false) return false;
    auto folder = message.folder();
    if (folder && (folder->isLocalFolder() == true || folder->isOutboxFolder())) return false;
    // A sent copy whose send reply named no id: the service holds the
    // message under an id of its own, and the check brings its row.
    if (message.sent() == true) return true;
    // The savers give every message they write a compose type, and mark a
    // draft as such and an outgoing message as not sent yet; a listed id
    // carries none of these.
    return !(message.msgType().has_value() || message.draft() == true || message.sent().has_value());
}

Result<void> ZPMailDeleter::deleteNonRetrievedMessagesFromFolder(const std::shared_ptr<ZPFolder>& folder) {
    if (!folder) return {};
    auto context = folder->managedObjectContext();
    if (!context) return {};
    auto account = folder->account();
    const std::string email = account ? account->email().value_or("") : std::string();
    const std::string fid = folder->fid().value_or("");
    ZPStopWatch stopWatch("Delete MID only messages");

    auto failed = [&](const Error& e) {
        return Error{e.domain, e.code,
                     "Failed to query unconfirmed messages of folder " + fid + ": " + e.description};
    };
    PELLAM_TRY_ASSIGN(auto predicate, store::Predicate::parse(
                                          "folder.account.email = %@ and folder.fid = %@ and retrieved = NO",
                                          {store::Value(email), store::Value(fid)}));
    store::FetchRequest request(datamodel::kEntityMessage);
    request.predicate = std::move(predicate);
    auto found = context->fetch(std::move(request));
    if (!found) return failed(found.error());
    std::vector<std::shared_ptr<ZPMessage>> placeholders;
    for (auto& message : recordsCast<ZPMessage>(*found))
        if (message->folder() == folder && isServicePlaceholder(*message)) placeholders.push_back(message);
    if (placeholders.empty()) return {};
    folder->removeMessages(placeholders);
    stopWatch.tick();
    return {};
}

}  // namespace pellam::mailprocessing
