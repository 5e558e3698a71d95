// The screen on which the user writes a message, or goes on with a kept
// draft: To, Cc and Bcc (Cc and Bcc behind an expand control), a one-line
// subject, the body and a strip of attachments, stacked in one scroll
// view, with Send on the right of the navigation bar and cancel on the
// left. A type-ahead container covers the lower fields while an address is
// typed. Reply, reply-all, forward and the prepopulated screen are this
// screen filled differently.
//
// It never talks to the service: Send hands the message to the Outbox
// saver, Save to the draft saver, and the screen closes only once the saver
// reports the message stored on this device; a failed save keeps the
// screen, its text and an alert, so nothing the user saw leave is lost.
// Send and Save act once: a second tap while a save is under way does
// nothing.
//
// Main thread only. A saver's answer comes back to the main queue and finds
// the screen through a guarded pointer; an answer after the screen went
// does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Contacts/ZPContactTypeAheadResultsViewController.h"
#include "Contacts/ZPContactsListViewController.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipientInfo.h"
#include "MessageCompose/Attachments/ZPMessageComposeAttachments.h"
#include "MessageCompose/Body/ZPMessageComposeBodyFieldView.h"
#include "MessageCompose/Token/ZPMessageComposeTokenView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Types.h"
#include "platform/store/ObjectID.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PlatformServices.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace pellam {
class ZPAccount;
}

namespace pellam::app {
class ZPFullScreenModalActivityOverlay;
}

