/*
 * Looks up a file's type in a table filled at construction, consulted only when the caller's type
 * is absent, empty or generic.
 */
#include "Common/ZPFileExtensionMimeTypeMap.h"

#include "Common/TextUtilities.h"

namespace pellam {

namespace {
constexpr const char* kGenericBinaryMimeType = "application/octet-stream";
}

// Keys must be lower case, since the lookup lower-cases the extension first.
ZPFileExtensionMimeTypeMap::ZPFileExtensionMimeTypeMap()
    : mapping_{
          {"jpg", "image/jpeg"},
          {"jpeg", "image/jpeg"},
          {"png", "image/png"},
          {"gif", "image/gif"},
          {"tiff", "image/tiff"},
          {"txt", "text/plain"},
          {"pdf", "application/pdf"},
          {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
          {"doc", "application/msword"},
      } {}

std::string ZPFileExtensionMimeTypeMap::mimeTypeFromFilename(
    const std::string& filename, const std::optional<std::string>& originalMimeType) const {
    const std::string given = originalMimeType.value_or("");
    if (!given.empty() && given != kGenericBinaryMimeType) return given;

    // "Scan.PDF" gives "pdf"; "scan." gives an empty extension, which matches no key.
    const auto dot = filename.rfind('.');
    const std::string extension =
        asciiLowercase(dot == std::string::npos ? filename : filename.substr(dot + 1));
    if (auto it = mapping_.find(extension); it != mapping_.end()) return it->second;
    // `given` is empty or generic here, so the result is the generic type.
    return given.empty() ? kGenericBinaryMimeType : given;
}

}  // namespace pellam
