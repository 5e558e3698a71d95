/*
 * Shows one mail message full screen: its body in a web view with the subject, recipients and date
 * as header and the attachment tiles as footer, under a toolbar that comes and goes. The body's
 * load callback builds the attachment collection, and each layout pass then measures it to give
 * the footer its height. Taps, scrolling and closing action sheets feed one show, fade and
 * delayed-hide cycle, where generation counters make outdated callbacks do nothing. Toolbar
 * buttons hand their work to the shared toolbar actions, which call back before and after a triage
 * so that the host can move off a removed message.
 */
#include "MessageView/Fullscreen/ZPFullscreenMessageDetailViewController.h"

#include <algorithm>
#include <chrono>

#include "Common/ZPAttachmentUtilities.h"
#include "Common/ZPStopWatch.h"
#include "DataModel/RecordTextFormatting.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPMailTriager.h"
#include "MessageList/ZPMessageListViewController.h"
#include "MessageView/Attachments/ZPAttachmentThumbnailsViewCell.h"
#include "MessageView/Attachments/ZPAttachmentView.h"
#include "MessageView/Attachments/ZPImageAttachmentView.h"
#include "Toolbars/ZPTriagingManager.h"
#include "app/Tracking/ZPTracker.h"
#include "app/services/ZPReachabilityManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/Device.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::messageview {

namespace {

constexpr app::ZPSpaceID kSpaceID = app::kZPSpaceIDMessageView;
// Compared character for character with a folder's fid, with no unescaping on either side, so it
// has to stay in the escaped form the folders carry.
constexpr const char* kSpamFolderID = "%40B%40Bulk";

// Where the header's parts sit in its 120 points (the subject's own height
// is kSubjectLabelHeight); what lies under the subject moves down with it.
constexpr double kSubjectY = 22;
// The place of the recipients and date row under a subject that fits its label. Layout adds the
// subject's excess height to it, so a subject 20 points too tall puts the row at 92.
constexpr double kDetailsY = 72;
constexpr double kDetailsHeight = 22;
constexpr double kExitButtonSide = 44;
constexpr double kExitButtonInset = 12;
constexpr double kCueSide = 40;

// Used both to draw the subject and to measure it in viewWillLayoutSubviews. The label and the
// measurement have to share one font, or the header's height no longer matches the text.
const ui::Font kSubjectFont{"HelveticaNeue-Light", 30};
const ui::Font kDetailsFont{"HelveticaNeue", 14};

void logEvent(const std::string& event) {
    app::ZPTracker::sharedInstance().logEvent(event, kSpaceID);
}

void logEventWithAction(const std::string& event, const std::string& action) {
    app::ZPTracker::sharedInstance().logEventWithAction(event, action, kSpaceID);
}

// A message without a folder and a folder without an fid give the same result, so callers can
// compare the answer with kSpamFolderID without a null check.
std::string folderIDOf(const ZPMessage& message) {
    const auto folder = message.folder();
    return folder ? folder->fid().value_or("") : "";
}

// Operations after which the page's message is no longer in the list.
bool removesPageMessage(ZPTriageOperation operation) {
    // Whether a row goes can depend on the list being the starred folder, so that is asked at each
    // call. With no list controller the folder counts as not starred.
    auto list = ZPMessageListViewController::sharedInstance();
    const bool starred = list && list->currentFolderIsStarredFolder();
    return ZPTriageOperationTakesRowsAway(operation, starred);
}

// The margin on each side of the body: 64 points upright, 128 sideways.
double sideInset() {
    // The value is both margins together, and callers halve it for one side. Upright on a
    // 768-point view the body is 768 - 128 = 640 wide and starts at x = 64.
    return ui::isLandscape(ui::Application::sharedApplication().statusBarOrientation()) ? 256 : 128;
}

}  // namespace

// The toolbar actions get this page as their delegate by raw pointer, which is why the destructor
// has to clear it. No view exists yet at this point; loadView builds it later.
ZPFullscreenMessageDetailViewController::ZPFullscreenMessageDetailViewController(
    std::shared_ptr<ZPMessage> message, std::weak_ptr<FullscreenMessageDetailDelegate> delegate)
    : message_(std::move(message)),
      delegate_(std::move(delegate)),
      toolbarActions_(std::make_shared<ZPToolbarActions>(this)),
      messageViewToolbarUtility_(std::make_unique<ZPMessageViewToolbarUtility>(nullptr)) {
    PELLAM_UI_CHECK_MAIN("a full-screen page");
    messageToolbarTapGestureRecognizer_ = std::make_shared<ui::TapGestureRecognizer>();
    messageToolbarTapGestureRecognizer_->addTarget(this, [this](ui::GestureRecognizer& tap) {
        if (tap.state() == ui::GestureState::Recognized) didTapOnFullscreenView();
    });
    // As the recognizer's delegate the page filters touches in shouldReceiveTouch, so a tap on an
    // attachment tile or a toolbar button doesn't also toggle the toolbar.
    messageToolbarTapGestureRecognizer_->setDelegate(this);
    // Logged when the page object is built, not when it appears, so a page that is shown, covered
    // and shown again counts once.
    logEvent("readingModeEntered");
}

// Cuts the links by which other objects reach this page through a plain pointer. The recognizer,
// the collection view, the web view and the toolbar actions are held by shared pointers and may
// outlive the page, and their callbacks would then run on a destroyed object.
ZPFullscreenMessageDetailViewController::~ZPFullscreenMessageDetailViewController() {
    if (didSaveObserver_) NotificationCenter::defaultCenter().removeObserver(*didSaveObserver_);
    // A triage or a sheet still on its way answers no one.
    toolbarActions_->setToolbarUtilityDelegate(nullptr);
    messageToolbarTapGestureRecognizer_->removeTarget(this);
    messageToolbarTapGestureRecognizer_->setDelegate(nullptr);
    if (attachmentCollectionView_) {
        // The data source and delegate is attachmentCollection_, which the page owns and which
        // goes away with it, while the collection view may still be held as the web view's footer.
        attachmentCollectionView_->setDataSource(nullptr);
        attachmentCollectionView_->setDelegate(nullptr);
    }
    if (messageBodyWebView_) {
        messageBodyWebView_->setMessageWebViewDelegate(nullptr);
        messageBodyWebView_->webView().scrollView().panGestureRecognizer().removeTarget(this);
    }
}

