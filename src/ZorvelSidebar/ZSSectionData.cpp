/*
 * Turns a mask of section types into an ordered list of entries and translates between that list
 * and the table's sections. One Product entry stands for however many sections the host has, so
 * list positions and table sections part ways after it. Looking up an entry writes its section
 * number into the shared object, and the Product entry's answers are read through that number. An
 * entry must therefore be questioned before the next lookup, which may point the same object at
 * another section. Host answers are asked for on demand and not stored here.
 */
#include "ZorvelSidebar/ZSSectionData.h"

#include <algorithm>
#include <array>

#include "ZorvelSidebar/ZSHostAnswers.h"
#include "ZorvelSidebar/ZSImageAsset.h"

namespace pellam::sidebar {

namespace {

// One row of the tools section: the bit that switches it on in the host's mask, its title and the
// key of its icon.
struct Tool {
    int value;
    const char* title;
    const char* iconKey;
};

// The tools in the order their rows appear.
constexpr std::array<Tool, 5> kTools = {{
    {ZorvelSidebarToolsItemSettings, "Settings", "Sidebar-Tools-Icon-Settings"},
    {ZorvelSidebarToolsItemHelp, "Help", "Sidebar-Tools-Icon-Help"},
    {ZorvelSidebarToolsItemSendFeedback, "Send Feedback", "Sidebar-Tools-Icon-Send-Feedback"},
    {ZorvelSidebarToolsItemShareThisApp, "Share This App", "Sidebar-Tools-Icon-Share-This-App"},
    {ZorvelSidebarToolsItemRateThisApp, "Rate This App", "Sidebar-Tools-Icon-Rate-This-App"},
}};

// Compares the whole value instead of testing bits, so pass a single tool's value and not a mask.
const Tool* toolFor(int value) {
    for (const auto& tool : kTools) {
        if (tool.value == value) return &tool;
    }
    return nullptr;
}

}  // namespace

// ---- entries ----------------------------------------------------------------

ZSSectionData::ZSSectionData(std::optional<std::string> title, ZSRowListPtr rows)
    : sectionTitle_(std::move(title)), sectionRows_(rows ? std::move(rows) : std::make_shared<ZSRowList>()) {}

// The constructor replaces a null list with an empty one, so the list can be dereferenced without
// a check.
unsigned ZSSectionData::numberOfRows() const {
    return static_cast<unsigned>(sectionRows_->size());
}

// Null for a row past the end, and also where the list itself holds a null; the accessors below
// check for it.
ZorvelSidebarDataPtr ZSSectionData::sidebarDataAtRow(unsigned row) const {
    return row < sectionRows_->size() ? (*sectionRows_)[row] : nullptr;
}

std::optional<std::string> ZSSectionData::titleAtRow(unsigned row) const {
    auto data = sidebarDataAtRow(row);
    return data ? data->rowName : std::nullopt;
}

ui::ImagePtr ZSSectionData::iconAtRow(unsigned row) const {
    auto data = sidebarDataAtRow(row);
    return data ? data->iconImage : nullptr;
}

// Tests whether a count is present, not its size, so a count of 0 still gives the badge "0".
std::optional<std::string> ZSSectionData::badgeAtRow(unsigned row) const {
    auto data = sidebarDataAtRow(row);
    if (!data || !data->badgeCount) return std::nullopt;
    return std::to_string(*data->badgeCount);
}

// Compares pointers, not contents, and drops each occurrence. The list is shared with whoever
// passed it to the constructor, so the removal shows there too.
void ZSSectionData::removeData(const ZorvelSidebarDataPtr& data) {
    std::erase(*sectionRows_, data);
}

// Removes only the first row of that name; a second one with the same title stays. Null rows and
// rows without a name never match.
void ZSSectionData::removeRowWithTitle(const std::string& title) {
    auto found = std::find_if(sectionRows_->begin(), sectionRows_->end(),
                              [&](const ZorvelSidebarDataPtr& row) { return row && row->rowName == title; });
    if (found != sectionRows_->end()) sectionRows_->erase(found);
}

ZSIdentitySectionData::ZSIdentitySectionData(std::optional<std::string> title, ZSRowListPtr rows)
    : ZSSectionData(std::move(title), std::move(rows)) {
    // The type is a member of the base class, so it is set in the body, not in the initializer
    // list. The list finds entries by it.
    sectionType_ = ZorvelSidebarSectionTypeIdentity;
}

ZSSearchSectionData::ZSSearchSectionData(std::optional<std::string> title, ZSRowListPtr rows)
    : ZSSectionData(std::move(title), std::move(rows)) {
    sectionType_ = ZorvelSidebarSectionTypeSearch;
}

ZSRelatedPortfolioSectionData::ZSRelatedPortfolioSectionData(std::optional<std::string> title,
                                                             ZSRowListPtr rows)
    : ZSSectionData(std::move(title), std::move(rows)) {
    sectionType_ = ZorvelSidebarSectionTypeRelatedPortfolio;
}

ZSPortfolioSectionData::ZSPortfolioSectionData(std::optional<std::string> title, ZSRowListPtr rows)
    : ZSSectionData(std::move(title), std::move(rows)) {
    sectionType_ = ZorvelSidebarSectionTypePortfolio;
}

// ---- the host's sections ------------------------------------------------------

ZSProductSectionData::ZSProductSectionData(ZSHostLink host)
    : ZSSectionData(std::nullopt, nullptr), host_(std::move(host)) {
    // The base's own row list stays empty; rows, titles and icons come from the host instead.
    sectionType_ = ZorvelSidebarSectionTypeProduct;
}

// Here the section counts from 0 within the host's own sections, as sectionDataInSection() leaves
// it, and is not the table's section.
ui::IndexPath ZSProductSectionData::hostIndexPath(unsigned row) const {
    return {static_cast<int>(section), static_cast<int>(row)};
}

unsigned ZSProductSectionData::numberOfRows() const {
    return numberOfRowsInSection(section);
}

// Takes the host section as an argument, so it can be asked without a lookup and leaves the
// entry's section number alone.
unsigned ZSProductSectionData::numberOfRowsInSection(unsigned hostSection) const {
    return host::numberOfProductNavigationRowsInSection(host_.dataSource(), host_.sidebar(), hostSection);
}

std::optional<std::string> ZSProductSectionData::titleAtRow(unsigned row) const {
    auto* dataSource = host_.dataSource();
    if (!dataSource) return std::nullopt;
    return dataSource->titleForProductNavigationRowAtIndexPath(host_.sidebar(), hostIndexPath(row));
}

ui::ImagePtr ZSProductSectionData::iconAtRow(unsigned row) const {
    auto* dataSource = host_.dataSource();
    if (!dataSource) return nullptr;
    // An unanswered question and an answer without an image both end as null.
    return dataSource->iconForProductNavigationRowAtIndexPath(host_.sidebar(), hostIndexPath(row))
        .value_or(nullptr);
}

std::optional<std::string> ZSProductSectionData::badgeAtRow(unsigned row) const {
    auto* dataSource = host_.dataSource();
    if (!dataSource) return std::nullopt;
    // The answer is an optional inside an optional: the outer one says whether the host answered,
    // the inner one whether the row has a badge. Both kinds of none become one.
    return dataSource->badgeCountForProductNavigationRowAtIndexPath(host_.sidebar(), hostIndexPath(row))
        .value_or(std::nullopt);
}

std::optional<std::string> ZSProductSectionData::sectionTitle() const {
    return sectionTitleInSection(section);
}

std::optional<std::string> ZSProductSectionData::sectionTitleInSection(unsigned hostSection) const {
    return host::titleForHeaderInProductNavigationSection(host_.dataSource(), host_.sidebar(), hostSection);
}

// A zero rect stands for no data source and for no answer alike, so callers cannot tell the two
// apart.
ui::Rect ZSProductSectionData::titleFrameAtRow(unsigned row) const {
    auto* dataSource = host_.dataSource();
    if (!dataSource) return {};
    return dataSource->titleFrameForProductNavigationRowAtIndexPath(host_.sidebar(), hostIndexPath(row))
        .value_or(ui::Rect{});
}

ui::Rect ZSProductSectionData::iconFrameAtRow(unsigned row) const {
    auto* dataSource = host_.dataSource();
    if (!dataSource) return {};
    return dataSource->iconFrameForProductNavigationRowAtIndexPath(host_.sidebar(), hostIndexPath(row))
        .value_or(ui::Rect{});
}

// ---- tools ------------------------------------------------------------------------

ZSToolsSectionData::ZSToolsSectionData(ZSHostLink host)
    : ZSSectionData("Tools", nullptr), host_(std::move(host)) {
    sectionType_ = ZorvelSidebarSectionTypeTools;
}

// Asked again at each call, so a row count and a row lookup agree only while the host's answer
// stays the same.
int ZSToolsSectionData::toolsMask() const {
    return host::displayedItemsInToolsSection(host_.dataSource(), host_.sidebar());
}

unsigned ZSToolsSectionData::numberOfRows() const {
    // Only bits that stand for a tool make rows: a higher bit would add a
    // row with no title, no icon and no action.
    const int mask = toolsMask();
    return static_cast<unsigned>(std::count_if(
        kTools.begin(), kTools.end(), [mask](const Tool& tool) { return (mask & tool.value) != 0; }));
}

// Counts only the tools that are switched on. With Settings, Send Feedback and Rate This App on,
// row 1 passes over Help and gives Send Feedback, and row 2 gives Rate This App.
int ZSToolsSectionData::toolItemForRow(unsigned row) const {
    const int mask = toolsMask();
    unsigned count = 0;
    for (const auto& tool : kTools) {
        if ((mask & tool.value) == 0) continue;
        if (count == row) return tool.value;
        ++count;
    }
    // Row 3 in that case, or any row past the last, ends here; 0 stands for no tool.
    return 0;
}

std::optional<std::string> ZSToolsSectionData::titleForTool(int value) {
    const Tool* tool = toolFor(value);
    return tool ? std::optional<std::string>(tool->title) : std::nullopt;
}

std::optional<std::string> ZSToolsSectionData::iconKeyForTool(int value) {
    const Tool* tool = toolFor(value);
    return tool ? std::optional<std::string>(tool->iconKey) : std::nullopt;
}

std::optional<std::string> ZSToolsSectionData::titleAtRow(unsigned row) const {
    return titleForTool(toolItemForRow(row));
}

ui::ImagePtr ZSToolsSectionData::iconAtRow(unsigned row) const {
    auto key = iconKeyForTool(toolItemForRow(row));
    return key ? ZSImageAsset::sharedManager().imageWithKey(*key) : nullptr;
}

// ---- the list -----------------------------------------------------------------------

ZSSectionsData::ZSSectionsData(ZSHostLink host) : host_(std::move(host)) {}

// The order of the checks is the order in the table. A mask of Search, Product and Tools gives the
// positions Identity 0, Search 1, Product 2 and Tools 3; with three host sections the table shows
// them as 0, 1, 2 to 4 and 5.
ZSSectionsData ZSSectionsData::sectionsForMask(int mask, ZSHostLink host, ZSRowListPtr relatedRows,
                                               ZSRowListPtr portfolioRows) {
    ZSSectionsData sections(host);
    auto identity = std::make_shared<ZSIdentitySectionData>();
    // The Identity entry is added whatever the mask says; its bit only sets this flag.
    identity->showsSigin = (mask & ZorvelSidebarSectionTypeIdentity) != 0;
    sections.addSectionData(identity);
    if (mask & ZorvelSidebarSectionTypeSearch)
        sections.addSectionData(std::make_shared<ZSSearchSectionData>());
    if (mask & ZorvelSidebarSectionTypeProduct)
        sections.addSectionData(std::make_shared<ZSProductSectionData>(host));
    if (mask & ZorvelSidebarSectionTypeRelatedPortfolio) {
        sections.addSectionData(std::make_shared<ZSRelatedPortfolioSectionData>("Related Apps", relatedRows));
    }
    if (mask & ZorvelSidebarSectionTypePortfolio) {
        sections.addSectionData(std::make_shared<ZSPortfolioSectionData>("Apps", portfolioRows));
    }
    if (mask & ZorvelSidebarSectionTypeTools)
        sections.addSectionData(std::make_shared<ZSToolsSectionData>(host));
    return sections;
}

// The entry must not be null, as the loops over the list dereference it unchecked.
void ZSSectionsData::addSectionData(ZSSectionDataPtr data) {
    sidebarSections_.push_back(std::move(data));
}

unsigned ZSSectionsData::productSectionCount() const {
    return host::numberOfProductNavigationSections(host_.dataSource(), host_.sidebar());
}

// In the example above this is 1 + 1 + 3 + 1 = 6. A host with no sections makes the Product entry
// count 0, so it takes up no table section.
unsigned ZSSectionsData::numberOfSections() const {
    unsigned count = 0;
    for (const auto& entry : sidebarSections_) {
        count += entry->sectionType() == ZorvelSidebarSectionTypeProduct ? productSectionCount() : 1;
    }
    return count;
}

// The lookup sets the entry's section first, which is what makes a Product entry count the rows of
// the right host section.
unsigned ZSSectionsData::numberOfRowsInSection(unsigned tableSection) const {
    auto entry = sectionDataInSection(tableSection);
    return entry ? entry->numberOfRows() : 0;
}

// A missing type gives the list's size, one past the last position, so callers can test it with a
// plain comparison.
unsigned ZSSectionsData::indexOfSectionDataType(int sectionType) const {
    const unsigned found = sectionWithSectionType(sectionType);
    return found == kZSNotFound ? static_cast<unsigned>(sidebarSections_.size()) : found;
}

// The answer is a position in the list, not a table section, and is the first match.
unsigned ZSSectionsData::sectionWithSectionType(int sectionType) const {
    for (unsigned i = 0; i < sidebarSections_.size(); ++i) {
        if (sidebarSections_[i]->sectionType() == sectionType) return i;
    }
    return kZSNotFound;
}

std::set<unsigned> ZSSectionsData::sectionsWithSectionType(int sectionType) const {
    // Table sections, not list positions: every entry after the Product
    // entry sits as many table sections further down as the host has
    // sections, less the one position the Product entry takes.
    std::set<unsigned> sections;
    const unsigned products = productSectionCount();
    unsigned tableSection = 0;
    for (const auto& entry : sidebarSections_) {
        const unsigned width = entry->sectionType() == ZorvelSidebarSectionTypeProduct ? products : 1;
        // With three host sections in the example, Product gives {2, 3, 4} and Tools gives {5}.
        // With none, Product gives an empty set and Tools gives {2}.
        if (entry->sectionType() == sectionType) {
            for (unsigned s = tableSection; s < tableSection + width; ++s) sections.insert(s);
        }
        tableSection += width;
    }
    return sections;
}

// Positions are taken as they are, without widening the Product entry, and the position is also
// stored as the entry's section.
ZSSectionDataPtr ZSSectionsData::sectionDataInLogicSection(unsigned position) const {
    if (position >= sidebarSections_.size()) return nullptr;
    auto entry = sidebarSections_[position];
    entry->section = position;
    return entry;
}

ZSSectionDataPtr ZSSectionsData::sectionDataInSection(unsigned tableSection) const {
    if (tableSection == kZSNotFound) return nullptr;
    // Without a data source there are no host sections to allow for, so the table section is used
    // directly as the position.
    if (!host_.dataSource()) return sectionDataInLogicSection(tableSection);
    const unsigned products = productSectionCount();
    const unsigned p = indexOfSectionDataType(ZorvelSidebarSectionTypeProduct);
    const bool hasProducts = p < sidebarSections_.size();
    if (hasProducts && tableSection >= p && tableSection < p + products) {
        auto entry = sidebarSections_[p];
        // Table section 4 with the Product entry at 2 becomes host section 2, the third one.
        entry->section = tableSection - p;
        return entry;
    }
    // Past the Product entry (or without one, past the end of the list),
    // the entry is as many positions back as the host's sections less one.
    const unsigned position = tableSection < p || !hasProducts ? tableSection : tableSection - products + 1;
    if (position >= sidebarSections_.size()) return nullptr;
    auto entry = sidebarSections_[position];
    entry->section = tableSection;
    return entry;
}

// Table section 4 with the Product entry at 2 becomes host section 2; the row is unchanged.
// Nothing is checked, so pass only paths inside the Product sections: one above them gives a
// negative section.
ui::IndexPath ZSSectionsData::productIndexPathAtSidebarIndexPath(ui::IndexPath indexPath) const {
    const auto p = static_cast<int>(indexOfSectionDataType(ZorvelSidebarSectionTypeProduct));
    return {indexPath.section - p, indexPath.row};
}

}  // namespace pellam::sidebar
