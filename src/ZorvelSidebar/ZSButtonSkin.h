// A button whose per-state images come from skin keys and follow every skin
// change.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ZorvelSidebar/ZSSkinChangeListener.h"
#include "platform/ui/Button.h"

namespace pellam::sidebar {

class ZSButtonSkin : public ui::Button {
  public:
    explicit ZSButtonSkin(const ui::Rect& frame = {});

    std::string className() const override { return "ZSButtonSkin"; }

    // Sets the state's image from the key and remembers the key, so that a
    // skin change re-fetches it.
    void setSkinNameForState(const std::string& key, unsigned state);

    // For every remembered state, the key's image from the current skin; a
    // key that now gives no image keeps the old one.
    void imageListenerHandler();

    // Control state as decimal text -> image key.
    const std::map<std::string, std::string>& controlStates() const { return controlStates_; }
    const ZSSkinChangeListener* listener() const { return listener_.get(); }

    void dumpProperties(nlohmann::json& entry) const override;

  private:
    std::map<std::string, std::string> controlStates_;
    std::unique_ptr<ZSSkinChangeListener> listener_;
};

}  // namespace pellam::sidebar