// Gives an owning pointer, which methods hold while they call the host. The page must already be
// owned by a shared pointer, so this can't be used in the constructor or the destructor.
std::shared_ptr<ZPFullscreenMessageDetailViewController> ZPFullscreenMessageDetailViewController::self() {
    return std::static_pointer_cast<ZPFullscreenMessageDetailViewController>(shared_from_this());
}

// ---- the view ("nib") ---------------------------------------------------------------------

void ZPFullscreenMessageDetailViewController::loadView() {
    // A starting size to build the parts with. viewWillLayoutSubviews sets the frames again from
    // the view's real size and orientation.
    const ui::Rect frame{{0, 0}, {768, 1004}};
    auto root = std::make_shared<ui::View>(frame);
    root->setBackgroundColor(ui::Color::white());

    // Added to the root first, so the tap areas, cues and toolbar that follow lie above the body.
    messageBodyWebView_ = std::make_shared<ZPMessageWebView>(frame);
    root->addSubview(messageBodyWebView_);

    // Not added to the root here: viewDidLoad hands it to the web view as the header, so it
    // belongs to the body's content.
    messageInfoContainer_ = std::make_shared<ui::View>(ui::Rect{{0, 0}, {frame.size.width, kHeaderHeight}});
    messageInfoContainer_->setBackgroundColor(ui::Color::white());
    // With this tag shouldReceiveTouch lets a touch through at its first check on the view, so
    // tapping the header or a tap area toggles the toolbar.
    messageInfoContainer_->setTag(kTapThroughTag);
    subjectLabel_ =
        std::make_shared<ui::Label>(ui::Rect{{0, kSubjectY}, {frame.size.width, kSubjectLabelHeight}});
    subjectLabel_->setFont(kSubjectFont);
    subjectLabel_->setNumberOfLines(2);
    subjectLabel_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    subjectLabel_->setTextColor(ui::Color::rgba8(0x22, 0x22, 0x22));
    const ui::Color detailColour = ui::Color::rgba8(0x6b, 0x6b, 0x6b);
    recipientsLabel_ = std::make_shared<ui::Label>(ui::Rect{{0, kDetailsY}, {400, kDetailsHeight}});
    recipientsLabel_->setFont(kDetailsFont);
    recipientsLabel_->setTextColor(detailColour);
    recipientsLabel_->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    dateAndTimeLabel_ = std::make_shared<ui::Label>(ui::Rect{{400, kDetailsY}, {200, kDetailsHeight}});
    dateAndTimeLabel_->setFont(kDetailsFont);
    dateAndTimeLabel_->setTextColor(detailColour);
    dateAndTimeLabel_->setTextAlignment(ui::TextAlignment::Right);
    messageHeaderBottomBorderView_ =
        std::make_shared<ui::View>(ui::Rect{{0, kHeaderHeight - 1}, {frame.size.width, 1}});
    messageHeaderBottomBorderView_->setBackgroundColor(ui::Color::rgba8(0xdd, 0xdd, 0xdd));
    for (const ui::ViewPtr& part : std::initializer_list<ui::ViewPtr>{
             subjectLabel_, recipientsLabel_, dateAndTimeLabel_, messageHeaderBottomBorderView_})
        messageInfoContainer_->addSubview(part);

    tapAreaLeft_ = std::make_shared<ui::View>();
    tapAreaRight_ = std::make_shared<ui::View>();
    for (const auto& area : {tapAreaLeft_, tapAreaRight_}) {
        area->setTag(kTapThroughTag);
        root->addSubview(area);
    }

    featureCueLeftImageView_ =
        std::make_shared<ui::ImageView>(ui::Image::imageNamed("fullscreenview-icn-cue-left"));
    featureCueRightImageView_ =
        std::make_shared<ui::ImageView>(ui::Image::imageNamed("fullscreenview-icn-cue-right"));
    for (const auto& cue : {featureCueLeftImageView_, featureCueRightImageView_}) {
        cue->setHidden(true);
        cue->setFrame({{0, 0}, {kCueSide, kCueSide}});
        root->addSubview(cue);
    }

    messageToolbar_ = std::make_shared<ui::Toolbar>(
        ui::Rect{{0, frame.size.height - kToolbarHeight}, {frame.size.width, kToolbarHeight}});
    // Starts hidden, which toolbarState reports as Hidden. It comes up with a tap, with a scroll
    // back towards the top, or when a caller shows it.
    messageToolbar_->setHidden(true);
    exitButton_ = std::make_shared<ui::Button>(ui::Rect{{0, 0}, {kExitButtonSide, kExitButtonSide}});
    exitButton_->setImage(ui::Image::imageNamed("fullscreenview-icn-exit"), ui::ControlStateNormal);
    exitButton_->addTarget(this, "exitFullScreenButtonTapped:", ui::ControlEventTouchUpInside,
                           [this](ui::Control&) { exitFullScreenButtonTapped(); });
    messageToolbar_->addSubview(exitButton_);
    root->addSubview(messageToolbar_);

    setView(root);
}

