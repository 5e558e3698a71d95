/*
 * Keeps a button's images in step with the current skin by recording the key of each state and
 * fetching the images again when the skin changes.
 */
#include "ZorvelSidebar/ZSButtonSkin.h"

#include <nlohmann/json.hpp>

namespace pellam::sidebar {

ZSButtonSkin::ZSButtonSkin(const ui::Rect& frame) : ui::Button(frame) {}

void ZSButtonSkin::setSkinNameForState(const std::string& key, unsigned state) {
    setImage(ZSImageAsset::sharedManager().imageWithKey(key), state);
    controlStates_[std::to_string(state)] = key;
    // One listener is enough for all states, since its handler walks the whole map; later calls
    // only update the map.
    if (listener_) return;
    listener_ = std::make_unique<ZSSkinChangeListener>();
    listener_->beginListeningWithHandler([this] { imageListenerHandler(); });
}

void ZSButtonSkin::imageListenerHandler() {
    auto& assets = ZSImageAsset::sharedManager();
    for (const auto& [state, key] : controlStates_) {
        // The map keys were written by std::to_string, so std::stoul gets back the same state
        // number.
        if (auto image = assets.imageWithKey(key)) setImage(std::move(image), std::stoul(state));
    }
}

void ZSButtonSkin::dumpProperties(nlohmann::json& entry) const {
    ui::Button::dumpProperties(entry);
    if (!controlStates_.empty()) entry["skinNames"] = controlStates_;
}

}  // namespace pellam::sidebar
