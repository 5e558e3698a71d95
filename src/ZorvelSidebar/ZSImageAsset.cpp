/*
 * Resolves image keys to images through two tables, the current skin and then the bundled default
 * skin. The shared instance loads the default table once, on first use, and the current table can
 * be replaced at any time on the main thread. Lookups keep no images here, so each one reflects
 * the table set at that moment.
 */
#include "ZorvelSidebar/ZSImageAsset.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

namespace {

// Where the sidebar's own error lines go until its level-filtered logger
// arrives; every skin error passes here.
void logSkinError(const std::string& line) {
    LOG_ERROR("ZSidebar Error: {}", line);
}

}  // namespace

ZSSkinTable loadDefaultSkinTable() {
    auto plist = Bundle::main().propertyList(kSidebarDefaultSkinResource);
    ZSSkinTable table;
    if (!plist || !plist->is_object()) {
        logSkinError(std::string("No default skin ") + kSidebarDefaultSkinResource + " in the bundle.");
        return table;
    }
    for (const auto& [key, name] : plist->items()) {
        // Entries whose value is not a string are skipped, so one bad entry does not cost the rest
        // of the skin.
        if (name.is_string()) table.emplace(key, name.get<std::string>());
    }
    return table;
}

ZSImageAsset& ZSImageAsset::sharedManager() {
    static ZSImageAsset shared(loadDefaultSkinTable());
    return shared;
}

ZSImageAsset::ZSImageAsset(ZSSkinTable defaultAssetTable)
    : defaultAssetTable_(std::move(defaultAssetTable)) {}

const std::optional<ZSSkinTable>& ZSImageAsset::assetTable() const {
    PELLAM_UI_CHECK_MAIN("the sidebar's skin");
    return assetTable_;
}

void ZSImageAsset::setAssetTable(std::optional<ZSSkinTable> table) {
    PELLAM_UI_CHECK_MAIN("the sidebar's skin");
    // Only swaps the table and posts nothing: views already showing an image keep it until the
    // skin change notification reaches them.
    assetTable_ = std::move(table);
}

const ZSSkinTable& ZSImageAsset::defaultAssetTable() const {
    return defaultAssetTable_;
}

ui::ImagePtr ZSImageAsset::imageWithKey(const std::string& key) const {
    PELLAM_UI_CHECK_MAIN("the sidebar's skin");
    if (assetTable_) {
        // A current skin that names the key but whose resource has no pixels falls through to the
        // default skin, just like one that lacks the key.
        if (auto image = assetWithKeyFromTable(key, *assetTable_)) return image;
    }
    return assetWithKeyFromTable(key, defaultAssetTable_);
}

ui::ImagePtr ZSImageAsset::assetWithKeyFromTable(const std::string& key, const ZSSkinTable& table) const {
    PELLAM_UI_CHECK_MAIN("the sidebar's skin");
    // Compared by address, not content: an equal copy of the default table counts as the host's.
    const bool isDefault = &table == &defaultAssetTable_;
    auto found = table.find(key);
    if (found != table.end()) {
        auto image = ui::Image::imageNamed(found->second);
        if (image && image->bitmap) return image;
        logSkinError("Can't load asset " + key + " with resource name " + found->second + " from table " +
                     (isDefault ? kSidebarDefaultSkinResource : kSidebarConfigResource) + ".");
    }
    if (isDefault) {
        logSkinError("The key: " + key + " doesn't exist in default asset table SidebarDefaultSkin.plist.");
    }
    return nullptr;
}

}  // namespace pellam::sidebar
