/*
 * Builds a message row's subviews once, in the constructor, and then refills them each time
 * bindMessage hands over a message. Binding sets the texts and fonts first, then the read mark,
 * star, clip and background, because the clip is placed from the measured width of the sender's
 * text. The checked state is shared by tapping, selection and colouring: setCheckedState stores
 * it, setSelected refuses to select a checked row, and setCellBackgroundColor puts it before the
 * read state. Layout places the clip again, since its limit moves with the row's width.
 */
#include "MessageList/ZPMessageListCell.h"

#include <algorithm>
#include <utility>

#include "Common/ZPTimestampFormatter.h"
#include "DataModel/RecordTextFormatting.h"
#include "DataModel/ZPMessage.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam {

namespace {

// The row as built, on a 320 pt phone row; everything right of the sender
// follows the row's width through the autoresizing masks, so a tablet's
// master column lays out the same way.
constexpr double kBuiltWidth = 320;
constexpr double kRightMargin = 8;
// The checkbox takes the left edge over the row's whole height, so a tap
// anywhere near it checks the row; every line starts after it.
constexpr double kCheckboxWidth = 40;
// Works out to x 232, 8 pt short of the right edge at 312. The sender's width is derived from this
// x, so moving the time resizes the sender with it: 232 - 40 = 192.
constexpr ui::Rect kReceivedFrame{kBuiltWidth - kRightMargin - 80, 7, 80, 18};
constexpr ui::Rect kSenderFrame{kCheckboxWidth, 4, kReceivedFrame.origin.x - kCheckboxWidth, 22};
constexpr ui::Rect kClipFrame{kCheckboxWidth, 8, 12, 14};
constexpr ui::Rect kMarkFrame{kCheckboxWidth, 28, 14, 16};
// Starts at x 294, which bounds the subject: 294 - 40 = 254 pt wide. The mark, star and subject
// are all centred on y 36, so a change to one height needs a matching change to its y.
constexpr ui::Rect kStarFrame{kBuiltWidth - kRightMargin - 18, 27, 18, 18};
constexpr ui::Rect kSubjectFrame{kCheckboxWidth, 27, kStarFrame.origin.x - kCheckboxWidth, 18};
constexpr ui::Rect kSnippetFrame{kCheckboxWidth, 45, kBuiltWidth - kRightMargin - kCheckboxWidth, 18};

constexpr double kSenderFontSize = 17.0;
constexpr double kSubjectFontSize = 13.0;
constexpr double kSnippetFontSize = 13.0;
constexpr double kReceivedFontSize = 12.0;

// Quieter than the subject, yet 4.5:1 even on a checked row's lilac.
ui::Color secondaryTextColor() {
    return ui::Color::rgba8(95, 95, 104);
}
// The same purple as selectedRowColor(), so on a selected row the time can be read only through
// the highlighted colour that makeLabel sets.
ui::Color timeTextColor() {
    return ui::Color::rgba8(110, 50, 157);
}

// One hook shared by all rows. It is returned by reference so that setListEditingQuery can replace
// it in place, and it is created on first use, so it exists whichever caller comes first.
std::function<bool()>& listEditingQuery() {
    static std::function<bool()> query;
    return query;
}

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, ui::Font font, ui::Color color) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(std::move(font));
    label->setTextColor(color);
    // Readable on the selected row's dark purple.
    label->setHighlightedTextColor(ui::Color::white());
    // Clear, so that the background colour telling checked, read and unread rows apart shows
    // behind the text.
    label->setBackgroundColor(ui::Color::clear());
    return label;
}