// Puts the header in place, starts the body's load and connects the callbacks. The load's
// completion and the save observer hold the page weakly, so neither keeps a closed page alive.
void ZPFullscreenMessageDetailViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    messageBodyWebView_->setHeader(messageInfoContainer_);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The completion ignores its arguments, the success flag among them, so the attachments are
    // set up even when the body failed to load. They wait for this moment because they become the
    // web view's footer.
    messageBodyWebView_->loadBodyOfMessage(
        message_, kPlainTextCSS, [weak](bool, const std::shared_ptr<ZPMessage>&, const std::string&) {
            auto page = std::static_pointer_cast<ZPFullscreenMessageDetailViewController>(weak.lock());
            if (page) page->setupAttachmentCollectionView();
        });
    messageBodyWebView_->setBackgroundColor(ui::Color::white());
    messageBodyWebView_->setMessageWebViewDelegate(this);
    // A drag that ends without a fling never decelerates: its end is the
    // scroll's end all the same.
    messageBodyWebView_->webView().scrollView().panGestureRecognizer().addTarget(
        this, [this](ui::GestureRecognizer& pan) { bodyPanChanged(pan); });
    view()->addGestureRecognizer(messageToolbarTapGestureRecognizer_);
    // Saves come from any queue; the main context has merged a save by the
    // time a block queued after it on the main queue runs.
    std::weak_ptr<ViewController> weakPage = weak_from_this();
    // The page is looked up again inside the queued block, since it may be gone between the save's
    // notification and the block's turn on the main queue. The destructor removes the observer.
    didSaveObserver_ = NotificationCenter::defaultCenter().addObserver(
        store::kContextDidSaveNotification, nullptr, [weakPage](const Notification&) {
            dispatch::Queue::main()->async([weakPage] {
                if (auto page =
                        std::static_pointer_cast<ZPFullscreenMessageDetailViewController>(weakPage.lock()))
                    page->messageMayHaveChanged();
            });
        });

    if (message_) {
        const std::string subject = message_->subject().value_or("");
        // A missing subject and an empty one are treated alike, and both show the localized
        // placeholder.
        subjectLabel_->setText(subject.empty() ? Bundle::main().localizedString("kMessageReceivedNoSubject")
                                               : subject);
        recipientsLabel_->setText(recipientsStringForMessage(*message_));
        // The received time is taken in whole seconds from a default Date. A message without one
        // shows that default Date itself.
        const auto seconds = static_cast<long long>(message_->received().value_or(0));
        // Static, so the formatter is built once, on first use, and shared by later pages.
        static const DateFormatter formatter = DateFormatter::withStyles(DateStyle::Full, DateStyle::Short);
        dateAndTimeLabel_->setText(formatter.format(Date{} + std::chrono::seconds(seconds)));
    }
    messageToolbar_->setBackgroundImage(ui::Image::imageNamed("fullscreenview-bgd-toolbar"),
                                        ui::ToolbarPosition::Any, ui::BarMetrics::Default);
}

void ZPFullscreenMessageDetailViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // When an action sheet closes, the delayed hide starts again. This is the counterpart of
    // replyButtonTapped, which stops the timer so that the toolbar stays up behind its sheet.
    actionSheetObservation_ =
        messageViewToolbarUtility_->addActionSheetIsVisibleObserver([weak](bool visible) {
            auto page = std::static_pointer_cast<ZPFullscreenMessageDetailViewController>(weak.lock());
            if (page && !visible) page->hideMessageToolbarWithDelay();
        });
    // Showing the page marks the message read, and a missing read mark counts as unread. The
    // buttons built below show the mark as it stands at that moment; if it lands later, the save
    // observer rebuilds them.
    if (message_ && !message_->isRead().value_or(false))
        mailprocessing::ZPMailTriager::markMessage(message_, true, nullptr);
    messageToolbar_->setClipsToBounds(true);
    setupToolbarItems();
}

void ZPFullscreenMessageDetailViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (actionSheetObservation_) {
        ZPMessageViewToolbarUtility::removeActionSheetIsVisibleObserver(*actionSheetObservation_);
        // Cleared so that a second disappearance without an appearance between them doesn't remove
        // the same observer twice. viewWillAppear registers a new one.
        actionSheetObservation_.reset();
    }
    hideMessageToolbar();
}

