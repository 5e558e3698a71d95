/*
 * Builds the compose screen as one scrolling stack (To, Cc, Bcc, subject, attachment strip, body)
 * and keeps it in step with what the user does. What callers set before the view exists waits in
 * prefill_; viewDidLoad first fills in the draft or the signature and then lays the prefill on
 * top. Events from the fields, the subject editor, the pictures and the keyboard arrive as
 * delegate calls or callbacks and mostly end in relayout, which decides what shows and where, and
 * evaluateSendButtonState, which decides whether Send works. tokenViewReceivingUserInput_ ties the
 * type-ahead list to the field being typed in, and the subject label's tag tells a real subject
 * from the placeholder. Work that may run late reaches the screen through self_, a shared cell the
 * destructor empties.
 */
#include "MessageCompose/ZPMessageComposeViewController.h"

#include <algorithm>
#include <utility>

#include "DataModel/RecordsEnvironment.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPRecipient.h"
#include "MessageCompose/Body/ComposeBodyMarkup.h"
#include "app/Common/ZPFullScreenModalActivityOverlay.h"
#include "app/Common/ZPGraphicManip.h"
#include "app/Common/ZPInterfaceOrientation.h"
#include "app/Common/ZPNavButtonResizer.h"
#include "app/Common/ZPNavigationBarDecorator.h"
#include "app/Common/ZPNavigationController.h"
#include "app/Common/ZPUILayout.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/Window.h"

