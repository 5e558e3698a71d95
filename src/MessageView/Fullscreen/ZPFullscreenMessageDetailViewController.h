// One page of full-screen reading (tablets): a message over the whole
// window with a large light body font, a compact header (subject,
// recipients, date), its attachments below the body, and a triage toolbar
// that floats at the bottom. The toolbar shows on a tap or when the user
// scrolls back up and hides itself 3 seconds later; it is visible, fading
// or hidden.
//
// The message screen hosts the paging (a page view controller of these
// pages) and is each page's delegate. A page holds its host weakly: the
// host keeps its newest page, and a strong pointer back would keep both
// alive for good. The pending hide holds the page weakly as well, so a page
// that goes takes its timer with it.
//
// Main thread only (checked).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageView/ZPMessageWebView.h"
#include "Toolbars/ZPMessageViewToolbarUtility.h"
#include "Toolbars/ZPToolbarActions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/KeyValueObserving.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

namespace pellam {
class ZPMessage;
}

namespace pellam::messageview {

// The host of the pages (the message screen).
class FullscreenMessageDetailDelegate {
  public:
    virtual ~FullscreenMessageDetailDelegate() = default;
    // Leave full screen, showing `message` (null: none is left to show).
    virtual void fullscreenDidFinishWithMessage(const std::shared_ptr<ZPMessage>& message) = 0;
    // The page's message is about to leave the list.
    virtual void fullscreenTriageWillRemoveMessageFromView(const std::shared_ptr<ZPMessage>& message) = 0;
    // The triage that took `message` away has been answered: when the change
    // was not stored the message is still in the list, and the pages go back
    // to it.
    virtual void fullscreenTriageDidFinishRemovingMessage(const std::shared_ptr<ZPMessage>& /*message*/,
                                                          bool /*saved*/) {}
    virtual std::optional<ui::IndexPath> indexPathForMessage(const std::shared_ptr<ZPMessage>& message) = 0;
};

enum class ZPFullscreenToolbarState { Visible, Fading, Hidden };

class ZPFullscreenMessageDetailViewController : public ui::ViewController,
                                                public ToolbarUtilityDelegate,
                                                private MessageWebViewDelegate,
                                                private ui::GestureRecognizerDelegate {
  public:
    // The view tagged so that a tap on it always reaches the toolbar's
    // recogniser.
    static constexpr int kTapThroughTag = 200;
    static constexpr double kHideToolbarDelay = 3.0;
    static constexpr double kToolbarFadeDuration = 0.5;
    static constexpr double kToolbarHeight = 60;
    static constexpr double kHeaderHeight = 120;
    // The subject's height in the header as drawn; a longer subject grows
    // the header by what it needs beyond this.
    static constexpr double kSubjectLabelHeight = 37;
    // A plain-text body in a large light face, its text flush with the
    // header's edges. A negative margin would put the text past the view's
    // edge and let the page scroll sideways; the family falls back to a sans
    // serif where the light face is not installed.
    static constexpr const char* kPlainTextCSS =
        "body {font-family:\"HelveticaNeue-Light\",sans-serif;font-size:20px;font-weight:100;"
        "line-height:1.4em;margin:0;}";

    ZPFullscreenMessageDetailViewController(std::shared_ptr<ZPMessage> message,
                                            std::weak_ptr<FullscreenMessageDetailDelegate> delegate);
    ~ZPFullscreenMessageDetailViewController() override;
    std::string className() const override { return "ZPFullscreenMessageDetailViewController"; }

    const std::shared_ptr<ZPMessage>& message() const { return message_; }
    std::shared_ptr<FullscreenMessageDetailDelegate> delegate() const { return delegate_.lock(); }

    // ---- the toolbar -------------------------------------------------------------------
    void showMessageToolbar();
    void hideMessageToolbar();
    void hideMessageToolbarWithDelay();
    void showMessageToolbarThenFadeAway();
    ZPFullscreenToolbarState toolbarState() const;
    bool hideToolbarTimerPending() const { return hideTimerPending_; }

    // ---- the paging cues ---------------------------------------------------------------
    void showFeatureCueOnLeft(bool left, bool right);
    void hideFeatureCues();
    bool featureCueShown() const { return atLeastOneFeatureCueShown_; }

    // ---- actions ----------------------------------------------------------------------
    void replyButtonTapped();
    void deleteButtonTapped();
    void starButtonTapped();
    void moveButtonTapped();
    void readButtonTapped();
    void spamButtonTapped();
    void exitFullScreenButtonTapped();
    void didTapOnFullscreenView();

    // ---- ToolbarUtilityDelegate ----------------------------------------------------------
    void willFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages) override;
    void didFinishTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages,
                                    bool saved) override;
    void didCancelTriagingOperation(ZPTriageOperation operation, const ZPTriageMessages& messages) override;
    ZPTriageMessages messagesToTriage() override;
    ZPTriagingInFolder triagingInFolder() override;
    double timeToShowNotificationToast() override { return 0.0; }
    double timeToDismissNotificationToast() override { return 0.0; }
    bool shouldShowToolbarAfterMessageTriageOperation(ZPTriageOperation) override { return false; }

    bool hasAttachments() const;
    static ui::BarButtonItemPtr fixedSpaceBarButtonItem(double nominalWidth);

    // ---- parts, for the host, tests and the screens tool ----------------------------------
    ZPMessageWebView& messageBodyWebView() const { return *messageBodyWebView_; }
    ui::View& messageInfoContainer() const { return *messageInfoContainer_; }
    ui::Toolbar& messageToolbar() const { return *messageToolbar_; }
    ui::TapGestureRecognizer& messageToolbarTapGestureRecognizer() const {
        return *messageToolbarTapGestureRecognizer_;
    }
    ui::Label& subjectLabel() const { return *subjectLabel_; }
    ui::Label& recipientsLabel() const { return *recipientsLabel_; }
    ui::Label& dateAndTimeLabel() const { return *dateAndTimeLabel_; }
    ui::View& messageHeaderBottomBorderView() const { return *messageHeaderBottomBorderView_; }
    ui::ImageView& featureCueLeftImageView() const { return *featureCueLeftImageView_; }
    ui::ImageView& featureCueRightImageView() const { return *featureCueRightImageView_; }
    ui::View& tapAreaLeft() const { return *tapAreaLeft_; }
    ui::View& tapAreaRight() const { return *tapAreaRight_; }
    ui::Button& exitButton() const { return *exitButton_; }
    const ui::BarButtonItemPtr& replyToolbarButton() const { return replyToolbarButton_; }
    const ui::BarButtonItemPtr& spamToolbarButton() const { return spamToolbarButton_; }
    const ui::BarButtonItemPtr& moveToolbarButton() const { return moveToolbarButton_; }
    const ui::BarButtonItemPtr& deleteToolbarButton() const { return deleteToolbarButton_; }
    const ui::BarButtonItemPtr& readToolbarButton() const { return readToolbarButton_; }
    const ui::BarButtonItemPtr& starToolbarButton() const { return starToolbarButton_; }
    // The read and star states the toolbar shows.
    bool toolbarShowsRead() const { return shownRead_; }
    bool toolbarShowsFlagged() const { return shownFlagged_; }
    ZPToolbarActions& toolbarActions() const { return *toolbarActions_; }
    ZPMessageViewToolbarUtility& messageViewToolbarUtility() const { return *messageViewToolbarUtility_; }
    const std::shared_ptr<ui::CollectionView>& attachmentCollectionView() const {
        return attachmentCollectionView_;
    }
    const std::vector<ui::ViewPtr>& imageAttachmentViews() const { return imageAttachmentViews_; }
    const std::vector<ui::ViewPtr>& nonImageAttachmentViews() const { return nonImageAttachmentViews_; }

  protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;

  private:
    // MessageWebViewDelegate: the body's scrolling.
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;
    void scrollViewDidEndZooming(ui::ScrollView& scrollView, ui::View* view, double scale) override;
    // GestureRecognizerDelegate: which touches the tap recogniser takes.
    bool shouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch& touch) override;
    // The attachment collection's data source and layout delegate.
    class AttachmentCollection;

    void setupToolbarItems();
    // After a store save: the toolbar is built again when the message's
    // read or star state is no longer the one its buttons show.
    void messageMayHaveChanged();
    void setupAttachmentCollectionView();
    void loadAttachments();
    void cancelHideToolbarTimer();
    void bodyPanChanged(ui::GestureRecognizer& pan);
    std::shared_ptr<ui::Button> toolbarButton(const std::string& imageName, const char* actionName,
                                              void (ZPFullscreenMessageDetailViewController::*action)());
    bool isAttachmentTile(const ui::View* view) const;
    std::shared_ptr<ZPFullscreenMessageDetailViewController> self();

    std::shared_ptr<ZPMessage> message_;
    std::weak_ptr<FullscreenMessageDetailDelegate> delegate_;
    std::shared_ptr<ZPToolbarActions> toolbarActions_;
    std::unique_ptr<ZPMessageViewToolbarUtility> messageViewToolbarUtility_;
    std::shared_ptr<ui::TapGestureRecognizer> messageToolbarTapGestureRecognizer_;

    std::shared_ptr<ZPMessageWebView> messageBodyWebView_;
    std::shared_ptr<ui::View> messageInfoContainer_;
    std::shared_ptr<ui::Toolbar> messageToolbar_;
    std::shared_ptr<ui::Label> subjectLabel_, recipientsLabel_, dateAndTimeLabel_;
    std::shared_ptr<ui::View> messageHeaderBottomBorderView_;
    std::shared_ptr<ui::ImageView> featureCueLeftImageView_, featureCueRightImageView_;
    std::shared_ptr<ui::View> tapAreaLeft_, tapAreaRight_;
    std::shared_ptr<ui::Button> exitButton_;
    ui::BarButtonItemPtr replyToolbarButton_, spamToolbarButton_, moveToolbarButton_, deleteToolbarButton_,
        readToolbarButton_, starToolbarButton_;

    std::shared_ptr<ui::CollectionView> attachmentCollectionView_;
    std::unique_ptr<AttachmentCollection> attachmentCollection_;
    std::vector<ui::ViewPtr> imageAttachmentViews_, nonImageAttachmentViews_;

    std::optional<ui::KeyValueObservation> actionSheetObservation_;
    // The store's saves, heard from the view's loading to the page's end.
    std::optional<NotificationCenter::Token> didSaveObserver_;
    // The read and star states the toolbar's buttons show: a tap acts on
    // what the user sees.
    bool shownRead_ = false;
    bool shownFlagged_ = false;
    bool atLeastOneFeatureCueShown_ = false;
    float lastScrollViewContentOffset_ = 0;
    // The pending hide: a timer on the main queue that holds the page
    // weakly; a new one or a cancel makes the earlier one do nothing.
    std::uint64_t hideTimerGeneration_ = 0;
    bool hideTimerPending_ = false;
    // Counts the fades, so that a fade overtaken by a show leaves the
    // toolbar shown.
    std::uint64_t fadeGeneration_ = 0;
    bool fading_ = false;
    bool attachmentsSetUp_ = false;
};

}  // namespace pellam::messageview
