// A reply of the mail web service whose data nests deeper than any stack
// could take apart one level at a time: what a broken or hostile server can
// send any call.
#pragma once

#include <cstddef>
#include <string>

namespace pellam::test {

inline std::string nestedEnvelope(int errorCode, std::size_t depth = 100'000) {
    return "{\"errorCode\":" + std::to_string(errorCode) +
           ",\"errorString\":\"Deep\",\"wssid\":\"w\",\"data\":" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
}

}  // namespace pellam::test