namespace pellam::messagecompose {

class ZPMessageComposeViewController;

// The subject label's tag says whether it shows a subject or the
// placeholder; everything that reads the subject goes by it.
inline constexpr int kSubjectLabelTagSubject = 2314;
inline constexpr int kSubjectLabelTagPlaceholder = 1234;

// Action sheets by tag.
inline constexpr int kCameraActionSheetTag = 1;
inline constexpr int kDraftActionSheetTag = 2;
inline constexpr int kResizeBeforeSendActionSheetTag = 3;
inline constexpr int kResizeBeforeDraftActionSheetTag = 4;

// Usage spaces.
inline constexpr std::uint32_t kZPSpaceIDCompose = 980770819;
inline constexpr std::uint32_t kZPSpaceIDReplyForward = 980770821;
inline constexpr std::uint32_t kZPSpaceIDComposeToContact = 980770823;

// Images.
inline constexpr const char* kComposeCancelImageName = "icn-cancel";
inline constexpr const char* kExpandArrowImageName = "icn-compose-arrow-close";
inline constexpr const char* kAttachButtonImageName = "icn-compose-attach";
inline constexpr const char* kExpandArrowDisabledImageName = "icn-compose-arrow-disabled";
// Cc and Bcc shown: the arrow points up.
inline constexpr const char* kExpandArrowOpenImageName = "icn-compose-arrow-open";

// Told when a save on this device failed (the screen stays).
inline constexpr const char* kComposeSaveFailedKey = "kComposeSaveFailed";
// A forward's or a draft's carried file that has gone: the alert names it
// and offers to remove its tile.
inline constexpr const char* kCarriedFileGoneTitleKey = "kCarriedFileGoneTitle";
inline constexpr const char* kCarriedFileGoneMessageFormatKey = "kCarriedFileGoneMessageFormat";
inline constexpr const char* kCarriedFilesGoneMessageFormatKey = "kCarriedFilesGoneMessageFormat";
inline constexpr const char* kRemoveAttachmentButtonTitleKey = "kRemoveAttachmentButtonTitle";
inline constexpr const char* kRemoveAttachmentsButtonTitleKey = "kRemoveAttachmentsButtonTitle";

// What the screen needs of the application above it. Unset members fall
// back as said beside them.
struct ZPMessageComposeShell {
    // A compose action in a usage space. Unset: the tracker's compose
    // action in that space.
    std::function<void(const std::string& event, std::uint32_t spaceID)> logComposeAction;
    // A screen view in a usage space. Unset: the tracker's.
    std::function<void(std::uint32_t spaceID)> logScreenView;
    // The outside vendor's event ("send_mail"). Unset: the vendor's
    // reporting.
    std::function<void(const std::string& name)> sendDeviceEvent;
};

class ZPMessageComposeViewController : public ui::ViewController,
                                       public MessageComposeTokenViewDelegate,
                                       public MessageComposeViewControllerDelegate,
                                       public ContactTypeAheadDelegate,
                                       public compose::MessageComposeBodyFieldViewDelegate,
                                       public ui::TextViewDelegate,
                                       public ui::ActionSheetDelegate,
                                       public ui::AlertViewDelegate,
                                       public ui::ImagePickerDelegate {
  public:
    static void setShell(ZPMessageComposeShell shell);
    static const ZPMessageComposeShell& shell();

    // A new message.
    ZPMessageComposeViewController();
    // Goes on with a kept draft (its record in the Draft folder).
    explicit ZPMessageComposeViewController(const std::shared_ptr<ZPMessage>& draftMessage);
    ~ZPMessageComposeViewController() override;
    std::string className() const override { return "ZPMessageComposeViewController"; }

    // ---- filling, before the view loads ---------------------------------------------
    // A mail link's fields: To, Cc, Bcc, subject and body. An address the
    // field refuses stays typed in it.
    void setupComposeWithMailto(std::vector<std::string> to, std::vector<std::string> cc,
                                std::vector<std::string> bcc, std::string subject, std::string body);
    void setupComposeWithEmail(const std::string& email);
    // A new message to the contact (its first address a To lozenge).
    void setupComposeForContact(const ZPContactPtr& contact);
    void setMessageSubject(const std::string& subject);
    void setMessageBody(const std::string& body);
    // The quoted original of a reply or forward (its body and content type).
    void setMessageHTMLBody(const std::string& body, const std::optional<std::string>& contentType);
    void fillInTokenView(ZPMessageComposeTokenView& tokenView,
                         const std::vector<ZPRecipientInfo>& recipients);
    void addLozengeForToEmailAddress(const std::string& email);
    void addLozengeForCCEmailAddress(const std::string& email);
    // 1 new message; the variants answer 2 and 4.
    virtual std::uint64_t messageTypeForSaving() const;

    // ---- what the screen shows ---------------------------------------------------------
    ZPMessageComposeTokenView& toTokenView() const { return *toTokenView_; }
    ZPMessageComposeTokenView& ccTokenView() const { return *ccTokenView_; }
    ZPMessageComposeTokenView& bccTokenView() const { return *bccTokenView_; }
    ui::Button& expandCcBccButton() const { return *expandCcBccButton_; }
    ui::Label& expandCcBccHelperLabel() const { return *expandCcBccHelperLabel_; }
    ui::View& subjectView() const { return *subjectView_; }
    ui::Label& subjectLabel() const { return *subjectLabel_; }
    ui::TextView& subjectDisplayTextView() const { return *subjectDisplayTextView_; }
    compose::ZPMessageComposeBodyFieldView& bodyFieldView() const { return *bodyFieldView_; }
    ZPMessageComposeAttachmentView& attachmentView() const { return *attachmentView_; }
    ui::ScrollView& mainScrollView() const { return *mainScrollView_; }
    ui::View& contactTypeAheadContainer() const { return *contactTypeAheadContainer_; }
    ui::TableView& contactsTypeAheadResultsTableView() const { return *contactsTypeAheadResultsTableView_; }
    // The matches of what is typed, in the type-ahead container.
    ZPContactTypeAheadResultsViewController& contactsTypeAheadResultsViewController() const {
        return *contactsTypeAheadResultsViewController_;
    }
    ZPMessageComposeAttachments& attachments() const { return *attachments_; }
    ZPMessageComposeTokenView* tokenViewReceivingUserInput() const { return tokenViewReceivingUserInput_; }
    // The Send button in the navigation bar (null before the view loads).
    ui::Button* sendButton() const;
    const std::shared_ptr<ui::ActionSheet>& draftActionSheet() const { return draftActionSheet_; }
    const std::shared_ptr<ui::ActionSheet>& resizeImageActionSheet() const { return resizeImageActionSheet_; }
    const std::shared_ptr<ui::AlertView>& visibleAlert() const { return alert_; }

    const std::shared_ptr<ZPMessage>& currentMessage() const { return currentMessage_; }
    const std::shared_ptr<ZPAccount>& currentAccount() const { return currentAccount_; }
    const store::ObjectID& messageManagedObjectID() const { return messageManagedObjectID_; }
    const std::optional<std::string>& refFid() const { return refFid_; }
    const std::optional<std::string>& refMid() const { return refMid_; }
    std::uint32_t composeSpaceID() const { return composeSpaceID_; }
    bool isDraft() const { return isDraft_; }

    bool currentMessageLoaded() const { return currentMessageLoaded_; }
    void setCurrentMessageLoaded(bool loaded);
    // A save handed to a saver and not yet answered (and, once stored, the
    // screen on its way out). Meanwhile Send and cancel are off, a spinner
    // turns beside Send, and after half a second the busy overlay covers
    // the screen.
    bool isSaving() const { return saving_; }
    // The turning spinner beside Send while a save is under way (null
    // before the first).
    ui::ActivityIndicatorView* savingSpinner() const { return savingSpinner_.get(); }
    bool isSavingOverlayShown() const { return savingOverlayShown_; }

    // ---- decisions ---------------------------------------------------------------------
    void evaluateSendButtonState();
    bool isComposedMessageDirty() const;
    // A lozenge in To, Cc or Bcc.
    bool hasRecipient() const;
    // The addresses in To, Cc and Bcc that cannot be delivered to, as
    // written, in field order.
    std::vector<std::string> undeliverableAddresses() const;
    // The subject as it is handed over: empty for the placeholder.
    std::string subjectForSaving() const;

    // ---- actions ---------------------------------------------------------------------
    void send();
    void sendMessage(bool withChecks);
    void cancel();
    void expandCcBcc();
    void tappedOnSubject();
    // Tab reached the subject: its editor takes the keys at once. Whether it
    // did.
    bool subjectReachedWithKeyboard();
    void willSaveDraft();
    void saveDraft();
    void showResizeImageActionSheetWithTag(int tag);
    void suppressAlertViewInTokenViews(bool suppress);
    static bool hasErrorInTokenView(ZPMessageComposeTokenView& tokenView);
    // What is typed in each field becomes lozenges (alerts as the fields'
    // suppression says).
    void takeTypedAddresses();

    // ---- layout ----------------------------------------------------------------------
    void relayout();
    void relayoutWithAnimation();
    void resizeTextView();
    void scrollInputTextFieldForTokenViewToTop(ZPMessageComposeTokenView& tokenView);
    void resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation);
    // One height for the subject row laid out on one line.
    static double heightForSubjectView();

