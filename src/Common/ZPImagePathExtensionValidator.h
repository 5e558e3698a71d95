// Which file-name extensions name an image the application can show.
#pragma once

#include <set>
#include <string>

namespace pellam {

class ZPImagePathExtensionValidator {
  public:
    static const ZPImagePathExtensionValidator& sharedInstance();

    const std::set<std::string>& imagePathExtentions() const { return imagePathExtentions_; }

    // The extension alone, without its dot; letter case does not matter.
    bool isValidImagePathExtention(const std::string& extension) const;
    static bool isValidImagePathExtentionOf(const std::string& extension) {
        return sharedInstance().isValidImagePathExtention(extension);
    }
    static bool filenameHasValidImagePathExtension(const std::string& filename);

  private:
    ZPImagePathExtensionValidator();
    std::set<std::string> imagePathExtentions_;
};

}  // namespace pellam
