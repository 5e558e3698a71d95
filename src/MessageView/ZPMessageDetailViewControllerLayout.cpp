// The message screen's views and their arrangement: what the screen is made
// of, the block above the body (header, recipients, attachment strip), the
// continue-writing area of a draft and the toolbar shadow.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "Common/TextUtilities.h"
#include "Common/ZPAttachmentUtilities.h"
#include "DataModel/RecordTextFormatting.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPMessage.h"
#include "MessageView/Attachments/ZPAttachmentView.h"
#include "MessageView/Attachments/ZPImageAttachmentView.h"
#include "MessageView/MessageViewLabels.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "app/Common/TextAdditions.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::messageview {

namespace {

// The attachment strip (its tiles' sides and spacing are the tiles' own
// header's, shared with compose's strip).
constexpr double kAttachmentContainerHeightPhone = 118;
constexpr double kAttachmentContainerHeightPad = 195;
constexpr double kAttachmentScrollViewYPhone = 30;
constexpr double kAttachmentScrollViewYPad = 41;
// The edge images start this far above the strip and reach below it.
constexpr double kAttachmentBoundaryRise = 5;
constexpr double kAttachmentBoundaryHeightPhone = 89;
constexpr double kAttachmentBoundaryHeightPad = 155;
constexpr double kAttachmentBoundaryWidth = 24;
// A tablet's strip sits this far in from the screen's sides.
constexpr double kAttachmentContainerInsetPad = 14;

// The block's hairlines: how far in from the sides, and the header's own
// gap before the first.
constexpr double kSideInsetPhone = 0;
constexpr double kSideInsetPad = 22;
constexpr double kHeaderGapPhone = 6;
constexpr double kHeaderGapPad = 0;
constexpr double kHairlineHeight = 1;
// Below the subject hairline before the recipients, and above the details
// hairline after them.
constexpr double kSpaceAfterSubjectLine = 12;
constexpr double kSpaceBeforeDetailsLine = 10;
// What a wrapped subject adds under itself.
constexpr double kWrappedSubjectExtra = 6;
// The show- and hide-details buttons sit this far above the line they go with.
constexpr double kDetailsButtonRise = 2;
// A tablet's participant line and buttons: in from the sides, a little lower.
constexpr double kTabletMargin = 22;
constexpr double kTabletParticipantDrop = 2;
constexpr double kTabletRecipientsExtra = 5;
constexpr double kTabletDetailsFontSize = 14;

// The continue-writing text is measured this wide and set this wide, with
// this much air above and below it.
constexpr double kContinueWritingMeasureWidth = 130;
constexpr double kContinueWritingLabelWidth = 165;
constexpr double kContinueWritingLabelPadding = 35;

constexpr double kToolbarShadowHeight = 6;
constexpr double kToolbarShadowInsetPad = 22;

// The screen as built, before the navigation controller gives it its size.
constexpr ui::Size kBuiltSizePhone{320, 504};
constexpr ui::Size kBuiltSizePad{768, 960};

constexpr const char* kAttachmentIndicatorImagePhone = "icn-list-attachment";
constexpr const char* kAttachmentIndicatorImagePad = "icn-messageview-attchments-indicator-Pad";
constexpr const char* kAttachmentBoundaryLeftImage = "messageview-attachments-edge-left";
constexpr const char* kAttachmentBoundaryRightImage = "messageview-attachments-edge-right";
constexpr const char* kToolbarShadowImage = "messageview-toolbar-shadow";

bool isPadIdiom() {
    return ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad;
}

ui::Color hairlineColor() {
    return ui::Color::rgba8(241, 237, 246);
}
// The participant line and the phone's count line: quieter than the
// subject, still 4.5:1 on white.
ui::Color secondaryTextColor() {
    return ui::Color::rgba8(95, 95, 104);
}
ui::Color padAttachmentInfoColor() {
    return ui::Color::rgba8(132, 140, 145);
}
ui::Color detailsButtonColor() {
    return ui::Color::rgba8(103, 0, 138);
}
ui::Color continueWritingBackgroundColor() {
    return ui::Color::rgba8(242, 241, 241);
}

// Every tile, a picture or not, is this square.
ui::Size tileSize(bool pad) {
    return pad ? ui::Size{kNonImageAttachmentViewWidthPad, kNonImageAttachmentViewHeightPad}
               : ui::Size{kNonImageAttachmentViewWidthPhone, kNonImageAttachmentViewHeightPhone};
}

void setHeight(ui::View& view, double height) {
    ui::Rect frame = view.frame();
    frame.size.height = height;
    view.setFrame(frame);
}

// The count line: the count into the table text's integer, the size text
// into its object. The size goes in last, so nothing in it is read as a
// placeholder, whichever comes first in the text.
std::string attachmentInfoText(std::size_t count, std::int64_t totalBytes) {
    const char* key = count < 2 ? "kMessageDetailViewAttachmentInfoLabelFormatSingular"
                                : "kMessageDetailViewAttachmentInfoLabelFormatPlural";
    constexpr const char* kSizeMark = "\x01";
    std::string format = Bundle::main().localizedString(key);
    if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, kSizeMark);
    std::string text = stringWithCountFormat(format, static_cast<long long>(count));
    const auto bytes = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(totalBytes, 0, std::numeric_limits<std::uint32_t>::max()));
    if (const auto at = text.find(kSizeMark); at != std::string::npos) {
        text.replace(at, 1, app::zorvel_stringWithFileSizeRoundedToOneDecimalPlace(bytes));
    }
    return text;
}