// Sets the frames from the view's size and the margins, so a rotation needs no other code. The
// subject is measured first, because the header's height and the row below it depend on it, and
// the attachments last, because their height follows from the body's width.
void ZPFullscreenMessageDetailViewController::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    const double w = sideInset();
    const ui::Rect v = view()->frame();
    const double bodyWidth = v.size.width - w;

    // Each tap area is the inner half of its margin. Upright at 768 points wide, w is 128, so the
    // left one spans x = 32 to 64 and the right one x = 704 to 736.
    tapAreaLeft_->setFrame({{w / 4, 0}, {w / 4, v.size.height}});
    tapAreaRight_->setFrame({{v.size.width - w / 2, 0}, {w / 4, v.size.height}});

    // The subject takes up to two lines; what it needs beyond the header's
    // own line grows the header.
    const double lineHeight = ui::TextMeasurer::current().metrics(kSubjectFont).lineHeight;
    // Measured with the body's width and the two-line limit that the label has, so a longer
    // subject stops growing the header after its second line.
    const double subjectHeight = ui::TextMeasurer::current()
                                     .sizeOfText(subjectLabel_->text(), kSubjectFont,
                                                 {bodyWidth, 2 * lineHeight}, ui::LineBreakMode::WordWrap, 2)
                                     .height;
    // Never negative: a short subject keeps the header at its normal height. A subject 20 points
    // taller than kSubjectLabelHeight makes the header 20 points taller and moves the details row
    // and the border down by 20.
    const double excess = std::max(0.0, subjectHeight - kSubjectLabelHeight);
    messageInfoContainer_->setFrame({{0, 0}, {bodyWidth, kHeaderHeight + excess}});
    subjectLabel_->setFrame({{0, kSubjectY}, {bodyWidth, std::max(subjectHeight, kSubjectLabelHeight)}});

    messageBodyWebView_->setFrame({{w / 2, 0}, {bodyWidth, v.size.height}});

    messageHeaderBottomBorderView_->setFrame({{0, kHeaderHeight - 1 + excess}, {bodyWidth, 1}});
    // The date gets the width its text needs and the recipients take the rest, less a gap of 10.
    // With a body of 640 and a date of 200, the date starts at 440 and the recipients end at 430;
    // a very wide date leaves them zero width, not a negative one.
    const double dateWidth =
        ui::TextMeasurer::current().sizeOfText(dateAndTimeLabel_->text(), kDetailsFont).width;
    dateAndTimeLabel_->setFrame({{bodyWidth - dateWidth, kDetailsY + excess}, {dateWidth, kDetailsHeight}});
    recipientsLabel_->setFrame(
        {{0, kDetailsY + excess}, {std::max(0.0, bodyWidth - dateWidth - 10), kDetailsHeight}});

    messageToolbar_->setFrame({{w / 2, v.size.height - kToolbarHeight}, {bodyWidth, kToolbarHeight}});
    // In the toolbar's own coordinates, 12 points from its right end. On a toolbar 640 wide the
    // button starts at 640 - 44 - 12 = 584.
    exitButton_->setFrame(
        {{bodyWidth - kExitButtonSide - kExitButtonInset, (kToolbarHeight - kExitButtonSide) / 2},
         {kExitButtonSide, kExitButtonSide}});
    // Centred in the left margin: upright that is (64 - 40) / 2 = 12 points from the edge,
    // sideways (128 - 40) / 2 = 44. The right cue gets the same offset within the right margin.
    featureCueLeftImageView_->setFrame(
        {{(w / 2 - kCueSide) / 2, (v.size.height - kCueSide) / 2}, {kCueSide, kCueSide}});
    featureCueRightImageView_->setFrame(
        {{v.size.width - w / 2 + (w / 2 - kCueSide) / 2, (v.size.height - kCueSide) / 2},
         {kCueSide, kCueSide}});

    if (hasAttachments() && attachmentCollectionView_) {
        // The width has to be set before the content is measured, because the image items take the
        // collection's width and their heights follow from it. The content height from that layout
        // then becomes the frame's height.
        attachmentCollectionView_->setFrame({{0, 0}, {bodyWidth, 0}});
        attachmentCollectionView_->collectionViewLayout().invalidateLayout();
        attachmentCollectionView_->layoutIfNeeded();
        const double height = attachmentCollectionView_->contentSize().height;
        attachmentCollectionView_->setFrame({{0, 0}, {bodyWidth, height}});
        // The footer's height has just changed, so the web view must lay out its content again;
        // the call below does it in this same pass.
        messageBodyWebView_->setNeedsLayout();
    }
    messageBodyWebView_->layoutIfNeeded();
}

// ---- the toolbar ---------------------------------------------------------------------------

ZPFullscreenToolbarState ZPFullscreenMessageDetailViewController::toolbarState() const {
    // Also answers Hidden before loadView has made the toolbar. A toolbar that is fading isn't
    // hidden yet, so fading_ tells it from a fully visible one.
    if (!messageToolbar_ || messageToolbar_->isHidden()) return ZPFullscreenToolbarState::Hidden;
    return fading_ ? ZPFullscreenToolbarState::Fading : ZPFullscreenToolbarState::Visible;
}

// Brings the toolbar up at once and starts no timer of its own: it stays until some other call
// hides it. During a fade the generation moves on first, so the old fade's completion, whenever it
// runs, finds a different number and doesn't hide the toolbar again.
void ZPFullscreenMessageDetailViewController::showMessageToolbar() {
    PELLAM_UI_CHECK_MAIN("a full-screen page");
    (void)view();
    if (fading_) {
        // A show overtakes the fade: the toolbar stays.
        ++fadeGeneration_;
        fading_ = false;
        messageToolbar_->layer().removeAllAnimations();
    }
    // A fade sets the alpha to 0 as soon as it starts, so an interrupted one would otherwise leave
    // the toolbar present but invisible.
    messageToolbar_->setAlpha(1);
    messageToolbar_->setHidden(false);
    logEvent("overlayMenuToolbarSurfaced");
}

// Starts a fade from the Visible state and does nothing when the toolbar is hidden or already
// fading, so repeated calls don't restart the fade or log twice.
void ZPFullscreenMessageDetailViewController::hideMessageToolbar() {
    PELLAM_UI_CHECK_MAIN("a full-screen page");
    if (!isViewLoaded() || toolbarState() != ZPFullscreenToolbarState::Visible) return;
    fading_ = true;
    const std::uint64_t generation = ++fadeGeneration_;
    std::weak_ptr<ViewController> weak = weak_from_this();
    ui::View::animateWithDuration(
        kToolbarFadeDuration, 0, ui::AnimationOptionCurveEaseInOut, [this] { messageToolbar_->setAlpha(0); },
        [weak, generation](bool) {
            auto page = std::static_pointer_cast<ZPFullscreenMessageDetailViewController>(weak.lock());
            // A different generation means that a show, or a later fade, has taken over, and the
            // toolbar is no longer this completion's to hide.
            if (!page || page->fadeGeneration_ != generation) return;
            page->fading_ = false;
            page->messageToolbar_->setHidden(true);
            // The hidden flag now does the hiding. The alpha goes back to 1 so that the next show
            // starts from an opaque toolbar.
            page->messageToolbar_->setAlpha(1);
            logEvent("overlayMenuToolbarExit");
        });
}

