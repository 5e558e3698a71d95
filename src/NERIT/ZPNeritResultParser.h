// The one reader of the mail web service's reply envelope:
//   {"errorCode": int, "errorString"?: text, "wssid": text, "data": {...}}
// A reply is a JSON value; null stands for no reply at all. The readers never
// fail: a missing step of a path gives null.
#pragma once

#include <nlohmann/json.hpp>

namespace pellam::nerit {

class ZPNeritResultParser {
  public:
    // The reply's "errorCode"; 0 when the reply or the key is absent or the
    // value is not a number. A code beyond an int reads as the int's nearest
    // end and a fraction as at least 1 away from 0, so no error reads as
    // success. -10000 marks a failure made on the client side.
    static int errorCodeForResult(const nlohmann::json& result);
    static bool resultHasError(const nlohmann::json& result);

    // Where two paths exist the one under data.msgList wins; the flat one is
    // read only when the first gives nothing.
    static nlohmann::json folderFromResult(const nlohmann::json& result);
    // The "fid" cell of the folder table's "info" row; null when the row is
    // too short for the index that "meta" gives (index 0 when "meta" has no "fid").
    static nlohmann::json folderIDFromResult(const nlohmann::json& result);
    static nlohmann::json folderListFromResult(const nlohmann::json& result);
    static nlohmann::json midsFromResult(const nlohmann::json& result);
    static nlohmann::json minfosFromResult(const nlohmann::json& result);
    static nlohmann::json flagBitsFromResult(const nlohmann::json& result);
    static nlohmann::json messagesFromResult(const nlohmann::json& result);
    static nlohmann::json midFromResult(const nlohmann::json& result);
    static nlohmann::json immutableMidFromResult(const nlohmann::json& result);
    static nlohmann::json moveMessageMidsFromResult(const nlohmann::json& result);
    static nlohmann::json moveMessageNewMidsFromResult(const nlohmann::json& result);
};

}  // namespace pellam::nerit
