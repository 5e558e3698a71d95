// The section model: which entries a section mask makes, which table
// section each entry shows (the Product entry spans the host's sections),
// the tools rows, and the questions the Product entry passes to the host.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SidebarModelFixture.h"
#include "ZorvelSidebar/ZSSectionData.h"

namespace pellam::sidebar::test {
namespace {

using ui::IndexPath;

// A host with a given number of product sections (section n has n + 2
// rows) and a tools mask; either can be left unanswered.
class Host : public ZorvelSidebarNavigationDataSource {
  public:
    std::optional<unsigned> productSections;
    std::optional<int> tools;
    // Holds each index path a title was asked for, in order, so a test can check both the
    // translated path and that it was asked just once.
    std::vector<IndexPath> titlesAsked;

    int zorvelSidebarDisplayedNavigationSections(ZorvelSidebar&) override { return 0; }
    std::optional<int> zorvelSidebarDisplayedItemsInToolsSection(ZorvelSidebar&) override { return tools; }
    std::optional<unsigned> numberOfProductNavigationSectionsInZorvelSidebar(ZorvelSidebar&) override {
        return productSections;
    }
    std::optional<unsigned> numberOfProductNavigationRowsInSection(ZorvelSidebar&,
                                                                   unsigned section) override {
        return section + 2;
    }
    std::optional<std::optional<std::string>> titleForHeaderInProductNavigationSection(
        ZorvelSidebar&, unsigned section) override {
        return std::optional<std::string>("Folders " + std::to_string(section));
    }
    std::optional<std::string> titleForProductNavigationRowAtIndexPath(ZorvelSidebar& s,
                                                                       IndexPath p) override {
        EXPECT_EQ(&s, &sidebarFacade());
        titlesAsked.push_back(p);
        return "Folder " + std::to_string(p.section) + "." + std::to_string(p.row);
    }
    std::optional<std::optional<std::string>> badgeCountForProductNavigationRowAtIndexPath(
        ZorvelSidebar&, IndexPath p) override {
        // Row 0 fills both layers of the optional. The plain nullopt for other rows leaves the
        // outer layer empty, so the host gives no answer rather than an answer of "no badge".
        if (p.row == 0) return std::optional<std::string>("12");
        return std::nullopt;
    }
    std::optional<ui::Rect> titleFrameForProductNavigationRowAtIndexPath(ZorvelSidebar&,
                                                                         IndexPath p) override {
        return ui::Rect{1, 2, 100, static_cast<double>(p.row)};
    }
};

// The link gets a function that finds the host, not the host itself. It captures a raw pointer, so
// the Host must outlive the link's use of it; null stands for a sidebar without a data source.
ZSHostLink linkTo(Host* host) {
    return ZSHostLink(sidebarFacade(), [host]() -> ZorvelSidebarNavigationDataSource* { return host; });
}

// The expected table: each table section's entry type and the `section`
// the entry reports there (the host's section number for Product).
struct Shown {
    int type;
    unsigned section;
    friend bool operator==(const Shown&, const Shown&) = default;
};
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "{type " << s.type << ", section " << s.section << "}";
}

// Identity comes first whatever the mask says, then the set bits from low to high. Mask 22 (2 + 4
// + 16) with 3 products gives Identity, type 2 at section 1, Product with 0, 1 and 2, then type 16
// at section 5. With 0 products the Product bit adds nothing.
std::vector<Shown> expectedTable(int mask, unsigned products) {
    std::vector<Shown> table{{ZorvelSidebarSectionTypeIdentity, 0}};
    for (int type : {2, 4, 8, 16, 32}) {
        if (!(mask & type)) continue;
        if (type == ZorvelSidebarSectionTypeProduct) {
            for (unsigned s = 0; s < products; ++s) table.push_back({type, s});
        } else {
            table.push_back({type, static_cast<unsigned>(table.size())});
        }
    }
    return table;
}

TEST(SectionModel, everyMaskMapsTableSectionsToEntries) {
    for (unsigned products : {0u, 1u, 3u}) {
        Host host;
        host.productSections = products;
        // Masks up to 127 cover each mix of the six entry bits, and once more with bit 64 set,
        // which expectedTable ignores: 65 must give the same table as 1.
        for (int mask = 0; mask < 128; ++mask) {
            SCOPED_TRACE(testing::Message() << "mask " << mask << ", " << products << " product sections");
            auto sections = ZSSectionsData::sectionsForMask(mask, linkTo(&host), nullptr, nullptr);
            const auto expected = expectedTable(mask, products);

            ASSERT_EQ(sections.numberOfSections(), expected.size());
            std::vector<Shown> shown;
            for (unsigned s = 0; s < expected.size(); ++s) {
                auto entry = sections.sectionDataInSection(s);
                ASSERT_NE(entry, nullptr) << s;
                // One Product entry in the list stands for several table sections, so what it
                // reports is copied right after each look-up, before the next one is made.
                shown.push_back({entry->sectionType(), entry->section});
            }
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(sections.sectionDataInSection(static_cast<unsigned>(expected.size())), nullptr);
            EXPECT_EQ(sections.sectionDataInSection(kZSNotFound), nullptr);

            for (int type : {1, 2, 4, 8, 16, 32}) {
                std::set<unsigned> tableSections;
                for (unsigned s = 0; s < expected.size(); ++s) {
                    if (expected[s].type == type) tableSections.insert(s);
                }
                EXPECT_EQ(sections.sectionsWithSectionType(type), tableSections) << "type " << type;
            }
        }
    }
}

TEST(SectionModel, theMailHostsMaskWithThreeFolderSections) {
    Host host;
    host.productSections = 3;
    // 53 is 1 + 4 + 16 + 32: Identity, Product, Portfolio and Tools. Product fills three sections
    // here, so the table has 1 + 3 + 1 + 1 = 6.
    auto sections = ZSSectionsData::sectionsForMask(53, linkTo(&host), nullptr, nullptr);
    EXPECT_EQ(sections.numberOfSections(), 6u);

    struct Row {
        unsigned tableSection;
        int type;
        unsigned rows;
        std::optional<std::string> title;
    };
    // Product rows are the host's section number plus 2. Portfolio has none because no row list is
    // passed in, and Tools has none because this host leaves its tools mask unset.
    const std::vector<Row> rows = {
        {0, ZorvelSidebarSectionTypeIdentity, 1, std::nullopt},
        {1, ZorvelSidebarSectionTypeProduct, 2, "Folders 0"},
        {2, ZorvelSidebarSectionTypeProduct, 3, "Folders 1"},
        {3, ZorvelSidebarSectionTypeProduct, 4, "Folders 2"},
        {4, ZorvelSidebarSectionTypePortfolio, 0, "Apps"},
        {5, ZorvelSidebarSectionTypeTools, 0, "Tools"},
    };
    for (const auto& r : rows) {
        auto entry = sections.sectionDataInSection(r.tableSection);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->sectionType(), r.type) << r.tableSection;
        EXPECT_EQ(sections.numberOfRowsInSection(r.tableSection), r.rows) << r.tableSection;
        EXPECT_EQ(entry->sectionTitle(), r.title) << r.tableSection;
    }
    // The list positions stay what they are; the table sections move.
    EXPECT_EQ(sections.sectionWithSectionType(ZorvelSidebarSectionTypeTools), 3u);
    // In the list Tools is fourth, at position 3, after Identity, Product and Portfolio. In the
    // table Product takes three places instead of one, which pushes Tools to 5.
    EXPECT_EQ(sections.sectionsWithSectionType(ZorvelSidebarSectionTypeTools), (std::set<unsigned>{5}));
    EXPECT_EQ(sections.sectionsWithSectionType(ZorvelSidebarSectionTypeProduct),
              (std::set<unsigned>{1, 2, 3}));
    EXPECT_EQ(sections.sectionWithSectionType(ZorvelSidebarSectionTypeSearch), kZSNotFound);
    EXPECT_EQ(sections.sectionDataInLogicSection(kZSNotFound), nullptr);
    // Product starts at table section 1, so table section 3 is the host's section 3 - 1 = 2. The
    // row is left as it is.
    EXPECT_EQ(sections.productIndexPathAtSidebarIndexPath({3, 1}), (IndexPath{2, 1}));
}

