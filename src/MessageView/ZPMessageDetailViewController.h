// The message screen: one message of the current list, with its header
// (subject, date, read and star buttons), its sender and recipients (as
// lozenges with the details shown, as one line of text without), its body,
// its attachments and, for a draft, an invitation to go on writing it. The
// toolbar holds the reply and triage actions; the navigation bar the
// previous and next buttons and, on phones, a back button.
//
// On phones one screen is pushed per message; on tablets one shared screen
// stays in the detail pane and is told to load each message chosen. After a
// triage that takes the message out of the list the screen moves on to the
// next message by itself.
//
// Main thread only. What reaches it from elsewhere (the triager's, the
// fetcher's and the store's answers) comes back to the main queue and finds
// the screen through a guarded pointer, so an answer after the screen went
// does nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Contacts/ZPAddressBookObserver.h"
#include "Contacts/ZPContactCreator.h"
#include "Contacts/ZPContactRepository.h"
#include "Contacts/ZPMessageComposeLozengeView.h"
#include "MessageList/ZPMessageListDelegates.h"
#include "MessageView/Fullscreen/ZPFullscreenMessageDetailViewController.h"
#include "MessageView/ZPMessageHeaderView.h"
#include "MessageView/ZPMessageWebView.h"
#include "MessageView/ZPRecipientDetailsView.h"
#include "Toolbars/MessageViewToolbarDelegate.h"
#include "Toolbars/ZPMessageViewToolbarUtility.h"
#include "Toolbars/ZPToolbarActions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace pellam {
class ZPAttachment;
class ZPMessageListViewController;
}  // namespace pellam