// The block heads the body's content from its very top, so while any of it
// is in sight its top edge stays where it is as it grows or shrinks.
// Scrolled past it, the body below would move by the change: the offset
// moves with it, and what the reader looks at stays put.
void keepBodyInPlaceAfterBlockChange(ZPMessageWebView& body, double oldHeight, double newHeight) {
    body.webView().setNeedsLayout();
    body.webView().layoutIfNeeded();
    const ui::Point offset = body.contentOffset();
    if (offset.y >= oldHeight) body.setContentOffset({offset.x, offset.y + (newHeight - oldHeight)});
}

}  // namespace

// The strip's scrolling moves its edge images. It goes with the screen;
// the strip may outlive both in someone's hands, and then hears nothing.
class ZPMessageDetailViewController::AttachmentScrollDelegate : public ui::ScrollViewDelegate {
  public:
    AttachmentScrollDelegate(ZPMessageDetailViewController& screen,
                             const std::shared_ptr<ui::ScrollView>& strip)
        : screen_(screen), strip_(strip) {
        strip->setDelegate(this);
    }
    ~AttachmentScrollDelegate() override {
        if (const auto strip = strip_.lock(); strip && strip->delegate() == this) strip->setDelegate(nullptr);
    }
    AttachmentScrollDelegate(const AttachmentScrollDelegate&) = delete;
    AttachmentScrollDelegate& operator=(const AttachmentScrollDelegate&) = delete;

    void scrollViewDidScroll(ui::ScrollView&) override { screen_.updateScrollViewBoundaries(); }

  private:
    ZPMessageDetailViewController& screen_;
    std::weak_ptr<ui::ScrollView> strip_;
};

// ---- the screen's views ------------------------------------------------------------