    // ---- MessageComposeTokenViewDelegate ----------------------------------------------
    void tokenViewDidResize(ZPMessageComposeTokenView&) override;
    void tokenViewWillAddLozenge(ZPMessageComposeTokenView&, ZPMessageComposeLozengeView&) override;
    void tokenViewDidAddLozenge(ZPMessageComposeTokenView&, ZPMessageComposeLozengeView&) override;
    void tokenViewDidRemoveLozenge(ZPMessageComposeTokenView&, ZPMessageComposeLozengeView&) override;
    void tokenViewDidShowContacts(ZPMessageComposeTokenView&) override;
    void tokenViewDidBeginEditing(ZPMessageComposeTokenView&) override;
    void tokenViewDidChangeText(ZPMessageComposeTokenView&, const std::string&) override;
    void tokenViewDidEndEditing(ZPMessageComposeTokenView&) override;
    // The contacts list's pick: a lozenge in the field that asked, if it is
    // still one of this screen's.
    void createLozengeForTokenView(ui::View& tokenView, const ZPContactPtr& contact) override;
    // ---- ContactTypeAheadDelegate -------------------------------------------------------
    // A type-ahead choice: a lozenge in the field being typed in.
    void contactTypeAheadDidSelectContact(const ZPContactPtr& contact) override;
    // The contacts list adds what the user picked to a field.
    void createLozengeForTokenViewWithEmailAddress(ZPMessageComposeTokenView& tokenView,
                                                   const std::string& email,
                                                   const std::optional<std::string>& name);