TEST(SectionModel, withoutADataSourceTableSectionsAreListPositions) {
    auto sections = ZSSectionsData::sectionsForMask(63, linkTo(nullptr), nullptr, nullptr);
    EXPECT_EQ(sections.numberOfSections(), 5u);  // the Product entry spans no section
    // Goes by list positions: mask 63 makes six entries, so section 5 still finds one although the
    // table counts only five sections.
    for (unsigned s = 0; s < 6; ++s) {
        auto entry = sections.sectionDataInSection(s);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry, sections.sidebarSections()[s]);
        EXPECT_EQ(entry->section, s);
    }
}

TEST(SectionModel, theProductEntryAsksTheHostAboutTheHostsOwnRows) {
    Host host;
    host.productSections = 2;
    auto sections = ZSSectionsData::sectionsForMask(1 | 2 | 4, linkTo(&host), nullptr, nullptr);
    // Identity is table section 0 and the type 2 entry is 1, so Product covers 2 and 3, and
    // section 3 is the host's section 1. The cast is unchecked; the type is asserted right after
    // it.
    auto entry = std::static_pointer_cast<ZSProductSectionData>(sections.sectionDataInSection(3));
    ASSERT_EQ(entry->sectionType(), ZorvelSidebarSectionTypeProduct);
    EXPECT_EQ(entry->section, 1u);
    EXPECT_EQ(entry->numberOfRows(), 3u);
    EXPECT_EQ(entry->titleAtRow(2), "Folder 1.2");
    EXPECT_EQ(host.titlesAsked, (std::vector<IndexPath>{{1, 2}}));
    EXPECT_EQ(entry->badgeAtRow(0), "12");
    EXPECT_EQ(entry->badgeAtRow(1), std::nullopt);
    // Row 4 is beyond the three rows counted above: the entry passes the row on without checking
    // it against the count.
    EXPECT_EQ(entry->titleFrameAtRow(4), (ui::Rect{1, 2, 100, 4}));
    EXPECT_EQ(entry->iconFrameAtRow(0), ui::Rect{});

    auto unlinked = ZSProductSectionData(linkTo(nullptr));
    EXPECT_EQ(unlinked.numberOfRows(), 0u);
    EXPECT_EQ(unlinked.titleAtRow(0), std::nullopt);
    EXPECT_EQ(unlinked.titleFrameAtRow(0), ui::Rect{});
}