void ZPMessageDetailViewController::loadView() {
    PELLAM_UI_CHECK_MAIN("the message screen");
    const bool pad = isPadIdiom();
    const ui::Size size = pad ? kBuiltSizePad : kBuiltSizePhone;
    const double width = size.width;

    auto view = std::make_shared<ui::View>(ui::Rect{{0, 0}, size});
    view->setBackgroundColor(ui::Color::white());
    view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);

    // The body fills the screen; everything above it scrolls with it as its
    // header.
    messageBodyWebView_ = std::make_shared<ZPMessageWebView>(ui::Rect{{0, 0}, size});
    messageBodyWebView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view->addSubview(messageBodyWebView_);

    topContainerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, 200});
    topContainerView_->setBackgroundColor(ui::Color::white());
    topContainerView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleLeftMargin |
                                           ui::FlexibleRightMargin);
    topContainerView_->setAutoresizesSubviews(true);

    if (!messageHeader_) messageHeader_ = ZPMessageHeaderView::make();

    // The recipients as one line, with the button that shows them as
    // lozenges at its right.
    const double participantX = pad ? kTabletMargin : 8;
    const double detailsButtonWidth = pad ? 110 : 96;
    const double detailsButtonX = width - detailsButtonWidth - (pad ? kTabletMargin : 8);
    const double detailsFontSize = pad ? kTabletDetailsFontSize : 13;
    participantLabel_ = makeLabel({participantX, 0, detailsButtonX - participantX - 6, 20},
                                  ui::Font{"HelveticaNeue", detailsFontSize}, secondaryTextColor());
    participantLabel_->setAutoresizingMask(ui::FlexibleWidth);
    topContainerView_->addSubview(participantLabel_);

    showDetailsButton_ = std::make_shared<ui::Button>(ui::Rect{detailsButtonX, 0, detailsButtonWidth, 24});
    showDetailsButton_->setTitle(Bundle::main().localizedString("kShowDetailsButtonTitle"),
                                 ui::ControlStateNormal);
    showDetailsButton_->setTitleColor(detailsButtonColor(), ui::ControlStateNormal);
    showDetailsButton_->titleLabel().setFont(ui::Font{"HelveticaNeue", detailsFontSize});
    showDetailsButton_->titleLabel().setTextAlignment(ui::TextAlignment::Right);
    showDetailsButton_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Right);
    // Two points above the participant line and four taller: centred, its
    // title sits on the line's middle.
    showDetailsButton_->setContentVerticalAlignment(ui::ContentVerticalAlignment::Center);
    showDetailsButton_->setAutoresizingMask(ui::FlexibleLeftMargin);
    topContainerView_->addSubview(showDetailsButton_);

    recipientDetailsView_ = std::make_shared<ZPRecipientDetailsView>(ui::Rect{0, 0, width, 50});
    recipientDetailsView_->setAutoresizingMask(ui::FlexibleWidth);
    topContainerView_->addSubview(recipientDetailsView_);

    // The attachment strip: the clip and the count line over a row of tiles
    // that scrolls sideways, faded at an edge while tiles lie beyond it.
    const double containerHeight = pad ? kAttachmentContainerHeightPad : kAttachmentContainerHeightPhone;
    const ui::Size tile = tileSize(pad);
    attachmentContainerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, width, containerHeight});
    attachmentContainerView_->setAutoresizingMask(ui::FlexibleWidth);
    attachmentContainerView_->setAutoresizesSubviews(true);
    attachmentContainerView_->setHidden(true);
    topContainerView_->addSubview(attachmentContainerView_);

    attachmentIndicator_ = std::make_shared<ui::ImageView>(
        ui::Image::imageNamed(pad ? kAttachmentIndicatorImagePad : kAttachmentIndicatorImagePhone));
    if (pad) {
        attachmentIndicator_->sizeToFit();
        attachmentIndicator_->setFrame(
            {8, 10, attachmentIndicator_->frame().size.width, attachmentIndicator_->frame().size.height});
    } else {
        attachmentIndicator_->setFrame({10, 8, 12, 14});
    }
    attachmentContainerView_->addSubview(attachmentIndicator_);

    attachmentContainerInfoLabel_ =
        pad ? makeLabel({32, 8, width - 2 * kAttachmentContainerInsetPad - 32 - 8, 24},
                        ui::Font{"Helvetica Neue", 14}, padAttachmentInfoColor())
            : makeLabel({28, 5, width - 28 - 10, 20}, ui::Font{"HelveticaNeue", 13}, secondaryTextColor());
    attachmentContainerInfoLabel_->setAutoresizingMask(ui::FlexibleWidth);
    attachmentContainerView_->addSubview(attachmentContainerInfoLabel_);

    attachmentScrollView_ = std::make_shared<ui::ScrollView>(
        ui::Rect{0, pad ? kAttachmentScrollViewYPad : kAttachmentScrollViewYPhone, width, tile.height});
    attachmentScrollView_->setAutoresizingMask(ui::FlexibleWidth);
    attachmentScrollView_->setShowsHorizontalScrollIndicator(false);
    attachmentScrollView_->setShowsVerticalScrollIndicator(false);
    attachmentScrollView_->setAlwaysBounceHorizontal(true);
    attachmentScrollView_->setScrollsToTop(false);
    attachmentScrollDelegate_ = std::make_shared<AttachmentScrollDelegate>(*this, attachmentScrollView_);
    attachmentContainerView_->addSubview(attachmentScrollView_);

    const double boundaryY = attachmentScrollView_->frame().origin.y - kAttachmentBoundaryRise;
    const double boundaryHeight = pad ? kAttachmentBoundaryHeightPad : kAttachmentBoundaryHeightPhone;
    attachmentScrollViewBoundaryLeft_ =
        std::make_shared<ui::ImageView>(ui::Image::imageNamed(kAttachmentBoundaryLeftImage));
    attachmentScrollViewBoundaryLeft_->setFrame({0, boundaryY, kAttachmentBoundaryWidth, boundaryHeight});
    attachmentScrollViewBoundaryLeft_->setAutoresizingMask(ui::FlexibleRightMargin);
    attachmentScrollViewBoundaryRight_ =
        std::make_shared<ui::ImageView>(ui::Image::imageNamed(kAttachmentBoundaryRightImage));
    attachmentScrollViewBoundaryRight_->setFrame(
        {width - kAttachmentBoundaryWidth, boundaryY, kAttachmentBoundaryWidth, boundaryHeight});
    attachmentScrollViewBoundaryRight_->setAutoresizingMask(ui::FlexibleLeftMargin);
    for (const auto& edge : {attachmentScrollViewBoundaryLeft_, attachmentScrollViewBoundaryRight_}) {
        // Over the tiles, never in the way of a tap on one.
        edge->setUserInteractionEnabled(false);
        edge->setHidden(true);
        attachmentContainerView_->addSubview(edge);
    }

    // Between the strip and the body on phones; a tablet's body has margins
    // enough.
    attachmentSeparatorLine_ =
        std::make_shared<ui::View>(ui::Rect{0, containerHeight - kHairlineHeight, width, kHairlineHeight});
    attachmentSeparatorLine_->setBackgroundColor(hairlineColor());
    attachmentSeparatorLine_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    attachmentContainerView_->addSubview(attachmentSeparatorLine_);

    // A draft's invitation to go on writing it, over the body below the
    // block; the screen shows it for drafts only.
    continueWritingView_ = std::make_shared<ui::View>(ui::Rect{{0, 0}, size});
    continueWritingView_->setBackgroundColor(continueWritingBackgroundColor());
    continueWritingView_->setAutoresizingMask(ui::FlexibleWidth);
    continueWritingView_->setHidden(true);
    continueWritingLabel_ = makeLabel({0, 0, kContinueWritingLabelWidth, 60}, ui::Font{"HelveticaNeue", 15},
                                      secondaryTextColor());
    continueWritingLabel_->setText(Bundle::main().localizedString("kContinueWritingText"));
    continueWritingLabel_->setNumberOfLines(0);
    continueWritingLabel_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    continueWritingLabel_->setTextAlignment(ui::TextAlignment::Center);
    continueWritingView_->addSubview(continueWritingLabel_);
    view->addSubview(continueWritingView_);

    // Over the body's bottom edge while there is more of it below.
    toolbarShadow_ = std::make_shared<ui::ImageView>(ui::Image::imageNamed(kToolbarShadowImage));
    toolbarShadow_->setFrame({0, size.height - kToolbarShadowHeight, width, kToolbarShadowHeight});
    toolbarShadow_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    toolbarShadow_->setUserInteractionEnabled(false);
    view->addSubview(toolbarShadow_);

    setView(std::move(view));
}