    // ---- MessageComposeBodyFieldViewDelegate --------------------------------------------
    void bodyViewResized() override;
    ui::Rect frameOfParent() override;

    // ---- the subject editor ------------------------------------------------------------
    bool textViewShouldChangeTextInRange(ui::TextView&, ui::TextRange, const std::string&) override;
    void textViewDidChange(ui::TextView&) override;
    void textViewDidEndEditing(ui::TextView&) override;

    // ---- sheets and alerts ---------------------------------------------------------------
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;
    void saveDraftActionSheetClickedButtonAtIndex(int buttonIndex);
    void resizeImageActionSheetClickedButtonAtIndex(int tag, int buttonIndex);

    // ---- pictures (the attach button in the subject row) ------------------------------
    ui::Button& attachButton() const { return *attachButton_; }
    // The attach button's action: the sheet of picture sources.
    void cameraButtonClicked();
    ui::ActionSheet* cameraActionSheet() const { return cameraActionSheet_.get(); }
    void didSelectChooseFromLibraryOption();
    void didSelectTakePhotoOption();
    // Nothing happens for a source this device does not have (the camera).
    void presentImagePickerControllerWithSourceType(ui::ImagePickerSourceType sourceType);
    ui::ImagePickerController* imagePickerController() const { return imagePickerController_.get(); }
    void didFinishPickingImage(ui::ImagePickerController& picker, const ui::PickedImage& picked) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;
    void imagePickerControllerDidFail(ui::ImagePickerController& picker,
                                      const ui::ImagePickerFailure& failure) override;

