// The one door from application code to usage instrumentation. Screens log
// events, actions and screen views through it under the numeric space id of
// their screen or area; it configures and starts the instrumentation once
// per process, maps folder ids to space ids and sidebar event names, knows
// which space the message list is in, and can be switched off as a whole.
//
// The tracker is safe to call from any thread: the reachability manager
// logs the network state from a global queue, the screens from the main
// thread. Its tables never change after creation, and the few values that
// do are atomics or guarded.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/dispatch/Mutex.h"

namespace pellam::instrumentation {
class ZI13N;
class TavrelReporting;
}  // namespace pellam::instrumentation

namespace pellam::app {

using ZPSpaceID = std::uint32_t;

// Space ids of the application's areas.
inline constexpr ZPSpaceID kZPSpaceIDApplication = 980770806;
inline constexpr ZPSpaceID kZPSpaceIDSignIn = 980770807;
inline constexpr ZPSpaceID kZPSpaceIDSideBar = 980770808;
inline constexpr ZPSpaceID kZPSpaceIDSettings = 980770809;
inline constexpr ZPSpaceID kZPSpaceIDSystemFolders = 980770810;
inline constexpr ZPSpaceID kZPSpaceIDInbox = 980770811;
inline constexpr ZPSpaceID kZPSpaceIDOutbox = 980770812;
inline constexpr ZPSpaceID kZPSpaceIDDraft = 980770813;
inline constexpr ZPSpaceID kZPSpaceIDSent = 980770814;
inline constexpr ZPSpaceID kZPSpaceIDSpam = 980770815;
inline constexpr ZPSpaceID kZPSpaceIDTrash = 980770816;
inline constexpr ZPSpaceID kZPSpaceIDContacts = 980770817;
inline constexpr ZPSpaceID kZPSpaceIDSearchResults = 980770818;
inline constexpr ZPSpaceID kZPSpaceIDCompose = 980770819;
inline constexpr ZPSpaceID kZPSpaceIDMessageView = 980770820;
inline constexpr ZPSpaceID kZPSpaceIDMessageViewRespond = 980770821;
inline constexpr ZPSpaceID kZPSpaceIDMessageViewCompose = 980770822;
inline constexpr ZPSpaceID kZPSpaceIDMessageViewContactLozenge = 980770823;
inline constexpr ZPSpaceID kZPSpaceIDAttachmentViewer = 980770824;
inline constexpr ZPSpaceID kZPSpaceIDCustomFolder = 980770825;

inline constexpr const char* kZPSidebarCustomFolderEvent = "sidebarCustomFolder";

// The vendor's id for this application and the instrumentation's property.
inline constexpr const char* kZPTavrelAppId = "776";
inline constexpr std::uint32_t kZPOneTrackPropertyId = 20;

// What the tracker reads of the message list, which lives in a layer above
// it: the list registers itself once it exists.
class ZPTrackerMessageListState {
  public:
    virtual ~ZPTrackerMessageListState() = default;
    // True while the list shows server search results instead of a folder.
    virtual bool isInSearchTable() const = 0;
    // The folder id of the folder shown; none after sign-out, while the
    // contacts list shows, or when the folder has no id.
    virtual std::optional<std::string> currentFolderID() const = 0;
};

class ZPTracker {
  public:
    // Null members take the process's shared instances.
    struct Environment {
        instrumentation::ZI13N* zi13n = nullptr;
        instrumentation::TavrelReporting* tavrel = nullptr;
    };

    static ZPTracker& sharedInstance();

    // Both turn on the vendor's device-identification reporting
    // (setupTavrel).
    ZPTracker();
    explicit ZPTracker(Environment environment);
    ZPTracker(const ZPTracker&) = delete;
    ZPTracker& operator=(const ZPTracker&) = delete;

    // Configures and starts the instrumentation (buffer in memory); called
    // once by start-up. The hosts come from the service-host configuration,
    // so tests and the local run reach the loopback query double.
    void startSession();
    // The configuration the instrumentation is started with.
    static nlohmann::json instrumentationConfiguration();

    bool trackingEnabled() const { return trackingEnabled_.load(); }
    void setTrackingEnabled(bool enabled) { trackingEnabled_.store(enabled); }
    // Null until startSession.
    instrumentation::ZI13N* trackerZI13N() const { return trackerZI13N_.load(); }
    // The instance startSession starts, for what the shell hands it first.
    instrumentation::ZI13N& zi13n() const { return zi13n_; }

    const std::map<ZPSpaceID, std::string>& spaceIDForPageView() const { return spaceIDForPageView_; }
    const std::map<std::string, ZPSpaceID>& spaceIDForFolderID() const { return spaceIDForFolderID_; }
    const std::map<std::string, std::string>& sidebarEventForFolderID() const {
        return sidebarEventForFolderID_;
    }
    ZPSpaceID currentComposeSpaceId() const { return currentComposeSpaceId_.load(); }
    void setCurrentComposeSpaceId(ZPSpaceID spaceID) { currentComposeSpaceId_.store(spaceID); }

    // An event named by the action, with the page parameters {action: event}.
    void logEventWithAction(const std::string& event, const std::string& action, ZPSpaceID spaceID);
    // An event named by the text, with the page parameters (none: null).
    void logEvent(const std::string& event, ZPSpaceID spaceID, const nlohmann::json& parameters = nullptr);
    // A click record for the space id, then, when the space has a page name,
    // a screen view under that name.
    void logScreenViewWithSpaceID(ZPSpaceID spaceID, const nlohmann::json& parameters = nullptr);

    // The same three in the message list's current space.
    void logMessageListPageView();
    void logMessageListEventWithAction(const std::string& event, const std::string& action);
    void logMessageListAction(const std::string& event);
    void logComposeAction(const std::string& event);

    // Search results while the list shows them; else the current folder's
    // space; 0 when there is no list or its folder has no id.
    ZPSpaceID currentSpaceIDForMessageList() const;
    void setMessageListState(std::weak_ptr<const ZPTrackerMessageListState> state);

    ZPSpaceID currentSpaceIDForFolderID(const std::string& folderID) const;
    std::string sidebarActionForFolderID(const std::string& folderID) const;

    // Starts an upload of what the instrumentation holds now.
    void flushNow();

  private:
    void setupTavrel();

    instrumentation::TavrelReporting& tavrel_;
    instrumentation::ZI13N& zi13n_;
    std::atomic<instrumentation::ZI13N*> trackerZI13N_{nullptr};
    std::atomic<bool> trackingEnabled_{true};
    std::atomic<ZPSpaceID> currentComposeSpaceId_{kZPSpaceIDCompose};
    const std::map<ZPSpaceID, std::string> spaceIDForPageView_;
    const std::map<std::string, ZPSpaceID> spaceIDForFolderID_;
    const std::map<std::string, std::string> sidebarEventForFolderID_;

    mutable Mutex messageListMutex_;
    std::weak_ptr<const ZPTrackerMessageListState> messageList_ GUARDED_BY(messageListMutex_);
};

}  // namespace pellam::app