namespace pellam::messagecompose {

namespace {

// One set of hooks for all compose screens, made on the first call, so it does not depend on the
// order in which static objects of other source files are built.
ZPMessageComposeShell& installedShell() {
    static ZPMessageComposeShell shell;
    return shell;
}

const ui::Color kSubjectColor = ui::Color::rgba8(16, 16, 16);
const ui::Color kSubjectPlaceholderColor = ui::Color::rgba8(104, 109, 114);
const ui::Color kSubjectRowColor = ui::Color::rgba8(244, 244, 244);
const ui::Color kSeparatorColor = ui::Color::rgba8(214, 216, 219);

// The subject row as laid out on one line, and where its label sits in it.
constexpr double kSubjectRowHeight = 44;
// The label stands in the middle of the row: 12 above it, its own 20 and 12 below make the row's
// 44.
constexpr double kSubjectLabelX = 15;
constexpr double kSubjectLabelY = 12;
constexpr double kSubjectLabelHeight = 20;
constexpr double kAttachButtonSide = 44;
constexpr double kSeparatorHeight = 1;
// A starting height. With the separator's 1 point an empty field takes 44, as much as the subject
// row.
constexpr double kTokenViewInitialHeight = 43;
// The strip's height by idiom.
constexpr double kAttachmentStripHeightPad = 154;
// The same 90 the constructor gives the strip; loadView and viewWillAppear set the height by
// idiom.
constexpr double kAttachmentStripHeightPhone = 90;
// What the bar leaves of the view above the keyboard for the type-ahead.
constexpr double kTypeAheadBarAllowance = 44;

// The input field can hold kTokenViewPlaceholder without the user having typed a thing, so a plain
// test for empty text would count that as typing. relayout relies on this to decide whether a
// folded Cc or Bcc may disappear.
bool holdsTypedText(const ZPMessageComposeTokenView& field) {
    const std::string& text = field.inputTextField().text();
    return !text.empty() && text != kTokenViewPlaceholder;
}

}  // namespace

// Replaces the whole set, so a hook left empty in the new shell falls back to the tracker even if
// the old one had it. Install it before making a screen: the constructor already logs through it.
void ZPMessageComposeViewController::setShell(ZPMessageComposeShell shell) {
    PELLAM_UI_CHECK_MAIN("the compose screen's shell");
    installedShell() = std::move(shell);
}

// Refers to the installed shell itself, not a copy, so a reference kept by a caller sees what a
// later setShell puts in.
const ZPMessageComposeShell& ZPMessageComposeViewController::shell() {
    return installedShell();
}

// The height of the row with one line of subject. resizeTextView takes it as the least height, and
// textViewDidEndEditing goes back to it.
double ZPMessageComposeViewController::heightForSubjectView() {
    return kSubjectRowHeight;
}

// ---- making it ------------------------------------------------------------------------

ZPMessageComposeViewController::ZPMessageComposeViewController()
    : self_(std::make_shared<ZPMessageComposeViewController*>(this)) {
    PELLAM_UI_CHECK_MAIN("a compose screen");
    // One or the other, so a screen view is not logged twice when a hook is installed.
    if (shell().logScreenView) {
        shell().logScreenView(kZPSpaceIDCompose);
    } else {
        app::ZPTracker::sharedInstance().logScreenViewWithSpaceID(kZPSpaceIDCompose);
    }
    setComposeSpaceID(kZPSpaceIDCompose);
    setModalTransitionStyle(ui::ModalTransitionStyle::CoverVertical);
    // Made here and not in loadView, because attachments_ works on this strip and exists before
    // the view does. The frame is provisional; loadView gives it the real width.
    attachmentView_ = std::make_shared<ZPMessageComposeAttachmentView>(ui::Rect{0, 0, 320, 90});
    attachments_ = std::make_unique<ZPMessageComposeAttachments>(attachmentView_);
    setTitle(localized("kNewEmailTitle"));
}

// The draft is only remembered here; its contents go into the fields in viewDidLoad. Until
// setupDraftFields marks it loaded, currentMessageLoaded_ keeps Send off, so a half-filled draft
// cannot be sent.
ZPMessageComposeViewController::ZPMessageComposeViewController(const std::shared_ptr<ZPMessage>& draftMessage)
    : ZPMessageComposeViewController() {
    currentMessage_ = draftMessage;
    if (draftMessage) messageManagedObjectID_ = draftMessage->objectID();
    isDraft_ = true;
    currentMessageLoaded_ = false;
}

// The cell behind self_ is emptied first. self_ is a member and still alive while this body runs,
// so a weak pointer to it can still be locked; the null inside is what tells late blocks and
// keyboard observers that the screen is going.
ZPMessageComposeViewController::~ZPMessageComposeViewController() {
    *self_ = nullptr;
    auto& centre = NotificationCenter::defaultCenter();
    for (const auto token : keyboardObservers_) centre.removeObserver(token);
    // The body view holds a plain pointer to this screen, set in viewDidLoad, which would dangle
    // if the view outlived it.
    if (bodyFieldView_) bodyFieldView_->setDelegate(nullptr);
    // The callback from viewDidLoad captures this directly, so it has to go before the screen
    // does.
    if (attachments_) attachments_->setOnChange({});
    // The picker is let go only if it still reports to this screen; a delegate someone else has
    // set since stays.
    if (imagePickerController_ && imagePickerController_->delegate() == this)
        imagePickerController_->setDelegate(nullptr);
    for (auto* sheet : {cameraActionSheet_.get(), draftActionSheet_.get(), resizeImageActionSheet_.get()})
        if (sheet) sheet->setDelegate({});
    if (alert_) alert_->setDelegate({});
}

// Wraps a block for later: calling the result posts the block to the main queue, and the block
// runs on a later turn, if the screen still exists by then. Nothing happens until the result is
// called, so tappedOnSubject calls it on the spot with "()", while tokenViewDidShowContacts hands
// it over as a completion.
std::function<void()> ZPMessageComposeViewController::onMain(
    std::function<void(ZPMessageComposeViewController&)> block) {
    std::weak_ptr<ZPMessageComposeViewController*> screen = self_;
    return [screen, block = std::move(block)] {
        dispatch::Queue::main()->async([screen, block] {
            const auto alive = screen.lock();
            if (alive && *alive) block(**alive);
        });
    };
}

bool ZPMessageComposeViewController::isPad() const {
    return ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
}

void ZPMessageComposeViewController::setComposeSpaceID(std::uint32_t spaceID) {
    composeSpaceID_ = spaceID;
    // The token fields log in the tracker's current compose space.
    app::ZPTracker::sharedInstance().setCurrentComposeSpaceId(spaceID);
}

void ZPMessageComposeViewController::logComposeAction(const std::string& event) const {
    if (shell().logComposeAction) {
        shell().logComposeAction(event, composeSpaceID_);
        return;
    }
    auto& tracker = app::ZPTracker::sharedInstance();
    // The tracker is shared, and another compose screen may have set its own space since, so this
    // screen's space is put back before the event is logged.
    tracker.setCurrentComposeSpaceId(composeSpaceID_);
    tracker.logComposeAction(event);
}

void ZPMessageComposeViewController::setRefFidRefMid(std::optional<std::string> fid,
                                                     std::optional<std::string> mid) {
    refFid_ = std::move(fid);
    refMid_ = std::move(mid);
}

// ---- filling ---------------------------------------------------------------------------

void ZPMessageComposeViewController::setupComposeWithMailto(std::vector<std::string> to,
                                                            std::vector<std::string> cc,
                                                            std::vector<std::string> bcc, std::string subject,
                                                            std::string body) {
    setComposeSpaceID(kZPSpaceIDCompose);
    // These lists replace whatever addresses were waiting, where addLozengeForToEmailAddress
    // appends. They are read once, by viewDidLoad, so this has to be called before the view loads.
    // Subject and body go through their setters, which work before and after.
    prefill_.to = std::move(to);
    prefill_.cc = std::move(cc);
    prefill_.bcc = std::move(bcc);
    // An empty subject leaves the title and any subject already set alone. The title is set
    // separately because setMessageSubject does not touch it.
    if (!subject.empty()) {
        setMessageSubject(subject);
        setTitle(subject);
    }
    if (!body.empty()) setMessageBody(body);
}

void ZPMessageComposeViewController::setupComposeWithEmail(const std::string& email) {
    setupComposeWithMailto({email}, {}, {}, {}, {});
}

// The space is switched even for a null contact; such a contact then adds no lozenge. Before the
// view exists the contact waits as a whole, not as an address, and viewDidLoad adds it after the
// plain To addresses.
void ZPMessageComposeViewController::setupComposeForContact(const ZPContactPtr& contact) {
    setComposeSpaceID(kZPSpaceIDComposeToContact);
    if (!contact) return;
    if (!isViewLoaded()) {
        prefill_.toContacts.push_back(contact);
        return;
    }
    toTokenView_->addLozengeForContact(*contact);
}

// Before the view loads the text waits, and a later call replaces it. viewDidLoad calls this again
// with the kept text, which then reaches the label. An empty subject on a loaded view brings back
// the placeholder.
void ZPMessageComposeViewController::setMessageSubject(const std::string& subject) {
    if (!isViewLoaded()) {
        prefill_.subject = subject;
        return;
    }
    if (subject.empty()) {
        showSubjectPlaceholder();
    } else {
        showSubject(subject);
    }
}

void ZPMessageComposeViewController::setMessageBody(const std::string& body) {
    if (!isViewLoaded()) {
        prefill_.body = body;
        return;
    }
    bodyFieldView_->setupBodyText(body);
}

// The quoted original is kept apart from the typed body, in its own prefill entries, so a caller
// can set both in either order. The content type travels with it, as setQuotedOriginal needs the
// two together.
void ZPMessageComposeViewController::setMessageHTMLBody(const std::string& body,
                                                        const std::optional<std::string>& contentType) {
    if (!isViewLoaded()) {
        prefill_.quotedBody = body;
        prefill_.quotedContentType = contentType;
        return;
    }
    bodyFieldView_->setQuotedOriginal(body, contentType);
}

void ZPMessageComposeViewController::fillInTokenView(ZPMessageComposeTokenView& tokenView,
                                                     const std::vector<ZPRecipientInfo>& recipients) {
    for (const auto& recipient : recipients)
        tokenView.addLozengeWithEmailText(recipient.email, recipient.name);
}

// Before the view loads, calls add up: two calls leave two addresses in prefill_.to, added in that
// order by viewDidLoad.
void ZPMessageComposeViewController::addLozengeForToEmailAddress(const std::string& email) {
    if (!isViewLoaded()) {
        prefill_.to.push_back(email);
        return;
    }
    toTokenView_->addLozengeWithEmail(email);
}

void ZPMessageComposeViewController::addLozengeForCCEmailAddress(const std::string& email) {
    if (!isViewLoaded()) {
        prefill_.cc.push_back(email);
        return;
    }
    ccTokenView_->addLozengeWithEmail(email);
}

std::uint64_t ZPMessageComposeViewController::messageTypeForSaving() const {
    return kZPMessageTypeNew;
}

// The button inside the bar item, which has to be styled and switched itself. It is null before
// the view loads, when the bar has no right item, and when the item's custom view is not a button,
// so callers test it.
ui::Button* ZPMessageComposeViewController::sendButton() const {
    if (!isViewLoaded()) return nullptr;
    // navigationItem() is not const, hence the cast; nothing is changed through it here.
    const auto& item =
        const_cast<ZPMessageComposeViewController*>(this)->navigationItem().rightBarButtonItem();
    return item ? dynamic_cast<ui::Button*>(item->customView().get()) : nullptr;
}

// ---- the view ----------------------------------------------------------------------------

void ZPMessageComposeViewController::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().applicationFrame();
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, screen.width(), screen.height()});
    view->setBackgroundColor(ui::Color::white());
    view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    const double width = view->bounds().width();

    // The rows below are all made at y 0. Their places come from relayout, which stacks them, so a
    // new row has to be added there as well as here.
    mainScrollView_ = std::make_shared<ui::ScrollView>(view->bounds());
    mainScrollView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    mainScrollView_->setAlwaysBounceVertical(true);
    mainScrollView_->setBackgroundColor(ui::Color::white());
    view->addSubview(mainScrollView_);

    const auto separator = [&] {
        auto line = std::make_shared<ui::View>(ui::Rect{0, 0, width, kSeparatorHeight});
        line->setAutoresizingMask(ui::FlexibleWidth);
        line->setBackgroundColor(kSeparatorColor);
        mainScrollView_->addSubview(line);
        return line;
    };
    const auto field = [&] {
        auto token =
            std::make_shared<ZPMessageComposeTokenView>(ui::Rect{0, 0, width, kTokenViewInitialHeight});
        token->setAutoresizingMask(ui::FlexibleWidth);
        mainScrollView_->addSubview(token);
        return token;
    };
    toTokenView_ = field();
    separatorUnderTo_ = separator();
    ccTokenView_ = field();
    separatorUnderCc_ = separator();
    bccTokenView_ = field();
    separatorUnderBcc_ = separator();

    subjectView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, kSubjectRowHeight});
    subjectView_->setAutoresizingMask(ui::FlexibleWidth);
    // The attach button takes the row's right end; the subject stops short
    // of it.
    subjectLabel_ = std::make_shared<ui::Label>(ui::Rect{
        kSubjectLabelX, kSubjectLabelY, width - kSubjectLabelX - kAttachButtonSide, kSubjectLabelHeight});
    subjectLabel_->setAutoresizingMask(ui::FlexibleWidth);
    subjectLabel_->setFont(ui::Font{"HelveticaNeue", 14});
    subjectLabel_->setBackgroundColor(std::nullopt);
    subjectView_->addSubview(subjectLabel_);
    // Added after the label, so it lies over it. It has no frame yet; viewDidLoad works one out
    // from the label's.
    subjectDisplayTextView_ = std::make_shared<ui::TextView>();
    subjectDisplayTextView_->setAutoresizingMask(ui::FlexibleWidth);
    subjectView_->addSubview(subjectDisplayTextView_);
    attachButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    attachButton_->setFrame({width - kAttachButtonSide, 0, kAttachButtonSide, kSubjectRowHeight});
    attachButton_->setAutoresizingMask(ui::FlexibleLeftMargin);
    subjectView_->addSubview(attachButton_);
    mainScrollView_->addSubview(subjectView_);
    separatorUnderSubject_ = separator();

    attachmentView_->setFrame(
        {0, 0, width, isPad() ? kAttachmentStripHeightPad : kAttachmentStripHeightPhone});
    attachmentView_->setAutoresizingMask(ui::FlexibleWidth);
    mainScrollView_->addSubview(attachmentView_);

    bodyFieldView_ = std::make_shared<compose::ZPMessageComposeBodyFieldView>(
        ui::Rect{0, 0, width, compose::ZPMessageComposeBodyFieldView::kMinimumHeight});
    bodyFieldView_->setAutoresizingMask(ui::FlexibleWidth);
    mainScrollView_->addSubview(bodyFieldView_);

    // Until the keyboard reports its frame, half the view is taken as free: a view 460 high gives
    // 230 - 44 = 186. The lower bound of 0 matters for a view under 88 points high, where the
    // result would be negative.
    contactTypeAheadContainer_ = std::make_shared<ui::View>(
        ui::Rect{0, 0, width, std::max(0.0, view->bounds().height() / 2 - kTypeAheadBarAllowance)});
    contactTypeAheadContainer_->setAutoresizingMask(ui::FlexibleWidth);
    contactTypeAheadContainer_->setBackgroundColor(ui::Color::white());
    contactTypeAheadContainer_->setHidden(true);
    // The results table is the type-ahead controller's own view.
    contactsTypeAheadResultsViewController_ = std::make_shared<ZPContactTypeAheadResultsViewController>();
    contactsTypeAheadResultsTableView_ = contactsTypeAheadResultsViewController_->tableViewPtr();
    contactsTypeAheadResultsTableView_->setFrame(contactTypeAheadContainer_->bounds());
    contactsTypeAheadResultsTableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    contactTypeAheadContainer_->addSubview(contactsTypeAheadResultsTableView_);
    shadowViewForTypeAhead_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, width, 4});
    shadowViewForTypeAhead_->setAutoresizingMask(ui::FlexibleWidth);
    contactTypeAheadContainer_->addSubview(shadowViewForTypeAhead_);
    // Added after the rows, so the list is drawn over any of them it overlaps.
    mainScrollView_->addSubview(contactTypeAheadContainer_);

    // These two are made here but get their place, images and actions in viewDidLoad, where they
    // join the To row.
    expandCcBccButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    expandCcBccHelperLabel_ = std::make_shared<ui::Label>();
    // Handed over last, when the members that the setters and relayout use have all been made.
    setView(view);
}

void ZPMessageComposeViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    keyboardObservers_.clear();
    // Shares ownership with the screen's own shared pointer while pointing at this exact type. The
    // screen must therefore already be held by a shared_ptr when its view loads; otherwise
    // shared_from_this throws.
    const std::shared_ptr<ZPMessageComposeViewController> me(shared_from_this(),
                                                             this);  // the delegates' weak anchor
    const std::weak_ptr<MessageComposeTokenViewDelegate> tokenDelegate =
        std::shared_ptr<MessageComposeTokenViewDelegate>(me, this);

    // Field titles and delegates.
    toTokenView_->setTitle(localized("kTOField"));
    ccTokenView_->setTitle(localized("kCCField"));
    bccTokenView_->setTitle(localized("kBCCField"));
    for (auto* field : {toTokenView_.get(), ccTokenView_.get(), bccTokenView_.get()})
        field->setDelegate(tokenDelegate);
    bodyFieldView_->setDelegate(this);

    // The expand control sits in the To row, which leaves it room.
    expandCcBccButton_->setFrame({toTokenView_->toggleButtonOffsetX(), 20, 12, 8});
    expandCcBccButton_->setImage(ui::Image::imageNamed(kExpandArrowImageName), ui::ControlStateNormal);
    expandCcBccButton_->setImage(ui::Image::imageNamed(kExpandArrowDisabledImageName),
                                 ui::ControlStateDisabled);
    expandCcBccButton_->setImage(ui::Image::imageNamed(kExpandArrowOpenImageName), ui::ControlStateSelected);
    expandCcBccButton_->addTarget(this, "expandCcBcc", ui::ControlEventTouchUpInside,
                                  [this](ui::Control&) { expandCcBcc(); });
    toTokenView_->addSubview(expandCcBccButton_);
    toTokenView_->setAdditionalInputAndInitialLozengePadding(expandCcBccButton_->frame().width());

    // The whole title area toggles Cc and Bcc too.
    expandCcBccHelperLabel_->setFrame({0, 0, toTokenView_->toggleButtonOffsetX(), 30});
    expandCcBccHelperLabel_->setBackgroundColor(std::nullopt);
    expandCcBccHelperLabel_->setUserInteractionEnabled(true);
    // Setting the centre moves the frame set above: in a row 43 high the 30-point area runs from
    // 6.5 to 36.5.
    expandCcBccHelperLabel_->setCenter({20, toTokenView_->bounds().height() / 2});
    expandCcBccHelperLabel_->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { expandCcBcc(); }));
    toTokenView_->addSubview(expandCcBccHelperLabel_);

    // The subject row: a label that takes taps, and over it the editor.
    subjectLabel_->setUserInteractionEnabled(true);
    subjectLabel_->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { tappedOnSubject(); }));
    // Tab stops at the subject between the recipients and the body.
    subjectLabel_->setKeyboardFocusAction([weak = std::weak_ptr<ZPMessageComposeViewController*>(self_)] {
        const auto alive = weak.lock();
        return alive && *alive && (*alive)->subjectReachedWithKeyboard();
    });
    subjectView_->setBackgroundColor(kSubjectRowColor);
    const ui::Rect label = subjectLabel_->frame();
    subjectDisplayTextView_->setFont(ui::Font{"HelveticaNeue", 14});
    subjectDisplayTextView_->setTextColor(kSubjectColor);
    subjectDisplayTextView_->setBackgroundColor(std::nullopt);
    subjectDisplayTextView_->setScrollEnabled(false);
    // The editor stands 7.5 points left of the label; its text starts where
    // the label's did, so the subject does not jump as editing begins.
    subjectDisplayTextView_->setTextContainerInset(
        {ui::TextView::kVerticalInset, 7.5 - ui::TextView::kLinePadding, ui::TextView::kVerticalInset, 0});
    // One line of text and the inset above and below it, measured from the font so that the editor
    // fits whatever line height the platform gives.
    const double editorHeight =
        ui::TextMeasurer::current().metrics(subjectDisplayTextView_->font()).lineHeight +
        2 * ui::TextView::kVerticalInset;
    // For a width of 320 the label is at x 15 and 261 wide, so the editor runs from 7.5 to 273.5
    // and stays clear of the attach button at 276. Its text starts at 7.5 + 7.5 = 15, the label's
    // x. Whatever its height, the editor's middle is at y 19, 3 above the label's.
    subjectDisplayTextView_->setFrame({label.origin.x - 7.5,
                                       label.origin.y - 3 - (editorHeight - kSubjectLabelHeight) / 2,
                                       label.width() + 5, editorHeight});
    subjectDisplayTextView_->setHidden(true);
    subjectDisplayTextView_->setText("");
    subjectDisplayTextView_->setDelegate(std::shared_ptr<ui::TextViewDelegate>(me, this));

    attachButton_->setImage(ui::Image::imageNamed(kAttachButtonImageName), ui::ControlStateNormal);
    attachButton_->addTarget(this, "cameraButtonClicked:", ui::ControlEventTouchUpInside,
                             [this](ui::Control&) { cameraButtonClicked(); });

    // The type-ahead results fill their container; their address pickers
    // show over the whole screen.
    contactsTypeAheadResultsTableView_->setFrame(contactTypeAheadContainer_->bounds());
    contactsTypeAheadResultsViewController_->setDelegate(std::shared_ptr<ContactTypeAheadDelegate>(me, this));
    contactsTypeAheadResultsViewController_->setViewToDisplayActionsheetFrom(view());

    // Has to come before the signature below, which is read from this account.
    currentAccount_ = ZPAccount::currentAccountForMainQueue();

    // The bar: Send (off until there is someone to send to) and cancel.
    navigationItem().setRightBarButtonItem(app::ZPGraphicManip::navBarButtonItemWithTitle(
        localized("kSendButtonTitle"), {this, "send", [this] { send(); }}));
    // Comes after the item is in the bar, since without one evaluateSendButtonState returns at
    // once.
    evaluateSendButtonState();
    navigationItem().setLeftBarButtonItem(app::ZPGraphicManip::navBarButtonItemWithIcon(
        ui::Image::imageNamed(kComposeCancelImageName), {this, "cancel", [this] { cancel(); }}));

    // A new message gets the account's signature; one opened on an existing message gets that
    // message's contents instead. Both come before the prefill, so a prefilled subject replaces
    // the draft's and prefilled addresses follow the draft's.
    if (currentMessage_) {
        setupCurrentMessage();
    } else {
        setupSignature();
    }

    // What callers filled in before the view was there.
    Prefill prefill = std::move(prefill_);
    // Moving from an optional leaves it holding a value, so without this reset the subject and
    // body would still look set, with their contents gone.
    prefill_ = {};
    // An address the field refuses stays as an undeliverable lozenge, for
    // the user to mend, rather than going missing from the message.
    const auto fill = [](ZPMessageComposeTokenView& field, const std::vector<std::string>& addresses) {
        for (const auto& address : addresses) field.addLozengeWithEmail(address);
    };
    fill(*toTokenView_, prefill.to);
    for (const auto& contact : prefill.toContacts) toTokenView_->addLozengeForContact(*contact);
    fill(*ccTokenView_, prefill.cc);
    fill(*bccTokenView_, prefill.bcc);
    if (prefill.subject) setMessageSubject(*prefill.subject);
    if (prefill.body) bodyFieldView_->setupBodyText(*prefill.body);
    if (prefill.quotedBody) bodyFieldView_->setQuotedOriginal(*prefill.quotedBody, prefill.quotedContentType);
    // Settles the label for good: with no subject from the draft or the prefill its tag is not the
    // subject's, and it gets the placeholder.
    setupSubjectLabelFromText();

    // Set after the draft's pictures were handed over, so changes during the setup above do not
    // call back into a half-filled screen; the relayout below covers them. The callback holds this
    // directly, and the destructor removes it.
    attachments_->setOnChange([this] {
        evaluateSendButtonState();
        relayout();
        picturesSettled();
    });
    relayout();
    activityOverlay_ = std::make_shared<app::ZPFullScreenModalActivityOverlay>();
    app::ZPNavigationBarDecorator::sharedInstance().addEdges(navigationItem());
}