// True for a missing subject, an empty one, or one of spaces and tabs only; a line break counts as
// text. For an empty string the search finds nothing and returns npos, so it needs no test of its
// own.
bool isBlankSubject(const std::optional<std::string>& subject) {
    if (!subject) return true;
    return subject->find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

ZPMessageListCell::ZPMessageListCell(const std::string& reuseIdentifier)
    : ZPMessageListCell(reuseIdentifier, kRowHeight) {}

ZPMessageListCell::ZPMessageListCell(const std::string& reuseIdentifier, double rowHeight)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {
    PELLAM_UI_CHECK_MAIN("message list row");
    // The frame comes before setCheckedState, which creates the background view and its hairline
    // from bounds().
    setFrame({0, 0, kBuiltWidth, rowHeight});
    buildSubviews(rowHeight);
    setCheckedState(false);
    attachmentImageView_->setHidden(true);
}

void ZPMessageListCell::buildSubviews(double rowHeight) {
    ui::View& content = contentView();
    content.setFrame({0, 0, kBuiltWidth, rowHeight});

    selectButton_ = std::make_shared<ui::Button>(ui::Rect{0, 0, kCheckboxWidth, rowHeight});
    selectButton_->setAutoresizingMask(ui::FlexibleHeight);
    selectButton_->addTarget(this, "selectForEdit:", ui::ControlEventTouchUpInside,
                             [this](ui::Control&) { selectForEdit(); });
    content.addSubview(selectButton_);

    sender_ = makeLabel(kSenderFrame, ui::Font{kFontHelveticaNeue, kSenderFontSize}, subjectTextColor());
    sender_->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    sender_->setAutoresizingMask(ui::FlexibleWidth);
    content.addSubview(sender_);

    attachmentImageView_ = std::make_shared<ui::ImageView>(kClipFrame);
    attachmentImageView_->setImage(ui::Image::imageNamed(kIconAttachmentClip));
    attachmentImageView_->setHighlightedImage(ui::Image::imageNamed(kIconAttachmentClipHighlighted));
    attachmentImageView_->setContentMode(ui::ContentMode::Center);
    content.addSubview(attachmentImageView_);

    received_ = makeLabel(kReceivedFrame, ui::Font{kFontHelveticaNeue, kReceivedFontSize}, timeTextColor());
    received_->setTextAlignment(ui::TextAlignment::Right);
    // Holds the distance to the right edge while the sender stretches. In a content view 768 pt
    // wide the time moves from 232 to 680 and the sender grows from 192 to 640, so the two still
    // meet.
    received_->setAutoresizingMask(ui::FlexibleLeftMargin);
    content.addSubview(received_);

    unreadButton_ = std::make_shared<ui::Button>(kMarkFrame);
    // A button only for its separate normal and highlighted images; it takes no taps itself.
    unreadButton_->setUserInteractionEnabled(false);
    content.addSubview(unreadButton_);

    subject_ = makeLabel(kSubjectFrame, ui::Font{kFontHelveticaNeue, kSubjectFontSize}, subjectTextColor());
    subject_->setAutoresizingMask(ui::FlexibleWidth);
    content.addSubview(subject_);

    flaggedButton_ = std::make_shared<ui::Button>(kStarFrame);
    flaggedButton_->setImage(ui::Image::imageNamed(kIconStarMark), ui::ControlStateNormal);
    flaggedButton_->setUserInteractionEnabled(false);
    flaggedButton_->setAutoresizingMask(ui::FlexibleLeftMargin);
    flaggedButton_->setHidden(true);
    content.addSubview(flaggedButton_);

    snippet_ = makeLabel(kSnippetFrame, ui::Font{kFontHelveticaNeue, kSnippetFontSize}, secondaryTextColor());
    snippet_->setAutoresizingMask(ui::FlexibleWidth);
    content.addSubview(snippet_);
}

// ---- binding ----------------------------------------------------------------------------

void ZPMessageListCell::bindMessage(const std::shared_ptr<ZPMessage>& message, bool checkedState,
                                    MessageListCellEditSelectionDelegate* delegate) {
    PELLAM_UI_CHECK_MAIN("message list row binding");
    message_ = message;
    // Needs message_ to be set already, because it recolours the background from the message's
    // read state. It does not call the delegate, so binding a checked row reports nothing.
    setCheckedState(checkedState);
    editSelectionDelegate_ = delegate;
    // A null message stops here, ahead of the dereferences below.
    if (!message_) return;

    // An unknown read state counts as unread. markName and setCellBackgroundColor use the same
    // default, so font, mark and background agree.
    const bool unread = !message_->isRead().value_or(false);
    sender_->setText(senderTextOfMessage(*message_));
    sender_->setFont(ui::Font{unread ? kFontHelveticaNeueBold : kFontHelveticaNeue, kSenderFontSize});

    const std::optional<std::string> subject = message_->subject();
    subject_->setText(isBlankSubject(subject) ? Bundle::main().localizedString(kMessageReceivedNoSubject)
                                              : *subject);
    snippet_->setText(message_->snippet().value_or(""));

    const std::optional<double> receivedTime = message_->received();
    // A message without a time, or one the formatter gives no text for, sets an empty string, so a
    // reused row does not show the previous message's time.
    received_->setText(
        receivedTime
            ? ZPTimestampFormatter().formatTimestampToStringWithTimeReceived(*receivedTime).value_or("")
            : std::string());

    setIconForUnreadButton();
    flaggedButton_->setHidden(!message_->flagged().value_or(false));
    // Must follow the sender's text and font, both of which it measures.
    setAttachmentIcon();
    setCellBackgroundColor();

    subject_->setTextColor(subjectTextColor());
    subject_->setFont(ui::Font{unread ? kFontHelveticaNeueBold : kFontHelveticaNeue, kSubjectFontSize});
    setNeedsDisplay();
}

// ---- checking and selection --------------------------------------------------------------

void ZPMessageListCell::setCheckedState(bool checked) {
    checkedState_ = checked;
    selectButton_->setImage(ui::Image::imageNamed(checked ? kIconCheckboxChecked : kIconCheckbox),
                            ui::ControlStateNormal);
    // Checking wins over selection: a checked row never shows selected.
    if (checked) setSelected(false, false);
    setCellBackgroundColor();
}

void ZPMessageListCell::selectForEdit() {
    // The flip comes first, so a delegate that reads checkedState() during its call sees the new
    // value.
    setCheckedState(!checkedState_);
    if (!editSelectionDelegate_) return;
    if (checkedState_) {
        editSelectionDelegate_->didSelectCellForEditWithMessage(message_);
    } else {
        editSelectionDelegate_->didDeselectCellForEditWithMessage(message_);
    }
}

void ZPMessageListCell::setListEditingQuery(std::function<bool()> isEditing) {
    PELLAM_UI_CHECK_MAIN("message list edit-mode query");
    listEditingQuery() = std::move(isEditing);
}

bool ZPMessageListCell::isListCurrentlyEditing() {
    const auto& query = listEditingQuery();
    return query && query();
}

void ZPMessageListCell::setSelected(bool selected, bool animated) {
    // Only selecting is refused on a checked row. Deselecting must go through, since
    // setCheckedState stores the check first and then calls setSelected(false, false).
    if (selected && checkedState_) return;
    // In edit mode a tap checks rows; it never selects one.
    ui::TableViewCell::setSelected(isListCurrentlyEditing() ? false : selected, animated);
    if (!checkedState_) {
        auto look = std::make_shared<ui::View>(bounds());
        look->setBackgroundColor(selectedRowColor());
        setSelectedBackgroundView(std::move(look));
    }
    setCellBackgroundColor();
    showMarksLit();
}

void ZPMessageListCell::setHighlighted(bool highlighted, bool animated) {
    ui::TableViewCell::setHighlighted(highlighted, animated);
    showMarksLit();
}

void ZPMessageListCell::showMarksLit() {
    // Called after the base class has taken the new state. Either state is enough: a row that
    // loses its highlight but stays selected keeps its mark lit.
    unreadButton_->setHighlighted(isSelected() || isHighlighted());
}

// ---- the look -----------------------------------------------------------------------------

void ZPMessageListCell::setCellBackgroundColor() {
    // Made once and only recoloured afterwards. The hairline takes the bottom half point, y 67.5
    // in a 68 pt row, and its flexible top margin keeps it at the foot when the height changes.
    if (!backgroundView()) {
        auto background = std::make_shared<ui::View>(bounds());
        const ui::Rect b = bounds();
        auto hairline = std::make_shared<ui::View>(ui::Rect{0, b.size.height - 0.5, b.size.width, 0.5});
        hairline->setBackgroundColor(separatorColor());
        hairline->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        background->addSubview(hairline);
        setBackgroundView(std::move(background));
    }
    ui::Color color = unreadBackgroundColor();
    // Checked wins over read, and read over unread. A checked read message shows the checked
    // colour and goes back to the read colour when unchecked; a row with no message gets the
    // unread colour.
    if (checkedState_) {
        color = checkedBackgroundColor();
    } else if (message_ && message_->isRead().value_or(false)) {
        color = readBackgroundColor();
    }
    backgroundView()->setBackgroundColor(color);
}

std::string ZPMessageListCell::markName(bool highlighted) const {
    if (!message_) return {};
    // First match wins: unread, then replied, then forwarded.
    if (!message_->isRead().value_or(false)) return highlighted ? kIconUnreadHighlighted : kIconUnread;
    // A message both replied to and forwarded shows only the replied mark, and neither shows while
    // it is unread.
    if (message_->replied().value_or(false)) return highlighted ? kIconRepliedHighlighted : kIconReplied;
    if (message_->forwarded().value_or(false)) return highlighted ? kIconForwardHighlighted : kIconForward;
    return {};
}

ui::ImagePtr ZPMessageListCell::imageForUnreadButton() const {
    return ui::Image::imageNamed(markName(false));
}

ui::ImagePtr ZPMessageListCell::highlightedImageForUnreadButton() const {
    return ui::Image::imageNamed(markName(true));
}

void ZPMessageListCell::setIconForUnreadButton() {
    const ui::ImagePtr image = imageForUnreadButton();
    const ui::ImagePtr highlighted = highlightedImageForUnreadButton();
    // A reused row must not keep the last message's mark.
    unreadButton_->setImage(image, ui::ControlStateNormal);
    unreadButton_->setImage(highlighted, ui::ControlStateHighlighted);
    // Visibility hangs on the highlighted image alone, so each mark needs its highlighted version
    // as well as the normal one.
    setUnreadButtonHidden(highlighted == nullptr);
}

// Computes the subject's frame afresh from the checkbox and star, so repeated calls do not add up.
// At the built width a hidden mark gives x 40 and width 254; a visible one, 14 pt wide, gives x 54
// and width 240. Both end at the star, x 294.
void ZPMessageListCell::setUnreadButtonHidden(bool hidden) {
    unreadButton_->setHidden(hidden);
    const double checkboxWidth = selectButton_->frame().size.width;
    ui::Rect frame = subject_->frame();
    frame.origin.x = checkboxWidth;
    frame.size.width = flaggedButton_->frame().origin.x - checkboxWidth;
    if (!hidden) {
        const double markWidth = unreadButton_->frame().size.width;
        frame.origin.x += markWidth;
        frame.size.width -= markWidth;
    }
    subject_->setFrame(frame);
}

void ZPMessageListCell::setAttachmentIcon() {
    const bool hasAttachments = message_ && !message_->attachments().empty();
    attachmentImageView_->setHidden(!hasAttachments);
    const double receivedX = received_->frame().origin.x;
    ui::Rect senderFrame = sender_->frame();
    // Starts from the full width up to the time each time, so the clip's share is taken off once
    // however often this runs.
    senderFrame.size.width = receivedX - selectButton_->frame().size.width;
    if (hasAttachments) {
        // The clip follows the sender's text but never runs into the time;
        // the sender gives up the clip's width either way.
        ui::Rect clip = attachmentImageView_->frame();
        const double textWidth =
            ui::TextMeasurer::current().sizeOfText(sender_->text(), sender_->font()).width;
        // With the time at 232 and a 12 pt clip, a 100 pt sender text puts the clip at 40 + 100 +
        // 2 = 142. A 300 pt text would give 342, so the limit of 220 applies, which is also where
        // the narrowed sender label ends.
        clip.origin.x = std::min(senderFrame.origin.x + textWidth + kClipGap, receivedX - clip.size.width);
        attachmentImageView_->setFrame(clip);
        senderFrame.size.width -= clip.size.width;
    }
    sender_->setFrame(senderFrame);
}

// ---- overrides ----------------------------------------------------------------------------

void ZPMessageListCell::layoutSubviews() {
    if (isListCurrentlyEditing()) setHighlighted(false, false);
    ui::TableViewCell::layoutSubviews();
    // Runs after the base layout because the clip's limit depends on where the time label ends up
    // for the row's current width.
    setAttachmentIcon();
}

// Lets go of the message and delegate, so a waiting row neither keeps a message alive nor calls a
// delegate it was given earlier. The check, texts, mark and star stay until bindMessage sets them
// for the next message.
void ZPMessageListCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    message_.reset();
    editSelectionDelegate_ = nullptr;
    attachmentImageView_->setHidden(true);
}

}  // namespace pellam
