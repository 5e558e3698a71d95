/*
 * Sends usage events, click records and screen views to the instrumentation under a space id.
 * Building the tracker fills its fixed tables and sets up the vendor reporting; startSession then
 * configures and starts the instrumentation. The message-list calls first work out the current
 * space from the registered list state, then go through the general logging methods, which drop
 * the record while tracking is off.
 */
#include "app/Tracking/ZPTracker.h"

#include "Common/ZPInfoPlist.h"
#include "DataModel/ZPFolder.h"
#include "mobile_instrumentation/TavrelReporting.h"
#include "mobile_instrumentation/ZI13N.h"
#include "mobile_instrumentation/ZI13NConfiguration.h"
#include "platform/foundation/Log.h"

namespace pellam::app {

namespace {

using nlohmann::json;
namespace zi = instrumentation;

// The instrumentation's buffer that keeps events in memory.
constexpr int kInMemoryBuffer = 0;

// A space id missing from this table, such as 0, acts like the empty name:
// logScreenViewWithSpaceID sends the click record alone.
std::map<ZPSpaceID, std::string> makePageNames() {
    // The application's own space has no page name: a screen view there is
    // only its click record.
    return {{kZPSpaceIDApplication, ""},
            {kZPSpaceIDSignIn, "SignIn"},
            {kZPSpaceIDSideBar, "SideBar"},
            {kZPSpaceIDSettings, "SidebarSettings"},
            {kZPSpaceIDSystemFolders, "SystemFolders"},
            {kZPSpaceIDInbox, "Inbox"},
            {kZPSpaceIDOutbox, "Outbox"},
            {kZPSpaceIDDraft, "Draft"},
            {kZPSpaceIDSent, "Sent"},
            {kZPSpaceIDSpam, "Spam"},
            {kZPSpaceIDTrash, "Trash"},
            {kZPSpaceIDContacts, "Contacts"},
            {kZPSpaceIDSearchResults, "SearchResults"},
            {kZPSpaceIDCompose, "Compose"},
            {kZPSpaceIDMessageView, "MessageView"},
            {kZPSpaceIDMessageViewRespond, "MessageViewRespond"},
            {kZPSpaceIDMessageViewCompose, "MessageViewCompose"},
            {kZPSpaceIDMessageViewContactLozenge, "MessageViewContactLozenge"},
            {kZPSpaceIDAttachmentViewer, "AttachmentViewer"},
            {kZPSpaceIDCustomFolder, "CustomFolder"}};
}

// Any folder id not listed here counts as a custom folder in currentSpaceIDForFolderID.
std::map<std::string, ZPSpaceID> makeFolderSpaces() {
    return {{kInboxFolderID, kZPSpaceIDInbox}, {kOutboxFolderID, kZPSpaceIDOutbox},
            {kDraftFolderID, kZPSpaceIDDraft}, {kSentFolderID, kZPSpaceIDSent},
            {kSpamFolderID, kZPSpaceIDSpam},   {kTrashFolderID, kZPSpaceIDTrash}};
}

// Has the same six keys as makeFolderSpaces. A folder added to one table only would be a custom
// folder in the other.
std::map<std::string, std::string> makeSidebarEvents() {
    return {{kInboxFolderID, "sidebarInbox"}, {kOutboxFolderID, "sidebarOutbox"},
            {kDraftFolderID, "sidebarDraft"}, {kSentFolderID, "sidebarSent"},
            {kSpamFolderID, "sidebarSpam"},   {kTrashFolderID, "sidebarTrash"}};
}

}  // namespace

ZPTracker& ZPTracker::sharedInstance() {
    // Built on the first call, which therefore also runs setupTavrel; the language makes this
    // initialisation thread-safe.
    static ZPTracker tracker;
    return tracker;
}

ZPTracker::ZPTracker() : ZPTracker(Environment{}) {}

ZPTracker::ZPTracker(Environment environment)
    : tavrel_(environment.tavrel ? *environment.tavrel : zi::TavrelReporting::shared()),
      zi13n_(environment.zi13n ? *environment.zi13n : zi::ZI13N::sharedInstance()),
      spaceIDForPageView_(makePageNames()),
      spaceIDForFolderID_(makeFolderSpaces()),
      sidebarEventForFolderID_(makeSidebarEvents()) {
    setupTavrel();
}

void ZPTracker::setupTavrel() {
    // Runs at construction whatever trackingEnabled says; that switch is read only by the logging
    // methods.
    tavrel_.registerAppWithId(kZPTavrelAppId);
    auto& ids = tavrel_.identifiers();
    ids.sendPoolUDID(true);
    ids.sendSHA1HashedRawMAC(true);
    ids.sendSHA1HashedMAC(true);
    ids.sendAdvertisingIdentifier(true);
    ids.sendMD5HashedMAC(true);
    ids.sendMD5HashedRawMAC(true);
}

json ZPTracker::instrumentationConfiguration() {
    // The JSON library reads these braces as an object only while each inner list is a pair that
    // starts with a string; otherwise the whole becomes an array.
    return {{zi::kZI13NConfigOptionZQLMode, zi::kZI13NConfigValueZQLModeProd},
            {zi::kZI13NConfigOptionAppName, "Pellam"},
            {zi::kZI13NConfigOptionZWAProjectID, "434399151"},
            {zi::kZI13NConfigOptionSplashScreenName, "Pellam_SplashScreen"},
            {zi::kZI13NConfigOptionUseHTTPS, "1"},
            {zi::kZI13NConfigOptionAppSpaceid, std::to_string(kZPSpaceIDApplication)},
            {zi::kZI13NConfigOptionAppVersion, ZPInfoPlist::bundleVersion()}};
}

void ZPTracker::startSession() {
    // Published before the start, so flushNow can reach the instrumentation from here on. The
    // property id is set before the start as well.
    trackerZI13N_.store(&zi13n_);
    zi13n_.setOneTrackPropertyId(kZPOneTrackPropertyId);
    zi13n_.startWithBufferType(kInMemoryBuffer, instrumentationConfiguration());
}

void ZPTracker::logEventWithAction(const std::string& event, const std::string& action, ZPSpaceID spaceID) {
    if (!trackingEnabled()) return;
    // The action is both the event's name and the key: event sidebarInbox with action SBState is
    // sent as SBState with {SBState: sidebarInbox}.
    zi13n_.logEventWithSpaceid(spaceID, action, json{{action, event}});
}

void ZPTracker::logEvent(const std::string& event, ZPSpaceID spaceID, const json& parameters) {
    if (!trackingEnabled()) return;
    zi13n_.logEventWithSpaceid(spaceID, event, parameters);
}

void ZPTracker::logScreenViewWithSpaceID(ZPSpaceID spaceID, const json& parameters) {
    if (!trackingEnabled()) return;
    // Sent for every space while tracking is on. The Inbox space then also gets a screen view
    // named Inbox; the application's own space does not.
    zi13n_.logClickWithSpaceid(spaceID, parameters, nullptr);
    const auto page = spaceIDForPageView_.find(spaceID);
    if (page != spaceIDForPageView_.end() && !page->second.empty())
        zi13n_.logScreenview(page->second, parameters);
}

void ZPTracker::logMessageListPageView() {
    logScreenViewWithSpaceID(currentSpaceIDForMessageList());
}

void ZPTracker::logMessageListEventWithAction(const std::string& event, const std::string& action) {
    logEventWithAction(event, action, currentSpaceIDForMessageList());
}

void ZPTracker::logMessageListAction(const std::string& event) {
    logEvent(event, currentSpaceIDForMessageList());
}

void ZPTracker::logComposeAction(const std::string& event) {
    // The space is kZPSpaceIDCompose until setCurrentComposeSpaceId changes it.
    logEvent(event, currentComposeSpaceId());
}

void ZPTracker::setMessageListState(std::weak_ptr<const ZPTrackerMessageListState> state) {
    MutexLock lock(messageListMutex_);
    messageList_ = std::move(state);
}

ZPSpaceID ZPTracker::currentSpaceIDForMessageList() const {
    std::shared_ptr<const ZPTrackerMessageListState> list;
    {
        // The lock covers only the taking of a strong reference. The list is questioned after its
        // release, so a list that calls setMessageListState meanwhile cannot deadlock, and the
        // reference keeps it alive until the answer is made.
        MutexLock lock(messageListMutex_);
        list = messageList_.lock();
    }
    if (!list) return 0;
    // Search is asked first, so results shown over a folder count as search and not as that
    // folder.
    if (list->isInSearchTable()) return kZPSpaceIDSearchResults;
    const auto folderID = list->currentFolderID();
    // Without this test an empty id would miss the table and be counted as a custom folder.
    if (!folderID || folderID->empty()) return 0;
    return currentSpaceIDForFolderID(*folderID);
}

ZPSpaceID ZPTracker::currentSpaceIDForFolderID(const std::string& folderID) const {
    const auto found = spaceIDForFolderID_.find(folderID);
    return found == spaceIDForFolderID_.end() ? kZPSpaceIDCustomFolder : found->second;
}

std::string ZPTracker::sidebarActionForFolderID(const std::string& folderID) const {
    const auto found = sidebarEventForFolderID_.find(folderID);
    return found == sidebarEventForFolderID_.end() ? kZPSidebarCustomFolderEvent : found->second;
}

void ZPTracker::flushNow() {
    // Does nothing before startSession, when the pointer is still null. Switching tracking off
    // does not stop a flush of what is already held.
    if (auto* zi = trackerZI13N()) zi->flush();
}

}  // namespace pellam::app
