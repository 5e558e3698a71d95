/*
 * Keeps an image view in step with the skin by remembering the keys it was given and fetching
 * their images again when the skin changes. Setting a key starts a single listener shared by the
 * normal and highlighted images.
 */
#include "ZorvelSidebar/ZSImageSkin.h"

#include <nlohmann/json.hpp>

namespace pellam::sidebar {

ZSImageSkin::ZSImageSkin() = default;

ZSImageSkin::ZSImageSkin(const std::string& skinName)
    : ui::ImageView(ZSImageAsset::sharedManager().imageWithKey(skinName)) {
    setSkinName(skinName);
}

void ZSImageSkin::setSkinName(const std::string& key) {
    skinName_ = key;
    ui::ImageView::setImage(ZSImageAsset::sharedManager().imageWithKey(key));
    listenIfNeeded();
}

void ZSImageSkin::setHighlightedSkinName(const std::string& key) {
    highlightedSkinName_ = key;
    setHighlightedImage(ZSImageAsset::sharedManager().imageWithKey(key));
    listenIfNeeded();
}

void ZSImageSkin::setImage(ui::ImagePtr image) {
    // Dropping the listener is what ends the tracking. The names stay set, so dumpProperties still
    // reports them.
    listener_.reset();
    ui::ImageView::setImage(std::move(image));
}

void ZSImageSkin::imageListenerHandler() {
    // The refreshed images go in past our own setImage, which would take
    // them for images from outside and stop following after the first
    // change.
    auto& assets = ZSImageAsset::sharedManager();
    if (skinName_) ui::ImageView::setImage(assets.imageWithKey(*skinName_));
    if (highlightedSkinName_) setHighlightedImage(assets.imageWithKey(*highlightedSkinName_));
}

void ZSImageSkin::listenIfNeeded() {
    // One listener serves both names, since its handler refreshes whichever are set; a second key
    // must not start another.
    if (listener_) return;
    listener_ = std::make_unique<ZSSkinChangeListener>();
    listener_->beginListeningWithHandler([this] { imageListenerHandler(); });
}

void ZSImageSkin::dumpProperties(nlohmann::json& entry) const {
    ui::ImageView::dumpProperties(entry);
    if (skinName_) entry["skinName"] = *skinName_;
    if (highlightedSkinName_) entry["highlightedSkinName"] = *highlightedSkinName_;
}

}  // namespace pellam::sidebar