void ZPMessageDetailViewController::setupSeperationLines() {
    auto line = [] {
        auto made = std::make_shared<ui::View>(ui::Rect{0, 0, 320, kHairlineHeight});
        made->setBackgroundColor(hairlineColor());
        made->setAutoresizingMask(ui::FlexibleWidth);
        return made;
    };
    showDetailsSeperationLine_ = line();
    subjectSeperationLine_ = line();
}

void ZPMessageDetailViewController::changeYPosition(ui::View& view, double y) {
    ui::Rect frame = view.frame();
    frame.origin.y = y;
    view.setFrame(frame);
}

bool ZPMessageDetailViewController::hasAttachments() const {
    return message_ && !message_->attachments().empty();
}

// ---- layout ----------------------------------------------------------------------------

void ZPMessageDetailViewController::layoutSubviews() {
    if (!topContainerView_) return;
    layoutTopContainerView();
    layoutMessageBodyWebView();
    resizeAttachmentScrollViewContents();
    layoutToolbarShadow();
}

void ZPMessageDetailViewController::layoutTopContainerView() {
    PELLAM_UI_CHECK_MAIN("the message screen");
    if (!topContainerView_ || !messageHeader_) return;
    const bool pad = isPadIdiom();
    const double width = view()->bounds().size.width;
    const double inset = pad ? kSideInsetPad : kSideInsetPhone;
    const double gap = pad ? kHeaderGapPad : kHeaderGapPhone;

    // Every pass starts from the built heights, so a subject that wrapped
    // for one message leaves nothing behind for the next.
    const double oldHeight = topContainerView_->frame().size.height;
    if (!subjectSeperationLine_ || !showDetailsSeperationLine_) setupSeperationLines();
    subjectSeperationLine_->removeFromSuperview();
    showDetailsSeperationLine_->removeFromSuperview();
    const bool details = shouldShowDetailsInUserDefaults();
    // The block is as wide as the body it heads.
    topContainerView_->setFrame({0, 0, width, oldHeight});

    ZPMessageHeaderView& header = *messageHeader_;
    header.setFrame({header.frame().origin, {width, defaultHeightForMessageHeader_}});

    // A long subject wraps only while the details are shown; with them
    // hidden it keeps one line and is cut.
    ui::Label& subject = header.subjectLabel();
    double subjectHeight = defaultHeightForSubjectLabel_;
    double extra = 0;
    if (details) {
        const double measured = ui::TextMeasurer::current()
                                    .sizeOfText(subject.text(), subject.font(),
                                                {subject.frame().size.width, 0}, subject.lineBreakMode(), 0)
                                    .height;
        if (measured > defaultHeightForSubjectLabel_) {
            subjectHeight = measured;
            setHeight(header, header.bounds().size.height + (measured - defaultHeightForSubjectLabel_));
            extra = kWrappedSubjectExtra;
        }
    }
    setHeight(subject, subjectHeight);
    setHeight(header, header.bounds().size.height + extra);
    double y = header.bounds().size.height;

    subjectSeperationLine_->setFrame({inset, y + gap, width - 2 * inset, kHairlineHeight});
    topContainerView_->addSubview(subjectSeperationLine_);
    y += gap + kHairlineHeight + kSpaceAfterSubjectLine;

    if (details) {
        recipientDetailsView_->layoutSubviews();
        changeYPosition(*recipientDetailsView_, y);
        if (hideDetailsButton_) changeYPosition(*hideDetailsButton_, y - kDetailsButtonRise);
        y += recipientDetailsView_->frame().size.height;
    } else {
        changeYPosition(*participantLabel_, y);
        changeYPosition(*showDetailsButton_, y - kDetailsButtonRise);
        participantLabel_->setText(message_ ? recipientsStringForMessage(*message_) : std::string());
        y += participantLabel_->frame().size.height;
    }

    if (pad) {
        // Placed from the line's own y of this pass, so that passes with the
        // details shown (the line hidden) do not move it further each time.
        ui::Rect participant = participantLabel_->frame();
        participant.origin.x = kTabletMargin;
        if (!details) participant.origin.y += kTabletParticipantDrop;
        participantLabel_->setFrame(participant);
        ui::Rect button = showDetailsButton_->frame();
        button.origin.x = width - button.size.width - kTabletMargin;
        showDetailsButton_->setFrame(button);
        showDetailsButton_->titleLabel().setFont(ui::Font{"HelveticaNeue", kTabletDetailsFontSize});
        y += kTabletRecipientsExtra;
    }

    showDetailsSeperationLine_->setFrame(
        {inset, y + kSpaceBeforeDetailsLine, width - 2 * inset, kHairlineHeight});
    topContainerView_->addSubview(showDetailsSeperationLine_);
    y += kSpaceBeforeDetailsLine + kHairlineHeight;

    if (hasAttachments()) {
        if (pad) {
            attachmentSeparatorLine_->setHidden(true);
            ui::Rect container = attachmentContainerView_->frame();
            container.origin.x = kAttachmentContainerInsetPad;
            container.size.width = width - 2 * kAttachmentContainerInsetPad;
            attachmentContainerView_->setFrame(container);
        }
        changeYPosition(*attachmentContainerView_, y);
        attachmentContainerView_->setHidden(false);
        y += attachmentContainerView_->frame().size.height;
    } else {
        attachmentContainerView_->setHidden(true);
    }

    topContainerView_->setFrame({0, 0, width, y});
    if (y != oldHeight) keepBodyInPlaceAfterBlockChange(*messageBodyWebView_, oldHeight, y);

    if (message_ && messageIsDraft(*message_)) {
        ui::Rect area = continueWritingView_->frame();
        area.origin.y = y;
        area.size.height = view()->bounds().size.height - y;
        continueWritingView_->setFrame(area);
        ui::Label& label = *continueWritingLabel_;
        const double measured = ui::TextMeasurer::current()
                                    .sizeOfText(label.text(), label.font(), {kContinueWritingMeasureWidth, 0},
                                                label.lineBreakMode(), 0)
                                    .height;
        const double labelHeight = measured + kContinueWritingLabelPadding;
        label.setFrame({(area.size.width - kContinueWritingLabelWidth) / 2,
                        (area.size.height - labelHeight) / 2, kContinueWritingLabelWidth, labelHeight});
    }
}