void ZPMessageComposeViewController::setupCurrentMessage() {
    // A draft also gets its original body back through setupOriginalBody. For another message only
    // the fields are filled here, and setupAttachments then marks its pictures as carried over,
    // not its own.
    if (isDraft_) {
        setupDraftFields();
        setupOriginalBody();
    } else {
        setupFields();
    }
    setupAttachments();
}

void ZPMessageComposeViewController::setupFields() {
    setupDraftFields();
}

void ZPMessageComposeViewController::setupDraftFields() {
    const auto& draft = currentMessage_;
    if (!draft) return;
    // Each entry is dereferenced without a test, so the draft's lists must not hold null
    // recipients.
    const auto infos = [](const std::vector<std::shared_ptr<ZPRecipient>>& list) {
        std::vector<ZPRecipientInfo> out;
        for (const auto& r : list) out.push_back(ZPRecipientInfo::initWithRecipient(*r));
        return out;
    };
    fillInTokenView(*toTokenView_, infos(draft->to()));
    fillInTokenView(*ccTokenView_, infos(draft->cc()));
    fillInTokenView(*bccTokenView_, infos(draft->bcc()));
    // A draft without a subject counts as one with an empty subject: label and title stay as they
    // are, and viewDidLoad shows the placeholder later.
    const std::string subject = draft->subject().value_or("");
    if (!subject.empty()) {
        showSubject(subject);
        // As while it was typed.
        setTitle(subject);
    }
    // The kept body is the typed text in its HTML form: read back without a
    // page (no script runs, nothing is fetched).
    bodyFieldView_->setupBodyText(compose::reopenedBodyText(draft->body().value_or("")));
    // Last, with the recipients and the body in place, because it lets Send come on.
    setCurrentMessageLoaded(true);
}

