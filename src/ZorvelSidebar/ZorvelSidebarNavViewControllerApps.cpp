// The drawer's Apps and Related Apps sections: the bundled list, the extra
// rows the host asks for and the content service's lists behind them, the
// related entries the host hands over, and what a tap on their rows does.
#include <charconv>
#include <typeinfo>
#include <utility>

#include "ZorvelSidebar/ZSDrawerEvents.h"
#include "ZorvelSidebar/ZSHostAnswers.h"
#include "ZorvelSidebar/ZSImageAsset.h"
#include "ZorvelSidebar/ZSLogger.h"
#include "ZorvelSidebar/ZSPortfolioLaunch.h"
#include "ZorvelSidebar/ZorvelSidebarChildViewController.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "ZorvelSidebar/ZorvelSidebarNavViewController.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JSONReader.h"
#include "platform/ui/Locale.h"
#include "platform/ui/MainThread.h"

namespace pellam::sidebar {

namespace {

// The property list buildPortfolioList reads; its rows come from the array under the "portfolio"
// key.
constexpr const char* kPortfolioConfigResource = "PortfolioConfig";
// selectPortfolioRow chooses by these what a tap does, for rows that are neither an app nor a
// site: 111 and 222 push an answered list inside the drawer, 333 hands the tap to the host's
// delegate. moreRow stamps the first two on the rows it makes.
constexpr std::int64_t kMoreAppsID = 111;
constexpr std::int64_t kMoreSitesID = 222;
constexpr std::int64_t kHostMoreSitesID = 333;
// Both names are kept untranslated in the rows, because the rows are found, replaced and removed
// by comparing with these exact strings. pushAnsweredList translates the name only for the title
// of its list.
constexpr const char* kMoreApps = "More Apps";
constexpr const char* kMoreSites = "More Sites";

// The facade's store identifier as the records hold theirs; none when it is
// not a number.
std::optional<std::int64_t> currentAppID(const ZorvelSidebar& sidebar) {
    const std::string& text = sidebar.appID();
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must be a number that fits: "123" gives 123, while "123abc" stops at the "a"
    // and gives none, as do an empty text and a value too large for 64 bits.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return id;
}

// A null row and a row without a name match nothing. The comparison is exact, case included.
bool isNamed(const ZorvelSidebarDataPtr& row, const std::string& name) {
    return row && row->rowName && *row->rowName == name;
}

// A record of exactly the portfolio class: a host's subclass is no app or
// site of the maker's.
const ZorvelPortfolioData* portfolioRecord(const ZorvelSidebarDataPtr& row) {
    if (!row) return nullptr;
    const ZorvelSidebarData& record = *row;
    // typeid through the reference sees the object's run-time class, so a subclass compares
    // unequal here, whereas the dynamic_cast used elsewhere in these sections accepts it. The null
    // test above has to come first, since the reference needs an object.
    if (typeid(record) != typeid(ZorvelPortfolioData)) return nullptr;
    return static_cast<const ZorvelPortfolioData*>(row.get());
}

// Sets no type on the row: selectPortfolioRow looks at dataID only after it has ruled out TypeApp
// and TypeWeb, so a row given either type would be opened as an app or site instead of pushing its
// list.
std::shared_ptr<ZorvelPortfolioData> moreRow(std::int64_t dataID, const char* name, const char* iconKey) {
    auto row = std::make_shared<ZorvelPortfolioData>();
    row->dataID = dataID;
    row->rowName = name;
    row->iconImage = ZSImageAsset::sharedManager().imageWithKey(iconKey);
    return row;
}

// Puts the row in place of the first row of its name, or last.
void replaceOrAppend(ZSRowList& rows, std::shared_ptr<ZorvelPortfolioData> row) {
    // Copied before the row is moved into the list, as the search needs it. The row must have a
    // name.
    const std::string name = *row->rowName;
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return isNamed(r, name); });
    // Replacing in place keeps the row's position and means a repeated answer of the content
    // service does not add a second row.
    if (at != rows.end())
        *at = std::move(row);
    else
        rows.push_back(std::move(row));
}

}  // namespace