// Replaces a pending delay with a new one, so the time runs from the latest call. If one call
// leaves the generation at 5 and the next makes it 6, the first block wakes, finds 6 instead of 5
// and returns, and the second one hides the toolbar.
void ZPFullscreenMessageDetailViewController::hideMessageToolbarWithDelay() {
    PELLAM_UI_CHECK_MAIN("a full-screen page");
    cancelHideToolbarTimer();
    hideTimerPending_ = true;
    const std::uint64_t generation = hideTimerGeneration_;
    std::weak_ptr<ViewController> weak = weak_from_this();
    dispatch::Queue::main()->after(ui::secondsToDuration(kHideToolbarDelay), [weak, generation] {
        auto page = std::static_pointer_cast<ZPFullscreenMessageDetailViewController>(weak.lock());
        if (!page || page->hideTimerGeneration_ != generation) return;
        page->hideTimerPending_ = false;
        page->hideMessageToolbar();
    });
}

// A block already queued can't be taken back, so the generation moves on and the block finds
// itself outdated when it runs.
void ZPFullscreenMessageDetailViewController::cancelHideToolbarTimer() {
    ++hideTimerGeneration_;
    hideTimerPending_ = false;
}

void ZPFullscreenMessageDetailViewController::showMessageToolbarThenFadeAway() {
    showMessageToolbar();
    hideMessageToolbarWithDelay();
}

ui::BarButtonItemPtr ZPFullscreenMessageDetailViewController::fixedSpaceBarButtonItem(double nominalWidth) {
    // Takes 10 points off the nominal gap, so 15 gives a space of 5, 24 gives 14 and 11 gives 1. A
    // nominal width below 10 would come out negative.
    return ui::BarButtonItem::fixedSpace(nominalWidth - 10);
}

std::shared_ptr<ui::Button> ZPFullscreenMessageDetailViewController::toolbarButton(
    const std::string& imageName, const char* actionName,
    void (ZPFullscreenMessageDetailViewController::*action)()) {
    const auto image = ui::Image::imageNamed(imageName);
    // The button is as large as its image. If the image can't be found, its size is zero.
    auto button = std::make_shared<ui::Button>(ui::Rect{{0, 0}, image ? image->size : ui::Size{}});
    button->setImage(image, ui::ControlStateNormal);
    button->addTarget(this, actionName, ui::ControlEventTouchUpInside,
                      [this, action](ui::Control&) { (this->*action)(); });
    return button;
}

// Builds the buttons anew from the message's present state. shownRead_ and shownFlagged_ record
// what they display, for messageMayHaveChanged to compare and for readButtonTapped to act on, so
// they have to be set together with the icons.
void ZPFullscreenMessageDetailViewController::setupToolbarItems() {
    if (!message_) return;
    using Self = ZPFullscreenMessageDetailViewController;
    const bool inSpam = folderIDOf(*message_) == kSpamFolderID;
    const bool read = message_->isRead().value_or(false);
    const bool flagged = message_->flagged().value_or(false);
    shownRead_ = read;
    shownFlagged_ = flagged;
    replyToolbarButton_ = ui::BarButtonItem::withCustomView(
        toolbarButton("fullscreenview-icn-reply", "replyButtonTapped:", &Self::replyButtonTapped));
    spamToolbarButton_ = ui::BarButtonItem::withCustomView(
        toolbarButton(inSpam ? "fullscreenview-icn-mark-as-unspam" : "triageview-icn-markasspam",
                      "spamButtonTapped:", &Self::spamButtonTapped));
    moveToolbarButton_ = ui::BarButtonItem::withCustomView(
        toolbarButton("triageview-icn-movetofolder", "moveButtonTapped:", &Self::moveButtonTapped));
    deleteToolbarButton_ = ui::BarButtonItem::withCustomView(
        toolbarButton("triageview-icn-delete", "deleteButtonTapped:", &Self::deleteButtonTapped));
    // The icon shows what a tap will do, not the present state: a read message gets the
    // mark-as-unread image. The star and spam buttons follow the same rule.
    readToolbarButton_ = ui::BarButtonItem::withCustomView(
        toolbarButton(read ? "triageview-icn-markasunread" : "triageview-icn-markasread",
                      "readButtonTapped:", &Self::readButtonTapped));
    starToolbarButton_ = ui::BarButtonItem::withCustomView(
        toolbarButton(flagged ? "triageview-icn-markasunstar" : "triageview-icn-markasstar",
                      "starButtonTapped:", &Self::starButtonTapped));
    messageToolbar_->setItems({replyToolbarButton_, fixedSpaceBarButtonItem(15), spamToolbarButton_,
                               fixedSpaceBarButtonItem(15), moveToolbarButton_, fixedSpaceBarButtonItem(15),
                               deleteToolbarButton_, fixedSpaceBarButtonItem(24), readToolbarButton_,
                               fixedSpaceBarButtonItem(15), starToolbarButton_, fixedSpaceBarButtonItem(11)});
    // The exit button keeps to the toolbar's right end, above the items.
    messageToolbar_->bringSubviewToFront(exitButton_.get());
}

void ZPFullscreenMessageDetailViewController::messageMayHaveChanged() {
    // Built first when the page appears.
    if (!message_ || !isViewLoaded() || !readToolbarButton_) return;
    // The observer hears of saves that may have nothing to do with this message. Comparing the two
    // marks with those on display avoids replacing the buttons on each of them.
    if (message_->isRead().value_or(false) == shownRead_ &&
        message_->flagged().value_or(false) == shownFlagged_)
        return;
    setupToolbarItems();
}

// ---- cues ----------------------------------------------------------------------------------

void ZPFullscreenMessageDetailViewController::showFeatureCueOnLeft(bool left, bool right) {
    (void)view();
    // Each flag rules its own cue, so passing true and false shows the left one and hides the
    // right one. Once a cue has been shown, atLeastOneFeatureCueShown_ stays set, even after
    // hideFeatureCues.
    featureCueLeftImageView_->setHidden(!left);
    featureCueRightImageView_->setHidden(!right);
    if (left || right) atLeastOneFeatureCueShown_ = true;
}

void ZPFullscreenMessageDetailViewController::hideFeatureCues() {
    if (!isViewLoaded()) return;
    featureCueLeftImageView_->setHidden(true);
    featureCueRightImageView_->setHidden(true);
}

