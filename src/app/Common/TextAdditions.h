// Two text helpers the screens and the device-identifier reporters share:
// a file size for people, and the MD5 digest of a text in hexadecimal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellam::app {

// Up to 1024 bytes: the number of bytes and the bytes unit ("1024B").
// Larger: divided by 1024 while above 1024, with one decimal and its unit,
// KB, MB or GB ("1.0KB", "1024.0KB", "1.0MB"). Number and unit touch.
std::string zorvel_stringWithFileSizeRoundedToOneDecimalPlace(std::uint32_t bytes);

// The MD5 digest of the text's UTF-8 bytes as 32 lower-case hexadecimal
// digits; none for the empty text.
std::optional<std::string> stringFromMD5(std::string_view text);

}  // namespace pellam::app
