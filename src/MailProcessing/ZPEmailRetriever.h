// The mail retrieval requests: "CheckMail", "ListMessages", "GetMessage" and
// "SearchMessages", each built here and sent through a fresh web-service call
// at the retriever's priority.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "NERIT/ZPNeritApiCall.h"

namespace pellam::mailprocessing {

inline constexpr const char* kZPCheckMailAction = "CheckMail";
inline constexpr const char* kZPListMessagesAction = "ListMessages";
inline constexpr const char* kZPGetMessageAction = "GetMessage";
inline constexpr const char* kZPSearchMessagesAction = "SearchMessages";

// What a search looks through, and which part of a message it matches.
enum class ZPSearchType { Messages = 0, Documents = 1, Photos = 2, Chats = 3 };
enum class ZPSearchFilter { All = 0, From = 1, To = 2, Subject = 3, Flagged = 4, Unread = 5 };
const char* searchTypeName(ZPSearchType type);
const char* searchFilterName(ZPSearchFilter filter);

// Message state bits, as the client state describes a message it holds.
inline constexpr std::uint32_t kZPStateBitReplied = 1;
inline constexpr std::uint32_t kZPStateBitFlagged = 2;
inline constexpr std::uint32_t kZPStateBitRead = 4;
inline constexpr std::uint32_t kZPStateBitForwarded = 8;
inline constexpr std::uint32_t kZPStateBitAttachment = 16;

class ZPEmailRetriever : public nerit::ZPNeritApiCallBase {
  public:
    static std::shared_ptr<ZPEmailRetriever> create(long callPriority = 0);

    void checkMailInFolder(const std::string& fid, std::size_t startMidIndex, std::size_t numberOfMids,
                           std::size_t startInfoIndex, std::size_t numberOfInfos, const nlohmann::json& state,
                           nerit::ZPNeritApiCallback callback);
    void listMessagesInFolder(const std::string& fid, std::size_t startMidIndex, std::size_t numberOfMids,
                              std::size_t startInfoIndex, std::size_t numberOfInfos,
                              const nlohmann::json& state, nerit::ZPNeritApiCallback callback);
    void getMessageWithMid(const std::string& mid, const std::string& fid,
                           nerit::ZPNeritApiCallback callback);
    void searchMessagesWithQuery(const std::string& query, const std::string& fid, ZPSearchFilter filter,
                                 ZPSearchType type, std::size_t startMidIndex, std::size_t numberOfMids,
                                 std::size_t startInfoIndex, std::size_t numberOfInfos, bool fetchMsgBody,
                                 nerit::ZPNeritApiCallback callback);

    // The parameters of "CheckMail" and "ListMessages"; a null state goes
    // out as an empty object.
    static nlohmann::json buildListMessagesParamsInFolder(const std::string& fid, std::size_t startMidIndex,
                                                          std::size_t numberOfMids,
                                                          std::size_t startInfoIndex,
                                                          std::size_t numberOfInfos,
                                                          const nlohmann::json& state);
    static nlohmann::json buildSearchMessagesParams(const std::string& query, const std::string& fid,
                                                    ZPSearchFilter filter, ZPSearchType type,
                                                    std::size_t startMidIndex, std::size_t numberOfMids,
                                                    std::size_t startInfoIndex, std::size_t numberOfInfos,
                                                    bool fetchMsgBody);
    // The bit position the client wants each flag reported at.
    static const nlohmann::json& flagBits();

    static std::uint32_t generateStateBitsWithReplied(bool replied, bool flagged, bool read, bool forwarded,
                                                      bool hasAttachment);

  private:
    void send(const std::string& action, const nlohmann::json& params, nerit::ZPNeritApiCallback callback);
};

}  // namespace pellam::mailprocessing