// ---- actions -------------------------------------------------------------------------------

void ZPFullscreenMessageDetailViewController::replyButtonTapped() {
    // Stops the timer so that the toolbar, to which the sheet is anchored, doesn't fade while the
    // user chooses. The observer set in viewWillAppear starts it again when the sheet closes.
    cancelHideToolbarTimer();
    logEvent("readingModeReplySelection");
    if (!message_ || !replyToolbarButton_) return;
    messageViewToolbarUtility_->showReplyOptionsActionSheetFromBarButtonItem(
        *replyToolbarButton_, !message_->zp_recipientsOtherThanCurrentUser().empty(), toolbarActions_.get());
}

void ZPFullscreenMessageDetailViewController::deleteButtonTapped() {
    // While a sheet is open, a tap on this button just closes it and deletes nothing; a second tap
    // is needed. The star, move, read, spam and exit buttons start with the same check.
    if (messageViewToolbarUtility_->dismissActionSheetIfVisible()) return;
    logEventWithAction("FullScreenDelete", "Delete");
    toolbarActions_->toolbarActionTrashButtonClicked();
}

void ZPFullscreenMessageDetailViewController::starButtonTapped() {
    if (messageViewToolbarUtility_->dismissActionSheetIfVisible()) return;
    logEventWithAction("FullScreenMarkStar", "MarkStar");
    toolbarActions_->changeSelectedMessagesFlagState();
}

void ZPFullscreenMessageDetailViewController::moveButtonTapped() {
    if (messageViewToolbarUtility_->dismissActionSheetIfVisible()) return;
    // The toolbar stays while a folder is being chosen. didFinishTriagingOperation and
    // didCancelTriagingOperation start the delay again.
    cancelHideToolbarTimer();
    logEventWithAction("FullScreenMove", "Move");
    toolbarActions_->toolbarActionMoveToFolderButtonClicked();
}

void ZPFullscreenMessageDetailViewController::readButtonTapped() {
    if (messageViewToolbarUtility_->dismissActionSheetIfVisible()) return;
    logEventWithAction("FullScreenMarkRead", "MarkRead");
    // What the button shows is what it does: "mark as read" marks read even
    // when the page's own mark has landed and the button not yet followed.
    toolbarActions_->markMessagesRead(!shownRead_);
}

void ZPFullscreenMessageDetailViewController::spamButtonTapped() {
    if (messageViewToolbarUtility_->dismissActionSheetIfVisible()) return;
    // The folder is looked up at the tap, and a message in the spam folder is taken out of it. In
    // any other case, no message included, the spam action runs.
    if (message_ && folderIDOf(*message_) == kSpamFolderID) {
        logEventWithAction("FullScreenUnspam", "Unspam");
        toolbarActions_->toolbarActionUnspamButtonClicked();
    } else {
        logEventWithAction("FullScreenSpam", "Spam");
        toolbarActions_->toolbarActionSpamButtonClicked();
    }
}

void ZPFullscreenMessageDetailViewController::exitFullScreenButtonTapped() {
    if (messageViewToolbarUtility_->dismissActionSheetIfVisible()) return;
    // The host may let go of the page during this call, so the page holds itself until the method
    // ends.
    const auto keep = self();
    if (auto host = delegate()) host->fullscreenDidFinishWithMessage(message_);
    logEvent("readingModeExit");
}

// ---- taps ----------------------------------------------------------------------------------

void ZPFullscreenMessageDetailViewController::didTapOnFullscreenView() {
    // A tap that comes with an open sheet or during a drag of the body isn't meant for the
    // toolbar, so its state stays as it is.
    if (messageViewToolbarUtility_->actionSheetIsVisible() || messageBodyWebView_->scrollViewIsDragging())
        return;
    // A toolbar on its way out comes back, as a hidden one would.
    if (toolbarState() == ZPFullscreenToolbarState::Visible)
        hideMessageToolbar();
    else
        showMessageToolbarThenFadeAway();
}

bool ZPFullscreenMessageDetailViewController::isAttachmentTile(const ui::View* view) const {
    return dynamic_cast<const ZPAttachmentView*>(view) || dynamic_cast<const ZPImageAttachmentView*>(view);
}

// Decides whether a touch may count as a tap that toggles the toolbar. The order matters: tagged
// views are accepted before the other checks, then the bare root view, attachment tiles and the
// toolbar's direct children are refused, and what remains, such as the body, is accepted.
bool ZPFullscreenMessageDetailViewController::shouldReceiveTouch(ui::GestureRecognizer&,
                                                                 const ui::Touch& touch) {
    const ui::View* touched = touch.view();
    if (!touched) return false;
    if (touched->tag() == kTapThroughTag) return true;
    if (isViewLoaded() && touched == view().get()) return false;
    // A tile, or a part of one, opens its attachment instead.
    for (const ui::View* v = touched; v; v = v->superview())
        if (isAttachmentTile(v)) return false;
    // Refuses direct children such as the exit button, which have actions of their own. The
    // toolbar itself isn't its own child, so a tap on its bare background still counts.
    if (touched->superview() == messageToolbar_.get()) return false;
    return true;
}

// ---- triage --------------------------------------------------------------------------------

ZPTriageMessages ZPFullscreenMessageDetailViewController::messagesToTriage() {
    if (!message_) return {};
    return {message_};
}

ZPTriagingInFolder ZPFullscreenMessageDetailViewController::triagingInFolder() {
    // No message is passed on as no folder id at all, while a message without a folder goes
    // through folderIDOf and still yields a string.
    if (!message_) return ZPTriagingManager::triagingInFolderWithFolderID(std::nullopt);
    return ZPTriagingManager::triagingInFolderWithFolderID(folderIDOf(*message_));
}

