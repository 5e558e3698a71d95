// The drawer's sections in display order and the arithmetic between drawer
// table sections and those entries. One Product entry stands for as many
// table sections as the host has, so after it table section numbers and
// list positions differ. The model keeps no copy of host data: it asks the
// host each time.
#pragma once

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZorvelSidebar/ZorvelSidebarData.h"
#include "ZorvelSidebar/ZorvelSidebarProtocols.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/IndexPath.h"

namespace pellam::sidebar {

// "No such position", as the platform's not-found index.
inline constexpr unsigned kZSNotFound = INT_MAX;

// Who the model asks: the facade, handed to every host question, and the
// navigation data source in force at the time of the question (none: the
// host answers nothing).
class ZSHostLink {
  public:
    using DataSourceGetter = std::function<ZorvelSidebarNavigationDataSource*()>;
    ZSHostLink(ZorvelSidebar& sidebar, DataSourceGetter dataSource)
        : sidebar_(&sidebar), dataSource_(std::move(dataSource)) {}
    ZorvelSidebar& sidebar() const { return *sidebar_; }
    ZorvelSidebarNavigationDataSource* dataSource() const { return dataSource_ ? dataSource_() : nullptr; }

  private:
    ZorvelSidebar* sidebar_;
    DataSourceGetter dataSource_;
};

// The rows an entry shows; the drawer keeps the same list and fills it, so
// what it adds or removes shows at once.
using ZSRowList = std::vector<ZorvelSidebarDataPtr>;
using ZSRowListPtr = std::shared_ptr<ZSRowList>;

class ZSSectionData {
  public:
    ZSSectionData(std::optional<std::string> title, ZSRowListPtr rows);
    virtual ~ZSSectionData() = default;

    // One of ZorvelSidebarSectionType; 0 for a plain entry.
    int sectionType() const { return sectionType_; }
    const ZSRowListPtr& sectionRows() const { return sectionRows_; }
    void setSectionTitle(std::optional<std::string> title) { sectionTitle_ = std::move(title); }

    // The table section of the latest look-up (for the Product entry, the
    // host's own section number); the per-row questions below use it.
    unsigned section = 0;
    // Kept for callers; the model does not read it.
    std::optional<ui::IndexPath> indexPath;

    virtual unsigned numberOfRows() const;
    virtual std::optional<std::string> titleAtRow(unsigned row) const;
    virtual ui::ImagePtr iconAtRow(unsigned row) const;
    // The row's badge as decimal text; nothing without one.
    virtual std::optional<std::string> badgeAtRow(unsigned row) const;
    virtual std::optional<std::string> sectionTitle() const { return sectionTitle_; }

    // The record at that row; null beyond the rows.
    ZorvelSidebarDataPtr sidebarDataAtRow(unsigned row) const;
    // Removes every occurrence of that record.
    void removeData(const ZorvelSidebarDataPtr& data);
    // Removes the first row of that name; nothing when none has it.
    void removeRowWithTitle(const std::string& title);

  protected:
    int sectionType_ = 0;
    std::optional<std::string> sectionTitle_;
    ZSRowListPtr sectionRows_;
};

using ZSSectionDataPtr = std::shared_ptr<ZSSectionData>;

// The sign-in / user row.
class ZSIdentitySectionData : public ZSSectionData {
  public:
    ZSIdentitySectionData(std::optional<std::string> title = std::nullopt, ZSRowListPtr rows = nullptr);
    unsigned numberOfRows() const override { return 1; }
    // Whether the host's mask asked for the identity row; the entry is there
    // either way.
    bool showsSigin = true;
};

class ZSSearchSectionData : public ZSSectionData {
  public:
    ZSSearchSectionData(std::optional<std::string> title = std::nullopt, ZSRowListPtr rows = nullptr);
    unsigned numberOfRows() const override { return 1; }
};

// The host's own sections: every answer comes from the host, for host
// section `section`.
class ZSProductSectionData : public ZSSectionData {
  public:
    explicit ZSProductSectionData(ZSHostLink host);

