// The one door through which screens get mail from the service: check mail
// for a folder, list a page of it, refresh the rows on screen, fetch one
// message in full, and search. Each operation gathers the client state where
// one applies, sends the request through a retriever, and hands the callback
// creator a result handler that applies the reply to the store. The caller
// gets one success flag on the main queue (or at once, on its own thread,
// when the arguments are missing).
//
// Records passed in must belong to the caller's context; only their object
// ids (and a folder's id) are read from them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MailProcessing/ZPEmailRetriever.h"
#include "NERIT/ZPNeritCallbackCreator.h"

namespace pellam {
class ZPAccount;
class ZPFolder;
class ZPMessage;
}  // namespace pellam

namespace pellam::mailprocessing {

inline constexpr long kZPListCallPriority = 2;
inline constexpr long kZPDefaultCallPriority = 0;

class ZPMailFetcher {
  public:
    using AccountPtr = std::shared_ptr<ZPAccount>;
    using FolderPtr = std::shared_ptr<ZPFolder>;
    using Callback = nerit::ZPMailProcessingCallback;

    // "CheckMail" for the n newest messages of the folder (null: "Inbox"),
    // with the folder list of the account.
    static void checkMailForAccount(const AccountPtr& account, const FolderPtr& folder,
                                    std::size_t numberOfMessages, Callback callback);
    // A page of the folder, at high priority.
    static void listMessagesForAccount(const AccountPtr& account, const FolderPtr& folder,
                                       std::size_t startIndex, std::size_t numberOfInfos, Callback callback);
    // "ListMessages" with the given state, sent at once from the calling thread.
    static void listMessagesForAccount(const AccountPtr& account, const FolderPtr& folder,
                                       std::size_t startIndex, std::size_t numberOfInfos,
                                       std::size_t numberOfMids, const nlohmann::json& clientState,
                                       long callPriority, Callback callback);
    // The window of rows on screen; the messages without a body are left out
    // of the state so that the service sends them again in full.
    static void refreshMessages(const std::vector<std::shared_ptr<ZPMessage>>& messages,
                                const AccountPtr& account, const FolderPtr& folder, std::size_t startIndex,
                                Callback callback);
    // "GetMessage": body, recipients and attachments of one message.
    static void fetchMessageForAccount(const AccountPtr& account, const FolderPtr& folder,
                                       const std::string& messageId, Callback callback);
    // "SearchMessages"; the results land in the hidden search folder.
    static void searchMessagesWithQuery(const std::string& query, const AccountPtr& account,
                                        const FolderPtr& folder, Callback callback);
    static void searchMessagesWithQuery(const std::string& query, const AccountPtr& account,
                                        const FolderPtr& folder, std::size_t startIndex, Callback callback);

    static std::shared_ptr<ZPEmailRetriever> emailRetriever();
    static std::shared_ptr<ZPEmailRetriever> emailRetrieverWithCallPriority(long callPriority);

    // Result handlers: each applies its part of a reply inside the given
    // context. Rows that cannot be applied are skipped and logged by the
    // updater and still count as applied; a handler answers false only when
    // the reply could not be applied (the account is gone, the store failed).
    //
    // The placeholders of the folder, then the folder list, then the folder
    // table and its message rows.
    static nerit::ZPNeritResultHandler checkMailResultHandlerForAccount(const AccountPtr& account,
                                                                        const FolderPtr& folder);
    static nerit::ZPNeritResultHandler listFoldersResultHandlerForAccount(const AccountPtr& account);
    // The rows go to the folder the reply names, not the one asked for.
    static nerit::ZPNeritResultHandler listMessagesResultHandlerForAccount(const AccountPtr& account);
    static nerit::ZPNeritResultHandler fetchMessageResultHandlerForAccount(const AccountPtr& account,
                                                                           const FolderPtr& folder);
};

}  // namespace pellam::mailprocessing