void ZPFullscreenMessageDetailViewController::willFinishTriagingOperation(ZPTriageOperation operation,
                                                                          const ZPTriageMessages& messages) {
    // The host hears only of operations that take the message out of the list; marking it read,
    // for one, need not move the host to another message. This call comes before the removal, and
    // didFinishTriagingOperation reports the end of it with the saved flag.
    if (!removesPageMessage(operation) || messages.empty()) return;
    const auto keep = self();
    if (auto host = delegate()) host->fullscreenTriageWillRemoveMessageFromView(messages.front());
}

void ZPFullscreenMessageDetailViewController::didFinishTriagingOperation(ZPTriageOperation operation,
                                                                         const ZPTriageMessages& messages,
                                                                         bool saved) {
    // The host may drop this page on the way; it lives to the end of this.
    const auto keep = self();
    if (removesPageMessage(operation) && !messages.empty()) {
        if (auto host = delegate()) host->fullscreenTriageDidFinishRemovingMessage(messages.front(), saved);
    }
    hideMessageToolbarWithDelay();
    // The operation may have changed the read mark, the star or the folder, so the buttons are
    // rebuilt to match. If the view isn't loaded there is no toolbar to fill.
    if (!messages.empty() && isViewLoaded()) setupToolbarItems();
}

void ZPFullscreenMessageDetailViewController::didCancelTriagingOperation(ZPTriageOperation,
                                                                         const ZPTriageMessages&) {
    hideMessageToolbarWithDelay();
}

bool ZPFullscreenMessageDetailViewController::hasAttachments() const {
    return message_ && !message_->attachments().empty();
}

// ---- the body's scrolling ------------------------------------------------------------------

void ZPFullscreenMessageDetailViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    // The toolbar mustn't fade under a moving finger. The delay starts again when the scroll ends,
    // in scrollViewDidEndDecelerating or bodyPanChanged.
    cancelHideToolbarTimer();
    // Zero makes the drag's first position count as no move back unless it is negative, so a new
    // drag isn't compared with where the last one stopped.
    lastScrollViewContentOffset_ = 0;
}

void ZPFullscreenMessageDetailViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    // The header's height is added so that an offset of minus that height counts as 0. With a
    // header of 120, offsets of 380, 400 and 390 become 500, 520 and 510, and the step from 520 to
    // 510, back towards the top, brings up a hidden toolbar.
    const auto position =
        static_cast<float>(scrollView.contentOffset().y + messageInfoContainer_->frame().size.height);
    if (toolbarState() == ZPFullscreenToolbarState::Hidden && position < lastScrollViewContentOffset_)
        showMessageToolbar();
    lastScrollViewContentOffset_ = position;
}

void ZPFullscreenMessageDetailViewController::scrollViewDidEndDecelerating(ui::ScrollView&) {
    hideMessageToolbarWithDelay();
}

void ZPFullscreenMessageDetailViewController::scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double) {
    logEvent("overlayMenuPinchZoom");
}

void ZPFullscreenMessageDetailViewController::bodyPanChanged(ui::GestureRecognizer& pan) {
    if (pan.state() != ui::GestureState::Ended && pan.state() != ui::GestureState::Cancelled) return;
    // The scroll view decides on a fling as the same release reaches it.
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Waits for the next turn of the main queue, when the scroll view knows whether it will go on
    // by itself. If it does, scrollViewDidEndDecelerating starts the delay; if not, or if a new
    // drag hasn't begun, it starts here.
    dispatch::Queue::main()->async([weak] {
        auto page = std::static_pointer_cast<ZPFullscreenMessageDetailViewController>(weak.lock());
        if (!page || !page->isViewLoaded()) return;
        auto& scroll = page->messageBodyWebView_->webView().scrollView();
        if (!scroll.isDecelerating() && !scroll.isDragging()) page->hideMessageToolbarWithDelay();
    });
}

// ---- attachments ---------------------------------------------------------------------------