namespace pellam::messageview {

inline constexpr const char* kUserDefaultsMessageViewShowDetailsKey =
    "kUserDefaultsMessageViewShowDetailsKey";

// What the screen needs of the application above it. Set once at start-up;
// what an unset member does is said beside it.
struct ZPMessageViewShell {
    // The compose screen that goes on writing a draft, of the kind its
    // message type names (New, Reply or Forward). Unset: the continue
    // writing area is shown but a tap on it only logs.
    std::function<ui::ViewControllerPtr(ZPComposeKind, const std::shared_ptr<ZPMessage>& draft)>
        makeDraftComposeScreen;
    // Presents a screen in a navigation container; the block runs when it
    // has gone. Unset: nothing is presented.
    std::function<void(ui::ViewControllerPtr, std::function<void()>)> present;
    // Pushes a screen from this one (on tablets in a popover from the
    // frame, in the screen's view). Unset: nothing is pushed.
    std::function<void(ui::ViewControllerPtr, ui::ViewController& from, ui::Rect popoverFrame)> push;
    // Presents a screen modally over everything (the sidebar's modal
    // presentation): the attachment slide show and viewer. Unset: nothing
    // is presented.
    std::function<void(ui::ViewControllerPtr, bool animated)> presentModal;
    // Dismisses any popover on screen. Unset: nothing.
    std::function<void()> dismissPopOverIfVisible;
    // Puts the known-person screen in place of the unknown-person screen
    // whose address was just saved to a card (on tablets the popover only
    // closes). Unset: nothing is replaced.
    std::function<void(ui::ViewControllerPtr personScreen)> replacePersonScreen;
    // A compose screen to the contact's one address. Unset: a tapped
    // address on a person screen opens nothing.
    std::function<ui::ViewControllerPtr(const ZPContactPtr& contact)> makeComposeScreenForContact;
};

class ZPMessageDetailViewController : public ui::ViewController,
                                      public MessageViewToolbarDelegate,
                                      public ToolbarUtilityDelegate,
                                      public FullscreenMessageDetailDelegate,
                                      public ContactCreatorDelegate,
                                      public MessageComposeViewCreateFromContactDelegate,
                                      public AddressBookObserverDelegate,
                                      private MessageWebViewDelegate,
                                      private ui::PageViewControllerDataSource,
                                      private ui::PageViewControllerDelegate {
  public:
    static void setShell(ZPMessageViewShell shell);
    static const ZPMessageViewShell& shell();

    // The iteration delegate (the list) is held strongly, as the screen needs
    // it for its whole life; null for a screen that pages nowhere.
    ZPMessageDetailViewController(
        const std::shared_ptr<ZPMessage>& message,
        const std::shared_ptr<MessageListIterationDelegate>& messageListIterationDelegate);
    ~ZPMessageDetailViewController() override;
    std::string className() const override { return "ZPMessageDetailViewController"; }

    // ---- the coordinators and the paging host ----------------------------------
    void loadNewMessage(const std::shared_ptr<ZPMessage>& message) { loadNewMessage(message, true); }
    void loadNewMessage(const std::shared_ptr<ZPMessage>& message, bool markAsRead);
    void loadNewDraftMessage(const std::shared_ptr<ZPMessage>& message);
    void refreshReadAndFlagStatus();
    void moveToNextMessage();
    void moveToPrevMessage();

    const std::shared_ptr<ZPMessage>& message() const { return message_; }
    std::shared_ptr<ZPMessage> currentMessage() override { return message_; }
    const std::shared_ptr<MessageListIterationDelegate>& messageListIterationDelegate() const {
        return messageListIterationDelegate_;
    }
    void setMessageListIterationDelegate(const std::shared_ptr<MessageListIterationDelegate>& delegate) {
        messageListIterationDelegate_ = delegate;
    }

    // ---- MessageViewToolbarDelegate ---------------------------------------------
    void compose(ui::BarButtonItem* sender) override;
    void reply() override;
    void replyAll() override;
    void forward() override;
    void moveToFolder(ui::BarButtonItem* sender) override;
    void trashMessage(ui::BarButtonItem* sender) override;
    void spamMessage(ui::BarButtonItem* sender) override;
    void unspamMessage(ui::BarButtonItem* sender) override;
    void fullScreen(ui::BarButtonItem* sender) override;

    // ---- ToolbarUtilityDelegate ---------------------------------------------------
    void willFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages) override;
    void didFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages,
                                    bool saved) override;
    void didCancelTriagingOperation(ZPTriageOperation, const ZPTriageMessages&) override {}
    ZPTriageMessages messagesToTriage() override;
    ZPTriagingInFolder triagingInFolder() override;
    double timeToShowNotificationToast() override { return 1.0; }
    double timeToDismissNotificationToast() override { return 0.2; }
    bool shouldShowToolbarAfterMessageTriageOperation(ZPTriageOperation) override { return true; }

    // ---- full-screen reading (tablets; ZPMessageDetailViewControllerFullscreen.cpp) ----
    // The pages go over the whole window, one per message of the list; the
    // screen is their paging host and each page's delegate.
    void enterFullscreenDisplayMode();
    std::shared_ptr<ZPFullscreenMessageDetailViewController> fullscreenMessageDetailViewWithFrame(
        ui::Rect frame, const std::shared_ptr<ZPMessage>& message);
    void setFullScreenPageViewControllersForMessage(const std::shared_ptr<ZPMessage>& message,
                                                    ui::PageViewControllerNavigationDirection direction,
                                                    bool showToolbar, bool showLeftFeatureCue,
                                                    bool showRightFeatureCue, bool animated);
    void markFullscreenFeatureCueAsShown();
    void sizeViewControllers(const std::vector<ui::ViewControllerPtr>& pages,
                             ui::PageViewController& pageViewController);
    void scrollToMessage(const std::shared_ptr<ZPMessage>& message);
    bool isInFullscreenDisplayMode() const;
    const std::shared_ptr<ui::PageViewController>& fullscreenPageViewController() const {
        return fullscreenPageViewController_;
    }
    const std::shared_ptr<ZPFullscreenMessageDetailViewController>& fullscreenViewControllerStrongReference()
        const {
        return fullscreenViewControllerStrongReference_;
    }

    // ---- FullscreenMessageDetailDelegate -----------------------------------------
    void fullscreenDidFinishWithMessage(const std::shared_ptr<ZPMessage>& message) override;
    void fullscreenTriageWillRemoveMessageFromView(const std::shared_ptr<ZPMessage>& message) override;
    void fullscreenTriageDidFinishRemovingMessage(const std::shared_ptr<ZPMessage>& message,
                                                  bool saved) override;
    std::optional<ui::IndexPath> indexPathForMessage(const std::shared_ptr<ZPMessage>& message) override;

    // ---- taps ----------------------------------------------------------------------
    void unreadButtonTapped();
    void starButtonTapped();
    void showDetailsTapped();
    void hideDetailsTapped();
    void lozengeClicked(ZPMessageComposeLozengeView& lozenge);
    void continueWriting();
    void navigationBackButtonClicked();

    // ---- details ---------------------------------------------------------------------
    static bool shouldShowDetailsInUserDefaults();
    void setShouldShowDetails(bool show);

    // ---- what the screen decides, for its callers and tests ---------------------------
    static bool messageIsDraft(const ZPMessage& message);
    bool hasAttachments() const;
    std::vector<std::shared_ptr<ZPRecipient>> allOtherRecipientsForMessage(
        const std::shared_ptr<ZPMessage>& message);
    // The lozenges were rebuilt for the address book's changes.
    void addressBookObserverDidObserveChanges() override;

    // ---- the person screens of the lozenges ---------------------------------------------
    // The new-contact screen is not made here; nothing to dismiss.
    void contactCreatorDidFinishAndDismissABControllerForPerson(
        const std::optional<device::AddressBookPerson>&) override {}
    // The person screen saved to a card gives way to its known-person
    // screen, and the lozenges are built again (the address is known now).
    void reloadLozengeWithABPersonViewController(const ui::ViewControllerPtr& personViewController) override;
    // A tapped address on a person screen: compose to it.
    void createMessageComposeViewForContact(const ZPContactPtr& contact) override;
    ZPContactCreator& contactCreator() const { return *contactCreator_; }
    // A person screen added a contact: the header is set up again on tablets
    // so that the lozenge turns into a known contact.
    void reloadLozengesAfterContactAdded();

    // ---- layout --------------------------------------------------------------------------
    void layoutSubviews();
    void layoutTopContainerView();
    void layoutMessageBodyWebView();
    void adjustAttachmentContainerDimensions();
    void loadAttachments();
    void resizeAttachmentScrollViewContents();
    void updateScrollViewBoundaries();
    void setToolbarShadow();
    void layoutToolbarShadow();
    void setInitialContentOffset();
    static void changeYPosition(ui::View& view, double y);

    // ---- parts, for tests and the screens tool ---------------------------------------------
    ZPMessageWebView& messageBodyWebView() const { return *messageBodyWebView_; }
    ZPMessageHeaderView& messageHeader() const { return *messageHeader_; }
    ui::View& topContainerView() const { return *topContainerView_; }
    ZPRecipientDetailsView& recipientDetailsView() const { return *recipientDetailsView_; }
    ui::Label& participantLabel() const { return *participantLabel_; }
    ui::Button& showDetailsButton() const { return *showDetailsButton_; }
    const std::shared_ptr<ui::Button>& hideDetailsButton() const { return hideDetailsButton_; }
    ui::Button& previousButton() const { return *previousButton_; }
    ui::Button& nextButton() const { return *nextButton_; }
    ui::View& attachmentContainerView() const { return *attachmentContainerView_; }
    ui::ScrollView& attachmentScrollView() const { return *attachmentScrollView_; }
    ui::Label& attachmentContainerInfoLabel() const { return *attachmentContainerInfoLabel_; }
    ui::ImageView& attachmentScrollViewBoundaryLeft() const { return *attachmentScrollViewBoundaryLeft_; }
    ui::ImageView& attachmentScrollViewBoundaryRight() const { return *attachmentScrollViewBoundaryRight_; }
    ui::View& continueWritingView() const { return *continueWritingView_; }
    ui::Label& continueWritingLabel() const { return *continueWritingLabel_; }
    ui::ImageView& toolbarShadow() const { return *toolbarShadow_; }
    const std::vector<ui::ViewPtr>& attachmentViews() const { return attachmentViews_; }
    ZPMessageViewToolbarUtility& messageViewToolbarUtility() const { return *messageViewToolbarUtility_; }
    ZPToolbarActions& toolbarActions() const { return *toolbarActions_; }
    bool bodyLoaded() const { return bodyLoaded_; }
    // Title and paging buttons brought up to date after a store save.
    int titleUpdatesAfterSaves() const { return titleUpdatesAfterSaves_; }

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation orientation) override;

  private:
    // The page view controller's data source and delegate (full screen).
    ui::ViewControllerPtr viewControllerBeforeViewController(ui::PageViewController& pageViewController,
                                                             ui::ViewController& shown) override;
    ui::ViewControllerPtr viewControllerAfterViewController(ui::PageViewController& pageViewController,
                                                            ui::ViewController& shown) override;
    void willTransitionToViewControllers(ui::PageViewController& pageViewController,
                                         const std::vector<ui::ViewControllerPtr>& pending) override;
    void didFinishAnimating(ui::PageViewController& pageViewController, bool finished,
                            const std::vector<ui::ViewControllerPtr>& previousViewControllers,
                            bool completed) override;
    // The page next to `shown` going forward or back, past drafts; null at
    // the list's end.
    ui::ViewControllerPtr fullscreenPageNextTo(ui::PageViewController& pageViewController,
                                               ui::ViewController& shown, bool forward);
    void makeFullscreenPageViewController();

    // MessageWebViewDelegate: the body view's scroll events.
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidChangeContentSize() override;

    void setupMessageHeader();
    void setTitleForMessage();
    void setupMessage();
    void loadMessageBodyIntoWebView();
    void refreshReadAndFlagStatusAndMarkMessageAsRead(bool markAsRead);
    void setUnreadButtonImage();
    void setStarButtonImage();
    void setupReplyToolbar();
    void showReplyToolbarIfLoaded();
    void setupMessageDetails();
    void layoutLozenges();
    struct ShownLozenge;
    std::shared_ptr<ui::View> setupLozenge(const ShownLozenge& shown);
    void setupSeperationLines();
    void showEmptyState();
    void setupContinueWriting();
    void updatePagingButtons();
    void managedObjectContextDidSave();
    void resizeBarButtonsForOrientation(ui::InterfaceOrientation orientation);
    bool isPad() const;
    ZPMessageListViewController* sharedList() const;
    // Runs `block` with the screen on the main queue, if it is still there.
    std::function<void()> onMain(std::function<void(ZPMessageDetailViewController&)> block);

    std::shared_ptr<ZPMessage> message_;
    std::shared_ptr<MessageListIterationDelegate> messageListIterationDelegate_;
    std::vector<std::shared_ptr<ZPRecipient>> allOtherRecipients_;
    bool allOtherRecipientsCached_ = false;
    std::vector<ui::ViewPtr> attachmentViews_;
    // The message a triage under way took off the screen, for going back
    // to it should the change not be stored.
    std::shared_ptr<ZPMessage> triagedAwayFrom_;
    // A tablet's pane gave way to its empty state (the list had nothing
    // after the message a triage took away), until a message is loaded.
    bool showingEmptyState_ = false;
    bool fMessageHeaderInitialized_ = false;
    double defaultHeightForSubjectLabel_ = 0;
    double defaultHeightForMessageHeader_ = 0;
    bool bodyLoaded_ = false;
    int titleUpdatesAfterSaves_ = 0;

    std::unique_ptr<ZPMessageViewToolbarUtility> messageViewToolbarUtility_;
    std::shared_ptr<ZPToolbarActions> toolbarActions_;
    std::shared_ptr<ZPMessageHeaderView> messageHeader_;
    std::shared_ptr<ui::TapGestureRecognizer> continueWritingTapGestureRecognizer_;

    std::shared_ptr<ui::View> topContainerView_;
    std::shared_ptr<ZPMessageWebView> messageBodyWebView_;
    std::shared_ptr<ZPRecipientDetailsView> recipientDetailsView_;
    // What the lozenges shown stand for, each with its view: the address
    // book's notices lay them out again only when one of them changed, so
    // a tap on a lozenge is not lost to a new view of the same.
    struct ShownLozenge {
        int tag = 0;
        std::string email;
        std::optional<std::string> name;
        bool known = false;
        // The ASCII form of an address that passes for another, which the
        // lozenge shows in place of its name and of the address as written.
        std::optional<std::string> asciiAddress;
        std::weak_ptr<ui::View> view;
        bool sameAs(const ShownLozenge& other) const {
            return tag == other.tag && email == other.email && name == other.name && known == other.known;
        }
    };
    std::vector<ShownLozenge> shownLozenges_;
    std::shared_ptr<ui::Label> participantLabel_;
    std::shared_ptr<ui::Button> showDetailsButton_;
    std::shared_ptr<ui::Button> hideDetailsButton_;
    std::shared_ptr<ui::Button> previousButton_;
    std::shared_ptr<ui::Button> nextButton_;
    std::shared_ptr<ui::View> showDetailsSeperationLine_;
    std::shared_ptr<ui::View> subjectSeperationLine_;
    std::shared_ptr<ui::View> attachmentContainerView_;
    std::shared_ptr<ui::ScrollView> attachmentScrollView_;
    std::shared_ptr<ui::ImageView> attachmentIndicator_;
    std::shared_ptr<ui::Label> attachmentContainerInfoLabel_;
    std::shared_ptr<ui::View> attachmentSeparatorLine_;
    std::shared_ptr<ui::ImageView> attachmentScrollViewBoundaryLeft_;
    std::shared_ptr<ui::ImageView> attachmentScrollViewBoundaryRight_;
    std::shared_ptr<ui::View> continueWritingView_;
    std::shared_ptr<ui::Label> continueWritingLabel_;
    std::shared_ptr<ui::ImageView> toolbarShadow_;

    // Full-screen reading: the paging (made on tablets only), the newest
    // page, and the page whose message a triage under way took off the
    // screen, with the way the pages went from it (for coming back to it
    // should the change not be stored).
    std::shared_ptr<ui::PageViewController> fullscreenPageViewController_;
    std::shared_ptr<ZPFullscreenMessageDetailViewController> fullscreenViewControllerStrongReference_;
    std::shared_ptr<ZPFullscreenMessageDetailViewController> fullscreenTriagedAwayFrom_;
    ui::PageViewControllerNavigationDirection fullscreenTriagedAwayDirection_ =
        ui::PageViewControllerNavigationDirection::Forward;
    // Bodies asked for ahead of the pages during this full-screen stay.
    std::vector<std::string> fullscreenBodiesFetched_;

    // The attachment strip's scrolling moves its edge images.
    class AttachmentScrollDelegate;
    std::shared_ptr<AttachmentScrollDelegate> attachmentScrollDelegate_;
    std::optional<NotificationCenter::Token> didSaveObserver_;
    std::shared_ptr<ZPMessageDetailViewController*> self_;
    // The person screens of the lozenges, and the address book's changes,
    // which rename the lozenges.
    std::unique_ptr<ZPContactCreator> contactCreator_;
    std::unique_ptr<ZPAddressBookObserver> addressBookObserver_;
    std::shared_ptr<device::AddressBook> observedAddressBook_;
    // The lozenges' names follow the merged contacts each time they are
    // built again (their look-ups never wait for a build).
    std::optional<ZPContactRepository::SnapshotObserverToken> contactsObserver_;
    void observeAddressBook();
};

}  // namespace pellam::messageview