void ZPMessageDetailViewController::layoutMessageBodyWebView() {
    if (!messageBodyWebView_) return;
    messageBodyWebView_->layoutSubviews();
    // Its bounds, not its frame: the screen's view is placed in its
    // superview (and slides in while it is pushed), the body in the view.
    messageBodyWebView_->setFrame(view()->bounds());
}

// ---- the attachment strip ----------------------------------------------------------------

void ZPMessageDetailViewController::adjustAttachmentContainerDimensions() {
    if (!attachmentContainerView_) return;
    const bool pad = isPadIdiom();
    setHeight(*attachmentContainerView_,
              pad ? kAttachmentContainerHeightPad : kAttachmentContainerHeightPhone);
    changeYPosition(*attachmentScrollView_, pad ? kAttachmentScrollViewYPad : kAttachmentScrollViewYPhone);
    const double boundaryY = attachmentScrollView_->frame().origin.y - kAttachmentBoundaryRise;
    const double boundaryHeight = pad ? kAttachmentBoundaryHeightPad : kAttachmentBoundaryHeightPhone;
    for (const auto& edge : {attachmentScrollViewBoundaryLeft_, attachmentScrollViewBoundaryRight_}) {
        ui::Rect frame = edge->frame();
        frame.origin.y = boundaryY;
        frame.size.height = boundaryHeight;
        edge->setFrame(frame);
    }
}