    // ---- the view's life -------------------------------------------------------------
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation orientation) override;

  protected:
    // ---- what the variants change -------------------------------------------------------
    virtual void setupFields();
    virtual void setupDraftFields();
    virtual void setupOriginalBody() {}
    virtual void setupAttachments();
    virtual void setupSignature();
    virtual void setFirstTimeFirstResponder();

    void setCurrentMessage(std::shared_ptr<ZPMessage> message) { currentMessage_ = std::move(message); }
    void setMessageManagedObjectID(store::ObjectID id) { messageManagedObjectID_ = std::move(id); }
    void setRefFidRefMid(std::optional<std::string> fid, std::optional<std::string> mid);
    void setComposeSpaceID(std::uint32_t spaceID);
    void logComposeAction(const std::string& event) const;
    bool isPad() const;

  private:
    class SelfRef;
    void setupCurrentMessage();
    void setupSubjectLabelFromText();
    void showSubjectPlaceholder();
    // The label gives way to the editor, which starts from the subject.
    void showSubjectEditor();
    void showSubject(const std::string& subject);
    void setTypeAheadHidden(bool hidden);
    void moveFirstResponderToTokenViewAboveTokenView(ZPMessageComposeTokenView& tokenView);
    void keyboardFrameChanged(const Notification& notification);
    void keyboardDidHide();
    // The fields' empty input rows fold away (on appearing, after a turn).
    void foldEmptyInputRows();
    void dismissCompose(std::function<void()> afterDismissal);
    // The focused field of this screen lets go (and the keyboard with it).
    void endEditing();
    // Hands the message to a saver; the screen closes when it reports the
    // message stored.
    void handOver(bool draft, std::string body);
    // The bar's look while a save is under way, and the overlay after a
    // while; back to the usual when `saving` is false.
    void showSaving(bool saving);
    void saveFinished(bool draft, const Result<store::ObjectID>& result);
    void showAlert(std::shared_ptr<ui::AlertView> alert);
    // The save failed for the carried files `gone` (ids and names): the
    // alert names them; removing them saves or sends again.
    void showCarriedFilesGone(bool draft, const std::vector<std::pair<std::string, std::string>>& gone);
    void cameraActionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex);
    // Runs a keep that waited for pictures once none is pending.
    void picturesSettled();
    // Tells the person why a chosen picture was not added.
    void showPictureFailure(const ui::ImagePickerFailure& failure);
    // Runs `block` on the main queue if the screen is still there.
    std::function<void()> onMain(std::function<void(ZPMessageComposeViewController&)> block);

    bool isDraft_ = false;
    bool currentMessageLoaded_ = true;
    bool saving_ = false;
    // Counts the changes of the saving look, so a late overlay timer of an
    // earlier save does nothing.
    std::uint64_t savingLook_ = 0;
    bool savingOverlayShown_ = false;
    std::shared_ptr<ui::ActivityIndicatorView> savingSpinner_;
    bool firstResponderPlaced_ = false;
    std::uint32_t composeSpaceID_ = kZPSpaceIDCompose;

    std::shared_ptr<ZPMessageComposeTokenView> toTokenView_;
    std::shared_ptr<ZPMessageComposeTokenView> ccTokenView_;
    std::shared_ptr<ZPMessageComposeTokenView> bccTokenView_;
    std::shared_ptr<ui::Button> expandCcBccButton_;
    std::shared_ptr<ui::Label> expandCcBccHelperLabel_;
    std::shared_ptr<ui::View> subjectView_;
    std::shared_ptr<ui::Label> subjectLabel_;
    std::shared_ptr<ui::TextView> subjectDisplayTextView_;
    std::shared_ptr<ui::View> separatorUnderTo_;
    std::shared_ptr<ui::View> separatorUnderCc_;
    std::shared_ptr<ui::View> separatorUnderBcc_;
    std::shared_ptr<ui::View> separatorUnderSubject_;
    std::shared_ptr<ui::ImageView> shadowViewForTypeAhead_;
    std::shared_ptr<compose::ZPMessageComposeBodyFieldView> bodyFieldView_;
    std::shared_ptr<ZPMessageComposeAttachmentView> attachmentView_;
    std::shared_ptr<ui::ScrollView> mainScrollView_;
    std::shared_ptr<ui::View> contactTypeAheadContainer_;
    std::shared_ptr<ui::TableView> contactsTypeAheadResultsTableView_;
    std::shared_ptr<ZPContactTypeAheadResultsViewController> contactsTypeAheadResultsViewController_;
    std::unique_ptr<ZPMessageComposeAttachments> attachments_;
    ZPMessageComposeTokenView* tokenViewReceivingUserInput_ = nullptr;

    std::shared_ptr<ui::Button> attachButton_;
    std::shared_ptr<ui::ActionSheet> cameraActionSheet_;
    std::shared_ptr<ui::ImagePickerController> imagePickerController_;
    // Keep was chosen while a picture was still being prepared: the draft is
    // kept (behind the overlay) once none is pending.
    bool keepWaitingForPictures_ = false;
    std::shared_ptr<ui::ActionSheet> draftActionSheet_;
    std::shared_ptr<ui::ActionSheet> resizeImageActionSheet_;
    std::shared_ptr<ui::AlertView> alert_;
    std::shared_ptr<app::ZPFullScreenModalActivityOverlay> activityOverlay_;
    std::vector<NotificationCenter::Token> keyboardObservers_;

    std::shared_ptr<ZPMessage> currentMessage_;
    std::shared_ptr<ZPAccount> currentAccount_;
    store::ObjectID messageManagedObjectID_;
    std::optional<std::string> refFid_;
    std::optional<std::string> refMid_;

    // Filled before the view loads.
    struct Prefill {
        std::vector<std::string> to, cc, bcc;
        std::vector<ZPContactPtr> toContacts;
        std::optional<std::string> subject;
        std::optional<std::string> body;
        std::optional<std::string> quotedBody;
        std::optional<std::string> quotedContentType;
    };
    Prefill prefill_;

    // Shares the screen's life: answers that arrive later find nothing.
    std::shared_ptr<ZPMessageComposeViewController*> self_;
};

}  // namespace pellam::messagecompose