void ZPMessageComposeViewController::setupAttachments() {
    if (currentMessage_)
        attachments_->setupAttachments(currentMessage_, isDraft_ ? ZPAttachmentOwnership::Own
                                                                 : ZPAttachmentOwnership::CarriedFromAnother);
}

// Needs currentAccount_ and the body view, so viewDidLoad calls it after both are there. A setting
// that was never made counts as off.
void ZPMessageComposeViewController::setupSignature() {
    if (!currentAccount_ || !currentAccount_->enableSig().value_or(false)) return;
    bodyFieldView_->setupSignature(currentAccount_->getAccountSignature());
}

void ZPMessageComposeViewController::setFirstTimeFirstResponder() {
    toTokenView_->becomeFirstResponder();
}

// Loading done can turn Send on, so the button is worked out again. Passing false changes the flag
// alone; the button follows at the next evaluation.
void ZPMessageComposeViewController::setCurrentMessageLoaded(bool loaded) {
    currentMessageLoaded_ = loaded;
    if (loaded) evaluateSendButtonState();
}

// ---- appearing -----------------------------------------------------------------------------

void ZPMessageComposeViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    auto& centre = NotificationCenter::defaultCenter();
    const std::weak_ptr<ZPMessageComposeViewController*> weak = self_;
    // Registered once per appearance: viewWillDisappear empties the list, and a second call
    // without a disappearance in between adds nothing. Twice registered, each keyboard change
    // would lay the screen out twice.
    if (keyboardObservers_.empty()) {
        keyboardObservers_.push_back(centre.addObserver(
            ui::kKeyboardDidChangeFrameNotification, nullptr, [weak](const Notification& n) {
                if (const auto alive = weak.lock(); alive && *alive) (*alive)->keyboardFrameChanged(n);
            }));
        keyboardObservers_.push_back(
            centre.addObserver(ui::kKeyboardDidHideNotification, nullptr, [weak](const Notification&) {
                if (const auto alive = weak.lock(); alive && *alive) (*alive)->keyboardDidHide();
            }));
    }
    resizeNavButtonsWithOrientation(ui::Application::sharedApplication().statusBarOrientation());
    ui::Rect strip = attachmentView_->frame();
    strip.size.height = isPad() ? kAttachmentStripHeightPad : kAttachmentStripHeightPhone;
    attachmentView_->setFrame(strip);
    relayout();
}

void ZPMessageComposeViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Focus needs the window, which the view has from here on.
    if (!firstResponderPlaced_) {
        // The view appears again when a screen shown over it closes. The flag keeps that from
        // pulling the focus back to To while the user was busy in another field.
        firstResponderPlaced_ = true;
        setFirstTimeFirstResponder();
    }
    evaluateSendButtonState();
    foldEmptyInputRows();
    relayout();
}

void ZPMessageComposeViewController::foldEmptyInputRows() {
    // Each field is laid out at once, so the stack below goes by its new
    // height.
    for (auto* field : {toTokenView_.get(), ccTokenView_.get(), bccTokenView_.get()}) {
        field->resizeTokenViewToFitExtraSpace();
        field->layoutIfNeeded();
    }
}

void ZPMessageComposeViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    auto& centre = NotificationCenter::defaultCenter();
    // While another screen covers this one, its keyboard must not resize the rows here.
    // viewWillAppear registers again.
    for (const auto token : keyboardObservers_) centre.removeObserver(token);
    keyboardObservers_.clear();
}

void ZPMessageComposeViewController::keyboardFrameChanged(const Notification& notification) {
    // The pointer form of any_cast gives null for other contents instead of throwing, so a
    // notification without keyboard details is ignored.
    const auto* info = std::any_cast<ui::KeyboardInfo>(&notification.userInfo);
    if (!info || !isViewLoaded()) return;
    // What the keyboard covers of this view: on a tablet's page sheet that
    // is less than its whole height.
    const ui::Rect keyboard = view()->convertRectFromView(info->frameEnd, nullptr);
    const ui::Rect bounds = view()->bounds();
    // In a view 460 high with the keyboard's top at 244, 460 - 244 = 216 points are covered: the
    // scroll view becomes 244 high and the type-ahead 460 - 216 - 44 = 200. A keyboard wholly
    // below the view would give a negative number, taken as 0, and no more than the view's height
    // can be covered.
    const double covered = std::clamp(bounds.maxY() - keyboard.minY(), 0.0, bounds.height());
    mainScrollView_->setFrame({0, 0, bounds.width(), bounds.height() - covered});
    ui::Rect container = contactTypeAheadContainer_->frame();
    container.size.height = std::max(0.0, bounds.height() - covered - kTypeAheadBarAllowance);
    contactTypeAheadContainer_->setFrame(container);
    relayout();
}

// Gives the scroll view the whole area again. The type-ahead container keeps its last height until
// the next keyboard frame arrives.
void ZPMessageComposeViewController::keyboardDidHide() {
    if (!isViewLoaded()) return;
    mainScrollView_->setFrame(view()->bounds());
    relayout();
}

// ---- rotation and the bar ------------------------------------------------------------------

void ZPMessageComposeViewController::resizeNavButtonsWithOrientation(ui::InterfaceOrientation orientation) {
    const bool landscape = orientation != ui::InterfaceOrientation::Portrait;
    app::ZPNavButtonResizer::resizeNavButton(navigationItem().leftBarButtonItem(), landscape);
    app::ZPNavButtonResizer::resizeNavButton(navigationItem().rightBarButtonItem(), landscape);
    if (isPad()) return;
    auto* button = sendButton();
    if (!button) return;
    const bool portrait = !app::ZPIsLandscapeOrientation(orientation);
    // The order counts: sizeToFit measures the title in the font just set, and the extra 20 points
    // of width come after it, as it would take them away again. A button that fits at 31 points
    // ends 51 wide, and 44 or 32 high.
    button->titleLabel().setFont(ui::Font::boldSystemFontOfSize(portrait ? 13 : 10));
    button->sizeToFit();
    ui::Rect frame = button->frame();
    frame.size.width += 20;
    frame.size.height = portrait ? 44 : 32;
    button->setFrame(frame);
}

void ZPMessageComposeViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                      double duration) {
    ui::ViewController::willRotateToInterfaceOrientation(orientation, duration);
    resizeNavButtonsWithOrientation(orientation);
    // The counterpart of foldEmptyInputRows, which runs when the turn is over.
    for (auto* field : {toTokenView_.get(), ccTokenView_.get(), bccTokenView_.get()})
        field->resizeTokenViewToIncludeExtraSpace();
}

void ZPMessageComposeViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    ui::ViewController::didRotateFromInterfaceOrientation(from);
    foldEmptyInputRows();
    relayout();
    // A sheet up across the turn is shown again for the new layout, with
    // the tag it had: a resize before keeping must not come back as one
    // before sending.
    if (resizeImageActionSheet_ && resizeImageActionSheet_->isVisible()) {
        // Read before the sheet is let go below. The delegate is cleared before the dismissal too,
        // so that taking the old sheet down is not reported as the user's choice.
        const int tag = resizeImageActionSheet_->tag();
        resizeImageActionSheet_->setDelegate({});
        resizeImageActionSheet_->dismissWithClickedButtonIndex(-1, false);
        resizeImageActionSheet_.reset();
        showResizeImageActionSheetWithTag(tag);
    }
}

// ---- subject ---------------------------------------------------------------------------------

void ZPMessageComposeViewController::showSubject(const std::string& subject) {
    subjectLabel_->setText(subject);
    subjectLabel_->setTextColor(kSubjectColor);
    // The tag, not the text, says whether the label holds a subject: saving, the dirty check and
    // the editor all go by it. Text and tag therefore have to change together.
    subjectLabel_->setTag(kSubjectLabelTagSubject);
}

void ZPMessageComposeViewController::showSubjectPlaceholder() {
    subjectLabel_->setText(localized("kSubjectField"));
    subjectLabel_->setTextColor(kSubjectPlaceholderColor);
    subjectLabel_->setTag(kSubjectLabelTagPlaceholder);
}

// Brings text, colour and tag into agreement. A label tagged as a subject with "Hi" in it keeps
// "Hi"; one tagged so but empty, or tagged otherwise, gets the placeholder.
void ZPMessageComposeViewController::setupSubjectLabelFromText() {
    if (subjectLabel_->tag() == kSubjectLabelTagSubject && !subjectLabel_->text().empty()) {
        showSubject(subjectLabel_->text());
    } else {
        showSubjectPlaceholder();
    }
}

// The placeholder's words must not be saved as a subject, so its tag gives an empty one. During
// editing the label is hidden but textViewDidChange keeps its text and tag current, so a save in
// mid-typing gets what has been typed so far.
std::string ZPMessageComposeViewController::subjectForSaving() const {
    if (!subjectLabel_ || subjectLabel_->tag() == kSubjectLabelTagPlaceholder) return "";
    return subjectLabel_->text();
}

void ZPMessageComposeViewController::showSubjectEditor() {
    subjectLabel_->setHidden(true);
    subjectDisplayTextView_->setHidden(false);
    // The label's subject is copied when the editor is still empty, as after a prefill or a draft.
    // Text already in the editor stays, and the placeholder's words are not offered for editing.
    if (subjectLabel_->tag() != kSubjectLabelTagPlaceholder && !subjectLabel_->text().empty() &&
        subjectDisplayTextView_->text().empty())
        subjectDisplayTextView_->setText(subjectLabel_->text());
}

void ZPMessageComposeViewController::tappedOnSubject() {
    logComposeAction("subjectTapped");
    showSubjectEditor();
    // On the next turn, once the editor shows.
    onMain([](ZPMessageComposeViewController& screen) {
        screen.subjectDisplayTextView().becomeFirstResponder();
    })();
    resizeTextView();
}

bool ZPMessageComposeViewController::subjectReachedWithKeyboard() {
    showSubjectEditor();
    // At once: the next key typed is the subject's.
    const bool editing = subjectDisplayTextView_->becomeFirstResponder();
    // If the editor refuses the focus, no end of editing will follow to bring the label back, so
    // that step is run by hand.
    if (!editing) textViewDidEndEditing(*subjectDisplayTextView_);
    resizeTextView();
    return editing;
}

bool ZPMessageComposeViewController::textViewShouldChangeTextInRange(ui::TextView& textView, ui::TextRange,
                                                                     const std::string& replacement) {
    if (&textView != subjectDisplayTextView_.get()) return true;
    // The Return key arrives as a lone line end and moves on to the body. Pasted text with line
    // ends among other characters passes here, and textViewDidChange cleans it.
    if (replacement == "\n") {
        bodyFieldView_->becomeFirstResponder();
        return false;
    }
    return true;
}

void ZPMessageComposeViewController::textViewDidChange(ui::TextView& textView) {
    if (&textView != subjectDisplayTextView_.get()) return;
    std::string text = textView.text();
    if (text.find('\n') != std::string::npos) {
        // A subject is one line: a pasted "Lunch\nFriday" becomes "Lunch Friday". The text is set
        // back only when it held a line end, so ordinary typing is left undisturbed.
        std::replace(text.begin(), text.end(), '\n', ' ');
        textView.setText(text);
    }
    setTitle(text.empty() ? localized("kNewEmailTitle") : text);
    // Emptying the editor turns the tag back at once, so the message counts as having no subject
    // even before editing ends. The placeholder's words return in textViewDidEndEditing, when the
    // label shows again.
    subjectLabel_->setTag(text.empty() ? kSubjectLabelTagPlaceholder : kSubjectLabelTagSubject);
    subjectLabel_->setText(text);
    resizeTextView();
}

void ZPMessageComposeViewController::textViewDidEndEditing(ui::TextView& textView) {
    if (&textView != subjectDisplayTextView_.get()) return;
    const std::string text = textView.text();
    if (text.empty()) {
        showSubjectPlaceholder();
    } else {
        showSubject(text);
    }
    subjectLabel_->setHidden(false);
    subjectDisplayTextView_->setHidden(true);
    ui::Rect row = subjectView_->frame();
    // The label shows one line, so the row goes back to 44 however far the editor had stretched
    // it.
    row.size.height = heightForSubjectView();
    subjectView_->setFrame(row);
    relayoutWithAnimation();
}

