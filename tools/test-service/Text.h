// Small text helpers the test service needs: case folding, the percent
// encodings of URLs and forms, Base64 and random ids.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pellam::testservice {

std::string lowercase(std::string s);

// Keeps letters, digits and "-_.~"; every other byte becomes "%XX".
std::string percentEncode(std::string_view s);
// "%XX" becomes its byte; with `plusIsBlank` a "+" becomes a blank (forms).
std::string percentDecode(std::string_view s, bool plusIsBlank);
// "a=1&b=2" into its decoded pairs; a key given twice keeps the first.
std::map<std::string, std::string> parseForm(std::string_view s);

std::string base64Decode(std::string_view s);
std::string base64Encode(std::string_view s);

// `bytes` random bytes as lower-case hexadecimal, from the system's generator.
std::string randomHex(std::size_t bytes);

// The "name=value" pairs of Cookie headers; a name may come more than once.
std::vector<std::pair<std::string, std::string>> parseCookies(const std::vector<std::string>& headers);

}  // namespace pellam::testservice