void ZorvelSidebarNavViewController::buildPortfolioList() {
    // Both lists are emptied in place, not swapped for new ones, so other holders of the same
    // pointers see the change. This happens before the resource is read, so an unusable resource
    // leaves both lists empty.
    portfolioData_->clear();
    allPortfolioData_->clear();
    const auto config = Bundle::main().propertyList(kPortfolioConfigResource);
    if (!config || !config->contains("portfolio") || !(*config)["portfolio"].is_array()) {
        ZS_LOG_WARN("{} has no portfolio list", kPortfolioConfigResource);
        return;
    }
    const auto current = currentAppID(sidebar_);
    for (const nlohmann::json& entry : (*config)["portfolio"]) {
        if (!entry.is_object()) continue;
        // The record takes its icon from the bundle image "icon" names.
        auto record = std::make_shared<ZorvelPortfolioData>(entry);
        // The running app does not list itself.
        if (record->isCurrentApp(current)) continue;
        portfolioData_->push_back(record);
    }
}

void ZorvelSidebarNavViewController::demoteMailFeature() {
    PELLAM_UI_CHECK_MAIN("the drawer");
    hideIdentityMailBtn_ = true;
    updateIdentityRow();
    auto mail = std::make_shared<ZorvelPortfolioData>();
    mail->rowName = ZSLocalizedString("Mail");
    mail->iconImage = ZSImageAsset::sharedManager().imageWithKey(kZSMailRowIconKey);
    mail->urlScheme = kZSMailAppURLScheme;
    mail->type = ZorvelPortfolioData::TypeApp;
    mail->appID = ZSMailAppStoreID();
    // Comes after the button was hidden: in the mail app itself the button still goes, but no row
    // is added.
    if (mail->isCurrentApp(currentAppID(sidebar_))) return;
    // The bundled list may name the mail app already: it moves to the top
    // as this row instead of showing twice.
    std::erase_if(*portfolioData_, [&](const ZorvelSidebarDataPtr& row) {
        // The cast gives null for a null row or a row of another class, and such rows stay in the
        // list.
        const auto* app = dynamic_cast<const ZorvelPortfolioData*>(row.get());
        return app && app->appID == mail->appID;
    });
    portfolioData_->insert(portfolioData_->begin(), mail);
    // There may be no table yet; the list is changed all the same.
    if (table_) table_->reloadData();
}

// ---- the extra rows and the content service ---------------------------------------------------------

ZSMobileKVBClient& ZorvelSidebarNavViewController::contentClient() {
    // Held by the drawer alone: an answer for a drawer that has gone never
    // comes.
    if (!contentClient_) contentClient_ = ZSMobileKVBClient::create();
    return *contentClient_;
}

void ZorvelSidebarNavViewController::updateMoreAppsAndMoreSites(int sectionMask) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    // Only the Apps bit matters here: a mask of 8 (Related Apps alone) ends here, while 24 (8 and
    // 16) goes on.
    if ((sectionMask & ZorvelSidebarSectionTypePortfolio) == 0) return;
    const int extra = host::extraDisplayedItemsInAppsSection(dataSource(), sidebar_);
    // Asking adds no row yet. The row appears once loadAppsPortfolioFromData gets an answer with
    // entries in it; until then the list stays as it was.
    if (extra & ZorvelSidebarAppsExtraItemMoreApps) {
        fetchAppsPortfolioData();
    } else {
        std::erase_if(*portfolioData_, [](const auto& row) { return isNamed(row, kMoreApps); });
    }
    if (extra & ZorvelSidebarAppsExtraItemMoreSites) {
        ZorvelSidebarNavigationDelegate* delegate = navigationDelegate();
        // The host shows the sites itself: a row of its own takes the tap.
        const bool hostShowsSites =
            delegate && delegate->zorvelSidebarHandlesMoreSites(sidebar_).value_or(false);
        // Without a delegate, or when it gives no answer, the drawer fetches the sites itself.
        // When the host shows them, the list is neither fetched nor changed here.
        if (!hostShowsSites) fetchSitesPortfolioData();
    } else {
        std::erase_if(*portfolioData_, [](const auto& row) { return isNamed(row, kMoreSites); });
    }
}