TEST(SectionModel, toolsRowsFollowTheToolsMaskAndOnlyItsDefinedBits) {
    struct Case {
        std::optional<int> mask;
        std::vector<std::string> titles;
    };
    // Settings is bit 1, Help bit 2 and Rate This App bit 16, with the other two tools on 4 and 8.
    // 29 is 1 + 4 + 8 + 16, so Help is left out; 31 adds it. An unset mask counts as no tools.
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {0, {}},
        {29, {"Settings", "Send Feedback", "Share This App", "Rate This App"}},
        {31, {"Settings", "Help", "Send Feedback", "Share This App", "Rate This App"}},
        {2 | 16, {"Help", "Rate This App"}},
        // Bits no tool stands for add no rows.
        {1 | 32 | 64 | 1024, {"Settings"}},
        {~0, {"Settings", "Help", "Send Feedback", "Share This App", "Rate This App"}},
    };
    const std::map<std::string, std::string> iconKeys = {
        {"Settings", "Sidebar-Tools-Icon-Settings"},
        {"Help", "Sidebar-Tools-Icon-Help"},
        {"Send Feedback", "Sidebar-Tools-Icon-Send-Feedback"},
        {"Share This App", "Sidebar-Tools-Icon-Share-This-App"},
        {"Rate This App", "Sidebar-Tools-Icon-Rate-This-App"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask ? std::to_string(*c.mask) : "not answered");
        Host host;
        host.tools = c.mask;
        ZSToolsSectionData tools(linkTo(&host));
        ASSERT_EQ(tools.numberOfRows(), c.titles.size());
        for (unsigned row = 0; row < c.titles.size(); ++row) {
            EXPECT_EQ(tools.titleAtRow(row), c.titles[row]);
            // The key is looked up by tool, not by row, so this also checks the step from row to
            // tool: with mask 18, row 0 is Help and row 1 is Rate This App.
            EXPECT_EQ(ZSToolsSectionData::iconKeyForTool(tools.toolItemForRow(row)),
                      iconKeys.at(c.titles[row]));
        }
        const auto beyond = static_cast<unsigned>(c.titles.size());
        EXPECT_EQ(tools.toolItemForRow(beyond), 0);
        EXPECT_EQ(tools.titleAtRow(beyond), std::nullopt);
        EXPECT_EQ(tools.iconAtRow(beyond), nullptr);
        EXPECT_EQ(tools.sectionTitle(), "Tools");
    }
}

