// The mail web service's reply as it arrives: the text is parsed as the call
// parses it and every reader of the envelope runs over the result, including
// the table readers the engine feeds its updates from.
#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "NERIT/ZPNeritApiCall.h"
#include "NERIT/ZPNeritResultParser.h"

using pellam::nerit::ZPNeritApiCall;
using pellam::nerit::ZPNeritResultParser;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pellam::fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json reply = ZPNeritApiCall::parseJSON(pellam::fuzz::text(data, size));

    const int code = ZPNeritResultParser::errorCodeForResult(reply);
    pellam::fuzz::require(ZPNeritResultParser::resultHasError(reply) == (code != 0),
                          "resultHasError disagrees with errorCodeForResult");
    if (reply.is_null()) pellam::fuzz::require(code == 0, "no reply read as an error code");
    // Taking an error for success is the costly mistake: a code the service
    // wrote as a number other than zero never reads as zero.
    if (reply.is_object() && reply.contains("errorCode")) {
        const auto& written = reply["errorCode"];
        if (written.is_number() && written != 0)
            pellam::fuzz::require(code != 0, "an error code read as success");
    }

    const nlohmann::json readers[] = {
        ZPNeritResultParser::folderFromResult(reply),
        ZPNeritResultParser::folderIDFromResult(reply),
        ZPNeritResultParser::folderListFromResult(reply),
        ZPNeritResultParser::midsFromResult(reply),
        ZPNeritResultParser::minfosFromResult(reply),
        ZPNeritResultParser::flagBitsFromResult(reply),
        ZPNeritResultParser::messagesFromResult(reply),
        ZPNeritResultParser::midFromResult(reply),
        ZPNeritResultParser::immutableMidFromResult(reply),
        ZPNeritResultParser::moveMessageMidsFromResult(reply),
        ZPNeritResultParser::moveMessageNewMidsFromResult(reply),
    };
    // Serialising what a reader hands out walks all of it.
    for (const auto& value : readers)
        (void)value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