void ZorvelSidebarNavViewController::handleLocaleChanged() {
    PELLAM_UI_CHECK_MAIN("the drawer");
    if (detached_) return;
    updateMoreAppsAndMoreSites(hostSectionMask());
}

void ZorvelSidebarNavViewController::fetchAppsPortfolioData() {
    ZS_LOG_DEBUG("ASKING for More Apps");
    contentClient().fetchAppsPortfolioDataCompletion([this](const nlohmann::json& services) {
        // A detached drawer may still be alive when the answer comes; it must then leave its lists
        // and table alone.
        if (!detached_) loadAppsPortfolioFromData(services);
    });
}

void ZorvelSidebarNavViewController::fetchSitesPortfolioData() {
    ZS_LOG_DEBUG("ASKING for More Sites");
    contentClient().fetchSitesPortfolioDataCompletion([this](const nlohmann::json& services) {
        if (!detached_) loadSitesPortfolioFromData(services);
    });
}

void ZorvelSidebarNavViewController::loadAppsPortfolioFromData(const nlohmann::json& data) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    if (!data.is_array()) {
        ZS_LOG_ERROR("EXPECTED array for Apps query.results.json.Services got: {}", jsonSummary(data));
        return;
    }
    // Apps and sites share this list, so only the apps of the earlier answer go and the sites stay
    // until their own answer replaces them.
    std::erase_if(*allPortfolioData_, [](const ZorvelSidebarDataPtr& row) {
        const auto* record = portfolioRecord(row);
        return record && record->type == ZorvelPortfolioData::TypeApp;
    });
    for (const nlohmann::json& entry : data) {
        if (!entry.is_object()) continue;
        const auto protocol = entry.find("ProductProtocol");
        if (protocol != entry.end() && protocol->is_string() &&
            protocol->get<std::string>().find("//") == std::string::npos)
            continue;
        auto record = std::make_shared<ZorvelPortfolioData>(entry);
        // The newest answer for an app's name stands; a site of the same
        // name is another thing and stays.
        std::erase_if(*allPortfolioData_, [&](const ZorvelSidebarDataPtr& row) {
            // The earlier answer's apps are gone by now, so a match comes from this same answer:
            // of entries A, B, A the first A goes and B, A remain.
            const auto* app = portfolioRecord(row);
            return app && app->type == ZorvelPortfolioData::TypeApp && app->rowName == record->rowName;
        });
        allPortfolioData_->push_back(std::move(record));
    }
    if (!data.empty()) {
        replaceOrAppend(*portfolioData_,
                        moreRow(kMoreAppsID, kMoreApps, "Sidebar-Portfolio-Navigation-Icon-More-Apps"));
    } else {
        ZS_LOG_DEBUG("NO Apps portfolio items found: {}", data.dump());
    }
    // Has to follow the insertion, as a new row is appended behind the bookmarks: Mail, My
    // Bookmarks, More Apps becomes Mail, More Apps, My Bookmarks. The reload comes last so the
    // table shows the final order.
    reorganizePortfolioList();
    if (table_) table_->reloadData();
}

void ZorvelSidebarNavViewController::loadSitesPortfolioFromData(const nlohmann::json& data) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    if (!data.is_array()) {
        ZS_LOG_ERROR("EXPECTED array for Sites got: {}", jsonSummary(data));
        return;
    }
    // The counterpart of the apps' step: only sites are dropped. Unlike apps, sites are not
    // compared by name below, so two entries of one name both stay.
    std::erase_if(*allPortfolioData_, [](const ZorvelSidebarDataPtr& row) {
        const auto* record = portfolioRecord(row);
        return record && record->type == ZorvelPortfolioData::TypeWeb;
    });
    for (const nlohmann::json& entry : data) {
        if (entry.is_object()) allPortfolioData_->push_back(std::make_shared<ZorvelPortfolioData>(entry));
    }
    if (!data.empty()) {
        replaceOrAppend(*portfolioData_,
                        moreRow(kMoreSitesID, kMoreSites, "Sidebar-Portfolio-Navigation-Icon-More-Sites"));
    } else {
        ZS_LOG_DEBUG("NO Sites items found: {}", data.dump());
    }
    reorganizePortfolioList();
    if (table_) table_->reloadData();
}