TEST(SectionModel, theIdentityEntryIsAlwaysThereAndSaysWhetherItWasAskedFor) {
    for (int mask : {0, 1, 4, 5}) {
        auto sections = ZSSectionsData::sectionsForMask(mask, linkTo(nullptr), nullptr, nullptr);
        auto identity = std::dynamic_pointer_cast<ZSIdentitySectionData>(sections.sidebarSections().front());
        ASSERT_NE(identity, nullptr);
        // The flag carries the mask's lowest bit: 5 sets it and 4 does not, though the entry
        // itself is there both times.
        EXPECT_EQ(identity->showsSigin, (mask & 1) != 0) << mask;
        EXPECT_EQ(identity->numberOfRows(), 1u);
    }
}

TEST(SectionModel, rowListsAreSharedWithTheDrawerAndEditedInPlace) {
    auto apps = std::make_shared<ZSRowList>();
    // The sections keep hold of this same list, so rows pushed after sectionsForMask still turn up
    // in the entry.
    auto sections = ZSSectionsData::sectionsForMask(16, linkTo(nullptr), nullptr, apps);
    auto entry = sections.sectionDataInLogicSection(1);
    ASSERT_EQ(entry->sectionType(), ZorvelSidebarSectionTypePortfolio);

    auto row = [](const char* name, std::optional<int> badge) {
        auto data = std::make_shared<ZorvelSidebarData>(nlohmann::json{{"name", name}});
        if (badge) data->updateBadgeCountToNumber(*badge);
        return data;
    };
    auto mail = row("Mail", 3);
    apps->push_back(row("News", std::nullopt));
    apps->push_back(mail);
    apps->push_back(row("News", std::nullopt));
    apps->push_back(mail);
    EXPECT_EQ(entry->numberOfRows(), 4u);
    EXPECT_EQ(entry->badgeAtRow(1), "3");
    EXPECT_EQ(entry->badgeAtRow(0), std::nullopt);
    EXPECT_EQ(entry->sidebarDataAtRow(4), nullptr);

    // Only the first match goes: News, Mail, News, Mail becomes Mail, News, Mail. A title that
    // matches nothing, as with Weather, changes nothing.
    entry->removeRowWithTitle("News");
    entry->removeRowWithTitle("Weather");
    EXPECT_EQ(entry->titleAtRow(0), "Mail");
    EXPECT_EQ(entry->titleAtRow(1), "News");
    // Goes by the object and drops every place it has in the list, so both Mail rows go and one
    // News row is left.
    entry->removeData(mail);
    // The list equals one made of its own first row only if it has exactly one row.
    EXPECT_EQ(*apps, (ZSRowList{(*apps)[0]}));
    EXPECT_EQ(entry->titleAtRow(0), "News");
}

}  // namespace
}  // namespace pellam::sidebar::test