void ZPMessageComposeViewController::resizeTextView() {
    const double content = subjectDisplayTextView_->contentSize().height;
    ui::Rect row = subjectView_->frame();
    // The row follows the text but not below 44: content 61 high gives a row of 61, content 33
    // high a row of 44. The editor below grows with the content and does not shrink back here.
    row.size.height = std::max(content, heightForSubjectView());
    subjectView_->setFrame(row);
    if (!subjectDisplayTextView_->isHidden()) {
        ui::Rect editor = subjectDisplayTextView_->frame();
        editor.size.height = std::max(editor.height(), content);
        subjectDisplayTextView_->setFrame(editor);
    }
    relayoutWithAnimation();
}

// ---- Cc and Bcc, layout ------------------------------------------------------------------------

void ZPMessageComposeViewController::expandCcBcc() {
    logComposeAction("TOButtonTapped");
    // The button's selected state is itself the record of whether Cc and Bcc are unfolded;
    // relayout reads it from there.
    expandCcBccButton_->setSelected(!expandCcBccButton_->isSelected());
    relayoutWithAnimation();
}

// Works out afresh which rows show and stacks them, from the state of the fields, the expand
// button, the strip and the type-ahead container. It keeps nothing between calls, so it can be run
// after any change; code that changes one of these has to call it.
void ZPMessageComposeViewController::relayout() {
    if (!isViewLoaded()) return;
    const bool typeAhead = !contactTypeAheadContainer_->isHidden();
    const bool expanded = expandCcBccButton_->isSelected();
    std::vector<std::shared_ptr<ui::View>> views;
    std::vector<ZPMessageComposeTokenView*> fields;

    views.push_back(toTokenView_);
    views.push_back(separatorUnderTo_);
    fields.push_back(toTokenView_.get());
    // The list goes right under the field being typed in, whichever of the three that is, and
    // pushes what follows down.
    if (tokenViewReceivingUserInput_ == toTokenView_.get()) views.push_back(contactTypeAheadContainer_);

    // A field with a lozenge stays shown, so once both Cc and Bcc have one there is nothing left
    // to fold and the button is switched off. With one of them empty it still has work to do.
    expandCcBccButton_->setEnabled(ccTokenView_->lozenges().empty() || bccTokenView_->lozenges().empty());

    const std::pair<std::shared_ptr<ZPMessageComposeTokenView>, std::shared_ptr<ui::View>> lower[] = {
        {ccTokenView_, separatorUnderCc_}, {bccTokenView_, separatorUnderBcc_}};
    for (const auto& [field, line] : lower) {
        // Text left typed in a folded field keeps it shown: what Send or
        // Keep makes of it must be where the user can see it.
        const bool hidden = !expanded && field->lozenges().empty() && !holdsTypedText(*field);
        field->setHidden(hidden);
        line->setHidden(hidden);
        views.push_back(field);
        views.push_back(line);
        fields.push_back(field.get());
        if (tokenViewReceivingUserInput_ == field.get()) views.push_back(contactTypeAheadContainer_);
    }
    // A separate pass after the loop above: moving the focus up from Bcc asks whether Cc is
    // hidden, so both must have been decided first. Without it, typing would go into a row no
    // longer seen.
    for (auto* field : fields)
        if (field->isHidden() && field->isFirstResponder())
            moveFirstResponderToTokenViewAboveTokenView(*field);

    // While the list is open the subject, the strip and the body give way to it. The strip stays
    // hidden besides when it has no pictures.
    subjectView_->setHidden(typeAhead);
    separatorUnderSubject_->setHidden(typeAhead);
    views.push_back(subjectView_);
    views.push_back(separatorUnderSubject_);
    attachmentView_->setHidden(attachmentView_->numberOfThumbnails() == 0 || typeAhead);
    views.push_back(attachmentView_);
    bodyFieldView_->setHidden(typeAhead);
    views.push_back(bodyFieldView_);

    const ui::Size size = app::ZPUILayout::floatLayoutViews(views, 1, 0, {0, 0});
    // The stack's full height makes the content scroll; the width is the scroll view's own, so it
    // does not scroll sideways.
    mainScrollView_->setContentSize({mainScrollView_->bounds().width(), size.height});
    // The type-ahead scrolled the typed row to the top; once it has gone a
    // short message must not stay scrolled past its end.
    if (!typeAhead) {
        const ui::Point most = mainScrollView_->maximumContentOffset();
        if (mainScrollView_->contentOffset().y > most.y)
            mainScrollView_->setContentOffset({0, most.y}, false);
    }
}

void ZPMessageComposeViewController::relayoutWithAnimation() {
    ui::View::animateWithDuration(0.3, [this] { relayout(); });
}

// Goes one shown field up: from Bcc to Cc if that is visible, else to To; from Cc to To. For To
// itself nothing happens, as it has no field above it.
void ZPMessageComposeViewController::moveFirstResponderToTokenViewAboveTokenView(
    ZPMessageComposeTokenView& tokenView) {
    if (&tokenView == bccTokenView_.get() && !ccTokenView_->isHidden()) {
        ccTokenView_->becomeFirstResponder();
    } else if (&tokenView != toTokenView_.get()) {
        toTokenView_->becomeFirstResponder();
    }
}

void ZPMessageComposeViewController::setTypeAheadHidden(bool hidden) {
    // This shows or hides the container and sets what goes with it, but moves no rows: relayout
    // has to follow, and reads the list's state from this flag.
    contactTypeAheadContainer_->setHidden(hidden);
    // While the list covers the lower fields the screen stays where the
    // typed row is, and the title area takes no taps.
    mainScrollView_->setScrollEnabled(hidden);
    expandCcBccButton_->setUserInteractionEnabled(hidden);
    expandCcBccHelperLabel_->setUserInteractionEnabled(hidden);
    // With the list open the button takes no taps but is not disabled, so the disabled arrow is
    // set for its normal and selected states. Closing the list puts both proper arrows back.
    expandCcBccButton_->setImage(
        ui::Image::imageNamed(hidden ? kExpandArrowImageName : kExpandArrowDisabledImageName),
        ui::ControlStateNormal);
    expandCcBccButton_->setImage(
        ui::Image::imageNamed(hidden ? kExpandArrowOpenImageName : kExpandArrowDisabledImageName),
        ui::ControlStateSelected);
}

void ZPMessageComposeViewController::scrollInputTextFieldForTokenViewToTop(
    ZPMessageComposeTokenView& tokenView) {
    // The input row's place in the scrolled content. If that row has no lozenge and is not the
    // first, the target is one row higher, so the lozenges above it stay in sight: a field at 44
    // with input at 60 and rows of 30 gives 44 + 60 - 30 = 74.
    double target = tokenView.frame().origin.y + tokenView.userInputOffsetY();
    if (!tokenView.lozengePresentOnLastRow() && tokenView.userInputOffsetY() > tokenView.heightOfRow())
        target -= tokenView.heightOfRow();
    // Scrolls down only; a screen already at or past the target stays where it is.
    if (mainScrollView_->contentOffset().y < target) mainScrollView_->setContentOffset({0, target}, true);
}

