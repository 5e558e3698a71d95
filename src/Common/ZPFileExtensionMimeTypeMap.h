// The MIME type of an attachment from its file name, for the few types the
// mail service and the compose screen care about.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace pellam {

class ZPFileExtensionMimeTypeMap {
  public:
    ZPFileExtensionMimeTypeMap();

    const std::map<std::string, std::string>& fileExtensionMimeTypeMapping() const { return mapping_; }

    // A given type other than the generic binary one wins. Otherwise the last
    // "."-separated piece of the name (the whole name when it has no dot),
    // lower-cased, picks the type; failing that the given type, and failing
    // that the generic binary type.
    std::string mimeTypeFromFilename(const std::string& filename,
                                     const std::optional<std::string>& originalMimeType) const;

  private:
    std::map<std::string, std::string> mapping_;
};

}  // namespace pellam
