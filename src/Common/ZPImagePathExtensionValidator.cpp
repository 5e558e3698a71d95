/*
 * Tests extensions against one fixed set held by a single shared instance, which the static
 * helpers go through.
 */
#include "Common/ZPImagePathExtensionValidator.h"

#include "Common/TextUtilities.h"

namespace pellam {

// Entries must be lower case: only the queried extension is lower-cased.
ZPImagePathExtensionValidator::ZPImagePathExtensionValidator()
    : imagePathExtentions_{"png", "jpg", "jpeg", "gif", "tiff", "tif", "bmp", "bmpf", "ico", "cur", "xbm"} {}

const ZPImagePathExtensionValidator& ZPImagePathExtensionValidator::sharedInstance() {
    // Built on the first call, once even if threads race.
    static const ZPImagePathExtensionValidator instance;
    return instance;
}

bool ZPImagePathExtensionValidator::isValidImagePathExtention(const std::string& extension) const {
    return imagePathExtentions_.count(asciiLowercase(extension)) > 0;
}

bool ZPImagePathExtensionValidator::filenameHasValidImagePathExtension(const std::string& filename) {
    return isValidImagePathExtentionOf(pathExtension(filename));
}

}  // namespace pellam
