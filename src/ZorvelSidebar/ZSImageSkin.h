// An image view that shows a skin's image for its key and follows skin
// changes until an image is set on it from outside.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZorvelSidebar/ZSSkinChangeListener.h"
#include "platform/ui/ImageView.h"

namespace pellam::sidebar {

class ZSImageSkin : public ui::ImageView {
  public:
    ZSImageSkin();
    explicit ZSImageSkin(const std::string& skinName);

    std::string className() const override { return "ZSImageSkin"; }

    const std::optional<std::string>& skinName() const { return skinName_; }
    const std::optional<std::string>& highlightedSkinName() const { return highlightedSkinName_; }
    // Shows the key's image (or highlighted image) and starts following
    // skin changes.
    void setSkinName(const std::string& key);
    void setHighlightedSkinName(const std::string& key);

    // An image from outside ends skin tracking, so a later skin change does
    // not take it away. Call it on the ZSImageSkin: through a plain image
    // view the tracking goes on.
    void setImage(ui::ImagePtr image);

    // Re-fetches the images of the names that are set; what a skin change
    // runs.
    void imageListenerHandler();

    const ZSSkinChangeListener* listener() const { return listener_.get(); }

    void dumpProperties(nlohmann::json& entry) const override;

  private:
    void listenIfNeeded();

    std::optional<std::string> skinName_;
    std::optional<std::string> highlightedSkinName_;
    std::unique_ptr<ZSSkinChangeListener> listener_;
};

}  // namespace pellam::sidebar