void ZorvelSidebarNavViewController::reorganizePortfolioList() {
    // Matched by the bundled name and by its translation, so the rows go
    // last in every language.
    auto isBookmarkRow = [](const ZorvelSidebarDataPtr& row) {
        for (const char* key : {"My Bookmarks", "Read Later"}) {
            if (isNamed(row, key) || isNamed(row, ZSLocalizedString(key))) return true;
        }
        return false;
    };
    // Rows for which the test is true go to the front. The stable form keeps the order within both
    // groups, so the other rows do not move among themselves.
    std::stable_partition(portfolioData_->begin(), portfolioData_->end(),
                          [&](const auto& row) { return !isBookmarkRow(row); });
}

// ---- related entries -------------------------------------------------------------------------------------

void ZorvelSidebarNavViewController::setRelatedPortfolio(
    std::vector<std::shared_ptr<ZorvelPortfolioData>> related) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    relatedPortfolioData_->assign(related.begin(), related.end());
    const auto current = currentAppID(sidebar_);
    const auto at =
        std::find_if(relatedPortfolioData_->begin(), relatedPortfolioData_->end(), [&](const auto& row) {
            const auto* record = dynamic_cast<const ZorvelPortfolioData*>(row.get());
            return record && record->isCurrentApp(current);
        });
    // Done before filterPortfolioList, so this app's own entry counts neither for the section
    // title nor for what the Apps section drops.
    if (at != relatedPortfolioData_->end()) relatedPortfolioData_->erase(at);
    filterPortfolioList();
    if (table_) table_->reloadData();
}

void ZorvelSidebarNavViewController::filterPortfolioList() {
    // Plain pointers are enough: relatedPortfolioData_ owns the records and is not changed during
    // this method.
    std::vector<const ZorvelPortfolioData*> related;
    bool holdsApp = false;
    for (const ZorvelSidebarDataPtr& row : *relatedPortfolioData_) {
        if (const auto* record = dynamic_cast<const ZorvelPortfolioData*>(row.get())) {
            related.push_back(record);
            // One app is enough for "Related Apps", even among sites. A list without apps, an
            // empty one included, gives "Related Sites".
            holdsApp = holdsApp || record->type == ZorvelPortfolioData::TypeApp;
        }
    }
    // The header says what this list holds, whatever an earlier list held.
    const unsigned relatedSection =
        sectionsData_.sectionWithSectionType(ZorvelSidebarSectionTypeRelatedPortfolio);
    if (const ZSSectionDataPtr entry = sectionsData_.sectionDataInLogicSection(relatedSection))
        entry->setSectionTitle(holdsApp ? "Related Apps" : "Related Sites");

    const ZSSectionDataPtr apps = sectionsData_.sectionDataInLogicSection(
        sectionsData_.sectionWithSectionType(ZorvelSidebarSectionTypePortfolio));
    if (!apps) return;
    // Rows are gathered first and removed after the loop, since removing while walking the
    // section's rows could invalidate the iteration. The shared pointers keep each row alive until
    // its removal.
    std::vector<ZorvelSidebarDataPtr> shownAlready;
    for (const ZorvelSidebarDataPtr& row : *apps->sectionRows()) {
        const ZorvelPortfolioData* record = portfolioRecord(row);
        if (!record) continue;
        for (const ZorvelPortfolioData* other : related) {
            // The related entry's type decides what is compared: internalName for a site, appID
            // for an app. The value must be set, or two records both lacking it would count as
            // equal. A related app with appID 42 drops the Apps row with 42.
            const bool sameSite = other->type == ZorvelPortfolioData::TypeWeb && other->internalName &&
                                  other->internalName == record->internalName;
            const bool sameApp =
                other->type == ZorvelPortfolioData::TypeApp && other->appID && other->appID == record->appID;
            if (sameSite || sameApp) {
                shownAlready.push_back(row);
                // One match is enough; going on could gather the same row twice.
                break;
            }
        }
    }
    for (const ZorvelSidebarDataPtr& row : shownAlready) apps->removeData(row);
}