void ZPMessageDetailViewController::loadAttachments() {
    PELLAM_UI_CHECK_MAIN("the message screen");
    if (!attachmentScrollView_ || !hasAttachments()) return;
    // A body that loads again for the same message brings the same tiles:
    // the earlier ones go first.
    for (const auto& tile : attachmentViews_) tile->removeFromSuperview();
    attachmentViews_.clear();

    const auto attachments = message_->attachments();
    const bool pad = isPadIdiom();
    const ui::Size side = tileSize(pad);
    std::int64_t totalBytes = 0;
    for (const auto& attachment : attachments)
        totalBytes += std::max<std::int64_t>(attachment->size().value_or(0), 0);

    attachmentViews_.reserve(attachments.size());
    const std::weak_ptr<ZPMessageDetailViewController*> weakSelf = self_;
    for (const auto& attachment : attachments) {
        ui::ViewPtr tile;
        if (ZPAttachmentUtilities::isImageType(attachment->mimeType(), attachment->name())) {
            auto image = std::make_shared<ZPImageAttachmentView>(ui::Rect{{0, 0}, side});
            image->loadImageAttachment(attachment, [weakSelf] {
                // A picture that comes in after the screen went finds nothing.
                if (const auto screen = weakSelf.lock(); screen && *screen) {
                    (*screen)->resizeAttachmentScrollViewContents();
                }
            });
            tile = image;
        } else {
            auto file = std::make_shared<ZPAttachmentView>(ui::Rect{{0, 0}, side});
            file->setAttachment(attachment);
            tile = file;
        }
        attachmentViews_.push_back(tile);
        attachmentScrollView_->addSubview(tile);
    }

    attachmentContainerInfoLabel_->setText(attachmentInfoText(attachments.size(), totalBytes));
    resizeAttachmentScrollViewContents();
    updateScrollViewBoundaries();
}