// ---- the fields' delegate ------------------------------------------------------------------------

void ZPMessageComposeViewController::tokenViewDidResize(ZPMessageComposeTokenView&) {
    relayout();
}

void ZPMessageComposeViewController::tokenViewWillAddLozenge(ZPMessageComposeTokenView&,
                                                             ZPMessageComposeLozengeView&) {
    // What was typed to find the address goes as its lozenge comes. The pointer is null when
    // viewDidLoad fills the fields, as none is being edited then.
    if (tokenViewReceivingUserInput_) tokenViewReceivingUserInput_->clearInputText();
}

void ZPMessageComposeViewController::tokenViewDidAddLozenge(ZPMessageComposeTokenView&,
                                                            ZPMessageComposeLozengeView&) {
    evaluateSendButtonState();
    // Each new address starts from the full lists.
    contactsTypeAheadResultsViewController_->clearTypeAheadResults();
    setTypeAheadHidden(true);
    relayout();
}

void ZPMessageComposeViewController::tokenViewDidRemoveLozenge(ZPMessageComposeTokenView&,
                                                               ZPMessageComposeLozengeView&) {
    evaluateSendButtonState();
}

void ZPMessageComposeViewController::tokenViewDidShowContacts(ZPMessageComposeTokenView& field) {
    auto list = std::make_shared<ZPContactsListViewController>();
    list->setupWithDelegateForTokenView(
        std::shared_ptr<MessageComposeViewControllerDelegate>(shared_from_this(), this),
        field.shared_from_this());
    // The fields' alerts are held back from before the list is presented until the presentation
    // has finished, not until the list closes. onMain drops the release if the screen has gone by
    // then.
    suppressAlertViewInTokenViews(true);
    auto container = std::make_shared<app::ZPNavigationController>(list);
    presentViewController(container, true, onMain([](ZPMessageComposeViewController& screen) {
                              screen.suppressAlertViewInTokenViews(false);
                          }));
}

void ZPMessageComposeViewController::createLozengeForTokenView(ui::View& tokenView,
                                                               const ZPContactPtr& contact) {
    PELLAM_UI_CHECK_MAIN("a picked contact");
    if (!contact) return;
    // The picker hands back a plain view, so the field is found by its address among the three. A
    // view that is none of them adds nothing and is logged.
    for (const auto& field : {toTokenView_, ccTokenView_, bccTokenView_})
        if (field && field.get() == &tokenView) {
            field->addLozengeForContact(*contact);
            return;
        }
    LOG_WARN("a picked contact for a field this screen does not have");
}

void ZPMessageComposeViewController::tokenViewDidBeginEditing(ZPMessageComposeTokenView& field) {
    if (&field == toTokenView_.get()) {
        logComposeAction("TOFieldEntered");
    } else if (&field == ccTokenView_.get()) {
        logComposeAction("CCFieldEntered");
    } else {
        logComposeAction("BCCFieldEntered");
    }
    // Set before relayout, which uses it to place the type-ahead list. The list itself stays
    // closed until something is typed.
    tokenViewReceivingUserInput_ = &field;
    setTypeAheadHidden(true);
    relayout();
}

void ZPMessageComposeViewController::tokenViewDidChangeText(ZPMessageComposeTokenView& field,
                                                            const std::string& text) {
    contactsTypeAheadResultsViewController_->showTypeAheadResultsForQuery(text);
    if (!text.empty()) {
        // Opening happens with the first character; later ones just refresh the results, so the
        // screen does not scroll at each key. relayout comes before the scrolling, which reads the
        // field's new frame.
        if (contactTypeAheadContainer_->isHidden()) {
            setTypeAheadHidden(false);
            relayout();
            scrollInputTextFieldForTokenViewToTop(field);
        }
    } else {
        setTypeAheadHidden(true);
        relayout();
    }
}

void ZPMessageComposeViewController::tokenViewDidEndEditing(ZPMessageComposeTokenView&) {
    setTypeAheadHidden(true);
    contactsTypeAheadResultsViewController_->clearTypeAheadResults();
    // Cleared before relayout, so the list's container drops out of the stack, and a contact
    // chosen after this point is ignored.
    tokenViewReceivingUserInput_ = nullptr;
    relayout();
}

void ZPMessageComposeViewController::contactTypeAheadDidSelectContact(const ZPContactPtr& contact) {
    PELLAM_UI_CHECK_MAIN("a type-ahead choice");
    // With no field being edited there is nowhere to put the contact, so the choice is dropped.
    if (!contact || !tokenViewReceivingUserInput_) return;
    tokenViewReceivingUserInput_->addLozengeForContact(*contact);
}

void ZPMessageComposeViewController::createLozengeForTokenViewWithEmailAddress(
    ZPMessageComposeTokenView& tokenView, const std::string& email, const std::optional<std::string>& name) {
    tokenView.addLozengeWithEmailText(email, name);
}

void ZPMessageComposeViewController::bodyViewResized() {
    relayout();
}

ui::Rect ZPMessageComposeViewController::frameOfParent() {
    return isViewLoaded() ? view()->frame() : ui::Rect{};
}

// ---- Send's state, dirtiness ------------------------------------------------------------------------

void ZPMessageComposeViewController::evaluateSendButtonState() {
    if (!isViewLoaded()) return;
    const auto& item = navigationItem().rightBarButtonItem();
    if (!item) return;
    // Send needs a recipient in any of the three fields, no picture still pending, a loaded
    // message and no save under way. Whatever changes one of these has to call this again; nothing
    // here watches them.
    const bool enabled =
        hasRecipient() && !attachments_->hasPendingAttachments() && currentMessageLoaded_ && !saving_;
    item->setEnabled(enabled);
    // The item shows its custom button, which takes the taps itself.
    if (auto* button = sendButton()) button->setEnabled(enabled);
}

// Something is worth keeping if there is a subject, an edited body, a recipient or a picture.
// Recipients and pictures count by being there, not by having changed, so a draft reopened with an
// address counts as dirty untouched. Before the view loads the answer is no, even with a prefill
// waiting.
bool ZPMessageComposeViewController::isComposedMessageDirty() const {
    if (!isViewLoaded()) return false;
    const bool subject =
        !subjectLabel_->text().empty() && subjectLabel_->tag() != kSubjectLabelTagPlaceholder;
    return subject || bodyFieldView_->isDirty() || hasRecipient() || attachments_->collection()->count() > 0;
}

// Asks for a lozenge, not for a deliverable address: one that the field marked as undeliverable
// counts too. It reads the fields directly, so callers check isViewLoaded first.
bool ZPMessageComposeViewController::hasRecipient() const {
    return !toTokenView_->lozenges().empty() || !ccTokenView_->lozenges().empty() ||
           !bccTokenView_->lozenges().empty();
}

}  // namespace pellam::messagecompose