// One section per image tile (one item each), then one section with every
// other tile. A cell shows its tile; an item is as tall as its tile and 20
// points more.
class ZPFullscreenMessageDetailViewController::AttachmentCollection
    : public ui::CollectionViewDataSource,
      public ui::CollectionViewDelegateFlowLayout {
  public:
    static constexpr double kItemPadding = 20;
    // A thumbnail at least this wide spans the collection's width.
    static constexpr double kWideThumbnail = 600;

    // Holds the page by plain reference and reads its tile arrays directly. The page owns this
    // object, so the reference stays good as long as the object does.
    explicit AttachmentCollection(ZPFullscreenMessageDetailViewController& page) : page_(page) {}

    int numberOfSectionsInCollectionView(ui::CollectionView&) override {
        // The last section is there even when it holds no tiles. Two images and three other files
        // give three sections with 1, 1 and 3 items.
        return static_cast<int>(page_.imageAttachmentViews_.size()) + 1;
    }
    int numberOfItemsInSection(ui::CollectionView&, int section) override {
        if (isImageSection(section)) return 1;
        return static_cast<int>(page_.nonImageAttachmentViews_.size());
    }
    ui::CollectionViewCellPtr cellForItemAtIndexPath(ui::CollectionView& collectionView,
                                                     ui::CollectionIndexPath indexPath) override {
        auto cell = std::dynamic_pointer_cast<ZPAttachmentThumbnailsViewCell>(
            collectionView.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
        // Covers a dequeue that yields no cell as well as one that yields a cell of another class.
        if (!cell) cell = ZPAttachmentThumbnailsViewCell::make();
        cell->setAttachmentView(tileAt(indexPath));
        return cell;
    }
    // Besides answering the size, this may resize the tile itself: an image tile with a wide
    // thumbnail is scaled to the collection's width. A repeated call at the same width gives a
    // factor of 1, so asking twice does no harm.
    std::optional<ui::Size> sizeForItemAtIndexPath(ui::CollectionView& collectionView,
                                                   ui::CollectionViewFlowLayout&,
                                                   ui::CollectionIndexPath indexPath) override {
        const ui::ViewPtr tile = tileAt(indexPath);
        if (!tile) return ui::Size{collectionView.bounds().size.width, kItemPadding};
        if (!isImageSection(indexPath.section))
            return ui::Size{tile->frame().size.width, tile->frame().size.height + kItemPadding};
        const double width = collectionView.bounds().size.width;
        auto* image = dynamic_cast<ZPImageAttachmentView*>(tile.get());
        const auto thumbnail = image ? image->thumbnailImageView().image() : nullptr;
        // The check on the tile's own width keeps the division below from dividing by zero. Before
        // its thumbnail has loaded, a tile keeps its frame, and the reload after loading asks for
        // the size again.
        if (thumbnail && thumbnail->size.width >= kWideThumbnail && tile->frame().size.width > 0) {
            // Height and width grow by the same factor. A tile of 600 by 400 in a collection 660
            // wide gets a factor of 1.1 and becomes 660 by 440, and its item is 460 tall.
            const double factor = width / tile->frame().size.width;
            ui::Rect frame = tile->frame();
            frame.size = {width, frame.size.height * factor};
            tile->setFrame(frame);
        }
        return ui::Size{width, tile->frame().size.height + kItemPadding};
    }

    static constexpr const char* kCellIdentifier = "collectionViewCell";

  private:
    bool isImageSection(int section) const {
        return section >= 0 && static_cast<std::size_t>(section) < page_.imageAttachmentViews_.size();
    }
    ui::ViewPtr tileAt(ui::CollectionIndexPath indexPath) const {
        if (isImageSection(indexPath.section)) return page_.imageAttachmentViews_[indexPath.section];
        const auto item = static_cast<std::size_t>(indexPath.item);
        // An item outside the array gives null, and a negative one turns into a very large number
        // and does the same. sizeForItemAtIndexPath then falls back to the bare padding height.
        return item < page_.nonImageAttachmentViews_.size() ? page_.nonImageAttachmentViews_[item] : nullptr;
    }

    ZPFullscreenMessageDetailViewController& page_;
};

// Runs its course once per page, after the body's load has reported back. The tiles are made
// before the collection view, because the data source counts and returns them as soon as the
// collection asks.
void ZPFullscreenMessageDetailViewController::setupAttachmentCollectionView() {
    if (!hasAttachments() || attachmentsSetUp_) return;
    attachmentsSetUp_ = true;
    loadAttachments();
    attachmentCollection_ = std::make_unique<AttachmentCollection>(*this);
    auto layout = std::make_shared<ui::CollectionViewFlowLayout>();
    attachmentCollectionView_ = std::make_shared<ui::CollectionView>(
        ui::Rect{{0, 0}, {messageBodyWebView_->frame().size.width, 0}}, layout);
    attachmentCollectionView_->setHidden(true);
    attachmentCollectionView_->setBackgroundColor(ui::Color::white());
    // The layout pass gives the collection its full content height, so it has nothing to scroll
    // itself; the tiles move with the body as its footer.
    attachmentCollectionView_->setScrollEnabled(false);
    attachmentCollectionView_->setDataSource(attachmentCollection_.get());
    attachmentCollectionView_->setDelegate(attachmentCollection_.get());
    attachmentCollectionView_->registerClassForCellWithReuseIdentifier(
        AttachmentCollection::kCellIdentifier, [] { return ZPAttachmentThumbnailsViewCell::make(); });
    messageBodyWebView_->setFooter(attachmentCollectionView_);
    attachmentCollectionView_->reloadData();
    attachmentCollectionView_->setHidden(false);
    // The collection starts with a height of 0. The layout asked for here measures its content and
    // gives it its real height.
    view()->setNeedsLayout();
}

// Sorts the attachments into image tiles and other tiles, each in the message's order, which is
// the order of the sections and items. It reads message_ without a check, so the caller must have
// made sure of it, as setupAttachmentCollectionView does through hasAttachments.
void ZPFullscreenMessageDetailViewController::loadAttachments() {
    imageAttachmentViews_.clear();
    nonImageAttachmentViews_.clear();
    const bool pad = ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
    const double side = pad ? 144 : 80;
    std::weak_ptr<ViewController> weak = weak_from_this();
    for (const auto& attachment : message_->attachments()) {
        if (ZPAttachmentUtilities::isImageType(attachment->mimeType(), attachment->name())) {
            auto tile = std::make_shared<ZPImageAttachmentView>(ui::Rect{{0, 0}, {side, side}});
            auto stopWatch = std::make_shared<ZPStopWatch>("Load attachment thumbnail in full screen");
            tile->loadImageAttachment(attachment, {600, -1}, true, [weak, stopWatch] {
                auto page = std::static_pointer_cast<ZPFullscreenMessageDetailViewController>(weak.lock());
                // A thumbnail may be ready before the collection view exists. Nothing is lost
                // then, since setupAttachmentCollectionView reloads the data once the view is in
                // place.
                if (!page || !page->attachmentCollectionView_) return;
                // The loaded thumbnail may change the item's height, so the sizes are asked for
                // again and the page is laid out at once, which also updates the footer's height.
                page->attachmentCollectionView_->reloadData();
                page->view()->setNeedsLayout();
                page->view()->layoutIfNeeded();
                stopWatch->tick();
                app::ZPReachabilityManager::sharedInstance().checkReachability([](bool reachable) {
                    LOG_INFO("Finished loading attachment, network status: {}", reachable ? 1 : 0);
                });
            });
            imageAttachmentViews_.push_back(tile);
        } else {
            auto tile = std::make_shared<ZPAttachmentView>(ui::Rect{{0, 0}, {side, side}});
            tile->setAttachment(attachment);
            nonImageAttachmentViews_.push_back(tile);
        }
    }
}

}  // namespace pellam::messageview