void ZPMessageDetailViewController::resizeAttachmentScrollViewContents() {
    if (!attachmentScrollView_) return;
    const bool pad = isPadIdiom();
    const double edge = pad ? kAttachmentViewPaddingXPad : kAttachmentViewPaddingXPhone;
    const double between = pad ? kAttachmentViewPaddingBetweenPad : kAttachmentViewPaddingBetweenPhone;
    const double top = pad ? kAttachmentViewPaddingTopPad : kAttachmentViewPaddingTopPhone;
    double x = 0;
    bool first = true;
    for (const auto& tile : attachmentViews_) {
        const ui::Size size = tile->frame().size;
        const double tileX = x + (first ? edge : between);
        tile->setFrame({tileX, top, size.width, size.height});
        x = tileX + size.width;
        first = false;
    }
    attachmentScrollView_->setContentSize({x + edge, attachmentScrollView_->bounds().size.height});
    // The strip may have changed width (a turn of the device) as well as
    // content: the edges follow both.
    updateScrollViewBoundaries();
}

void ZPMessageDetailViewController::updateScrollViewBoundaries() {
    if (!attachmentScrollView_) return;
    const ui::ScrollView& strip = *attachmentScrollView_;
    const double offset = strip.contentOffset().x;
    attachmentScrollViewBoundaryLeft_->setHidden(offset <= 0);
    attachmentScrollViewBoundaryRight_->setHidden(strip.contentSize().width - offset <=
                                                  strip.bounds().size.width);
}

// ---- the toolbar shadow and the body's offset ----------------------------------------------

void ZPMessageDetailViewController::setToolbarShadow() {
    if (!toolbarShadow_ || !messageBodyWebView_) return;
    toolbarShadow_->setHidden(messageBodyWebView_->scrollViewIsAtBottom());
}

void ZPMessageDetailViewController::layoutToolbarShadow() {
    if (!toolbarShadow_) return;
    const ui::Size size = view()->bounds().size;
    ui::Rect frame = toolbarShadow_->frame();
    frame.origin.y = size.height - frame.size.height;
    if (isPadIdiom()) {
        frame.origin.x = kToolbarShadowInsetPad;
        frame.size.width = size.width - 2 * kToolbarShadowInsetPad;
    }
    toolbarShadow_->setFrame(frame);
}

void ZPMessageDetailViewController::setInitialContentOffset() {
    if (messageBodyWebView_) messageBodyWebView_->setContentOffsetToTop();
}

}  // namespace pellam::messageview