// ---- taps
// ---------------------------------------------------------------------------------------------------

void ZorvelSidebarNavViewController::selectPortfolioRow(ui::IndexPath indexPath, const ZSSectionData& entry) {
    // Held as a shared pointer because the callback for a site captures it, which keeps the record
    // alive until the outcome is reported, even if the list has changed by then.
    const ZorvelSidebarDataPtr row = entry.sidebarDataAtRow(static_cast<unsigned>(indexPath.row));
    const auto* record = dynamic_cast<const ZorvelPortfolioData*>(row.get());
    const int sectionType = entry.sectionType();
    if (!record) {
        table_->deselectRowAtIndexPath(indexPath, false);
        return;
    }
    if (record->type == ZorvelPortfolioData::TypeWeb) {
        table_->deselectRowAtIndexPath(indexPath, false);
        ZSOpenPortfolioSite(sidebar_, *record,
                            [this, row, indexPath, sectionType](const std::string& outcome) {
                                ZSAnalyticsPortfolio(sidebar_, static_cast<const ZorvelPortfolioData&>(*row),
                                                     indexPath, sectionType, outcome);
                            });
        return;
    }
    if (record->type == ZorvelPortfolioData::TypeApp) {
        // No deselecting here, as processSelectApp does it first thing.
        processSelectApp(indexPath, *record, sectionType);
        return;
    }
    table_->deselectRowAtIndexPath(indexPath, false);
    // Rows of neither type are told apart by dataID. A missing one counts as 0, which matches none
    // of the identifiers, so the tap only deselects the row.
    const std::int64_t id = record->dataID.value_or(0);
    if (id == kHostMoreSitesID) {
        if (ZorvelSidebarNavigationDelegate* delegate = navigationDelegate())
            delegate->zorvelSidebarDidSelectMoreSites(sidebar_);
    } else if (id == kMoreAppsID || id == kMoreSitesID) {
        pushAnsweredList(*record,
                         id == kMoreAppsID ? ZorvelPortfolioData::TypeApp : ZorvelPortfolioData::TypeWeb);
    }
}

void ZorvelSidebarNavViewController::pushAnsweredList(const ZorvelPortfolioData& row, int type) {
    auto list = ZorvelSidebarChildViewController::create(ZSLocalizedString(row.rowName.value_or("")),
                                                         sliding_, false);
    // The list gets a vector of its own, so a later answer that rebuilds allPortfolioData_ does
    // not change the list already pushed.
    std::vector<ZorvelSidebarDataPtr> records;
    for (const ZorvelSidebarDataPtr& answered : *allPortfolioData_) {
        const auto* record = portfolioRecord(answered);
        if (record && record->type == type) records.push_back(answered);
    }
    // Sorts by the names' bytes, not by language rules: "Zoo" comes before "alpha". Records
    // without a name come first, and equal names keep the answer's order. No null row gets this
    // far, as portfolioRecord refused it.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a->rowName.value_or("") < b->rowName.value_or("");
    });
    sidebar_.sidebarNavigationController().pushViewControllerOnSidebar(list, true);
    list->setProductData(std::move(records));
}

void ZorvelSidebarNavViewController::processSelectApp(ui::IndexPath indexPath,
                                                      const ZorvelPortfolioData& record, int sectionType) {
    PELLAM_UI_CHECK_MAIN("the drawer");
    table_->deselectRowAtIndexPath(indexPath, false);
    // The record is kept for the event: the user may answer the leave alert
    // after the list changed.
    auto kept = std::make_shared<ZorvelPortfolioData>(record);
    // Held weakly so that a pending leave alert does not keep the drawer alive.
    std::weak_ptr<ui::ViewController> self = weak_from_this();
    ZSOpenPortfolioApp(sidebar_, record,
                       [this, self, kept, indexPath, sectionType](const std::string& outcome) {
                           // The order matters: detached_ is read through the drawer, so the lock
                           // must first show that the drawer still exists. When it has gone or is
                           // detached, no event is sent.
                           if (self.lock() && !detached_)
                               ZSAnalyticsPortfolio(sidebar_, *kept, indexPath, sectionType, outcome);
                       });
}

}  // namespace pellam::sidebar
