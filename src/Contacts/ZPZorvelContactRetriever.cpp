/*
 * Sends the contact sync request: getZorvelContactsWithCallback() makes a call, gives it the
 * retriever's priority and then invokes the action.
 */
#include "Contacts/ZPZorvelContactRetriever.h"

namespace pellam {

std::shared_ptr<ZPZorvelContactRetriever> ZPZorvelContactRetriever::create(long callPriority) {
    auto retriever = std::make_shared<ZPZorvelContactRetriever>();
    retriever->setCallPriority(callPriority);
    return retriever;
}

nlohmann::json ZPZorvelContactRetriever::syncContactsParams() {
    // The inner value is an explicit empty object; a default json would be null.
    return {{"contactsync", nlohmann::json::object()}};
}

void ZPZorvelContactRetriever::getZorvelContactsWithCallback(nerit::ZPNeritApiCallback callback) {
    auto call = nerit::ZPNeritApiCall::createApiCall();
    call->setCallPriority(callPriority());
    call->invokeAction(kZPSyncContactsAction, syncContactsParams(), std::move(callback));
}

}  // namespace pellam