    unsigned numberOfRows() const override;
    std::optional<std::string> titleAtRow(unsigned row) const override;
    ui::ImagePtr iconAtRow(unsigned row) const override;
    std::optional<std::string> badgeAtRow(unsigned row) const override;
    std::optional<std::string> sectionTitle() const override;

    unsigned numberOfRowsInSection(unsigned hostSection) const;
    std::optional<std::string> sectionTitleInSection(unsigned hostSection) const;
    // The host's frames; the zero rectangle when it gives none.
    ui::Rect titleFrameAtRow(unsigned row) const;
    ui::Rect iconFrameAtRow(unsigned row) const;

  private:
    ui::IndexPath hostIndexPath(unsigned row) const;
    ZSHostLink host_;
};

class ZSRelatedPortfolioSectionData : public ZSSectionData {
  public:
    ZSRelatedPortfolioSectionData(std::optional<std::string> title, ZSRowListPtr rows);
};

class ZSPortfolioSectionData : public ZSSectionData {
  public:
    ZSPortfolioSectionData(std::optional<std::string> title, ZSRowListPtr rows);
};

// One row per tool the host's tools mask names, in the order Settings,
// Help, Send Feedback, Share This App, Rate This App.
class ZSToolsSectionData : public ZSSectionData {
  public:
    explicit ZSToolsSectionData(ZSHostLink host);

    // The tools the mask names; bits no tool has do not make rows.
    unsigned numberOfRows() const override;
    std::optional<std::string> titleAtRow(unsigned row) const override;
    ui::ImagePtr iconAtRow(unsigned row) const override;
    std::optional<std::string> sectionTitle() const override { return "Tools"; }
    unsigned numberOfRowsInSection(unsigned) const { return numberOfRows(); }
    std::optional<std::string> sectionTitleInSection(unsigned) const { return sectionTitle(); }

    // The tool value (ZorvelSidebarToolsItem) of a row; 0 beyond the rows.
    int toolItemForRow(unsigned row) const;

    // A tool's row title (an English key of the sidebar's texts) and icon
    // key; nothing for a value that is no tool.
    static std::optional<std::string> titleForTool(int tool);
    static std::optional<std::string> iconKeyForTool(int tool);

  private:
    int toolsMask() const;
    ZSHostLink host_;
};

class ZSSectionsData {
  public:
    explicit ZSSectionsData(ZSHostLink host);

    // The drawer's sections for a section mask: the Identity entry always
    // (showsSigin when the mask has it), then Search, Product, Related Apps
    // (with `relatedRows`), Apps (with `portfolioRows`) and Tools, each
    // when its bit is set.
    static ZSSectionsData sectionsForMask(int mask, ZSHostLink host, ZSRowListPtr relatedRows,
                                          ZSRowListPtr portfolioRows);

    const std::vector<ZSSectionDataPtr>& sidebarSections() const { return sidebarSections_; }
    void addSectionData(ZSSectionDataPtr data);

    // Table sections: one per entry, but the host's section count for the
    // Product entry.
    unsigned numberOfSections() const;
    unsigned numberOfRowsInSection(unsigned tableSection) const;

    // List positions: of the first entry of that type (the entry count when
    // none is, as the table arithmetic wants), or kZSNotFound.
    unsigned indexOfSectionDataType(int sectionType) const;
    unsigned sectionWithSectionType(int sectionType) const;
    // The table sections of every entry of that type (the Product entry's
    // run of host sections included).
    std::set<unsigned> sectionsWithSectionType(int sectionType) const;

    // The entry at a list position, with its `section` set to it; null for
    // kZSNotFound or beyond the list.
    ZSSectionDataPtr sectionDataInLogicSection(unsigned position) const;
    // The entry that shows a table section, with its `section` set (the
    // host's own section number for the Product entry); null for
    // kZSNotFound or beyond the table.
    ZSSectionDataPtr sectionDataInSection(unsigned tableSection) const;
    // A drawer index path in a product table section as the host's.
    ui::IndexPath productIndexPathAtSidebarIndexPath(ui::IndexPath indexPath) const;

  private:
    unsigned productSectionCount() const;

    ZSHostLink host_;
    std::vector<ZSSectionDataPtr> sidebarSections_;
};

}  // namespace pellam::sidebar
