// Skins: every image the sidebar draws is looked up by a fixed image key,
// and a skin is a table from image key to image resource name. Keys resolve
// through the current skin first, then through the default skin that ships
// with the component, so a host's skin need only name what it changes.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/ui/Image.h"

namespace pellam::sidebar {

// Image key -> image resource name.
using ZSSkinTable = std::map<std::string, std::string>;

// Posted (object none, user info the new ZSSkinTable) on the main queue
// after the current skin was replaced; skinned views re-fetch their images.
inline constexpr const char* kZorvelSidebarSkinChangeNotification = "ZorvelSidebarSkinChangeNotification";

// The bundled default skin, and the configuration a host's skin comes from
// (named in error lines so that they say which table is wrong).
inline constexpr const char* kSidebarDefaultSkinResource = "SidebarDefaultSkin";
inline constexpr const char* kSidebarConfigResource = "SidebarConfig";

class ZSImageAsset {
  public:
    // The shared instance, made with the bundle's default skin on first use.
    static ZSImageAsset& sharedManager();

    explicit ZSImageAsset(ZSSkinTable defaultAssetTable);

    // The current skin; none until a skin is set.
    const std::optional<ZSSkinTable>& assetTable() const;
    void setAssetTable(std::optional<ZSSkinTable> table);
    const ZSSkinTable& defaultAssetTable() const;

    // The key's image from the current skin, else from the default skin;
    // null when neither gives one.
    ui::ImagePtr imageWithKey(const std::string& key) const;
    // The key's image from one table, null when the table lacks the key or
    // its resource gives no pixels (each logged as an error). An image
    // "loads" only when the image source has pixels for it: the placeholder
    // the ui gives for a missing file would hide a wrong resource name.
    ui::ImagePtr assetWithKeyFromTable(const std::string& key, const ZSSkinTable& table) const;

  private:
    std::optional<ZSSkinTable> assetTable_;
    ZSSkinTable defaultAssetTable_;
};

// The default skin as the bundle ships it; empty (with an error line) when
// the resource is missing or not a table of names.
ZSSkinTable loadDefaultSkinTable();

}  // namespace pellam::sidebar
