/*
 * Draws the tile of a file attachment from a name and a byte count, and turns a one-finger tap on
 * it into opening the attachment. The constructor builds the icon view and the three labels; each
 * setup call refills and places those same views, so one tile can be filled again. Touch events go
 * to a counter that keeps the peak number of fingers, and its verdict on the last lift decides
 * whether the tile hands its attachment, store and type map to the opener. The counter, the
 * opening step and the one process-wide event log serve the image tile too.
 */
#include "MessageView/Attachments/ZPAttachmentView.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

#include "DataModel/ZPAttachment.h"
#include "MailProcessing/ZPAttachmentFilesystemCache.h"
#include "MessageView/Attachments/ZPAttachmentOpener.h"
#include "app/Common/TextAdditions.h"
#include "app/Tracking/ZPTracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

namespace {

// The placeholder takes an icon type, a value of the extension map below or the generic one. The
// spelling is part of the image names, so changing it here alone would ask for other images.
constexpr const char* kIconImageFormatPad = "icn-messageview-attchments-%@-Pad";
constexpr const char* kIconImageFormatPhone = "icn-messageview-attchments-%@-Phone";
constexpr const char* kGenericIconType = "generic";
constexpr const char* kDefaultFilePathExtensionKey = "kDefaultFilePathExtension";
constexpr const char* kDefaultFilenameKey = "kDefaultFilename";

// The tablet's places; a phone's labels keep where the layout puts them.
constexpr double kPadInset = 10;
constexpr double kPadLabelTop = 7;
constexpr double kPadNameTop = 35;
// The phone's layout of the 80-point tile: the type and size on the icon's
// band, the name below it.
constexpr double kPhoneInset = 5;
constexpr double kPhoneLabelTop = 3;
constexpr double kPhoneNameTop = 22;

using ui::isPad;

// Characters pass through unsigned char because std::tolower is undefined for negative values,
// which bytes above 127 are where char is signed.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string uppercasedText(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// What follows the last dot of the name's last component; none for a name
// without a dot, ending in one, or only starting with one.
std::string pathExtension(const std::string& name) {
    const std::string ext = std::filesystem::path(name).filename().extension().string();
    // extension() keeps its dot: "report.PDF" gives ".PDF" and then "PDF", while "report." gives a
    // lone dot, which the size test turns into an empty string.
    return ext.size() > 1 ? ext.substr(1) : std::string();
}

// Fills the first placeholder only; a format without one comes back unchanged.
std::string replacingPlaceholder(std::string format, const std::string& value) {
    if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
    return format;
}

// Clamps before narrowing, so a negative size becomes 0 and 4294967296 becomes 4294967295 instead
// of wrapping round to 0.
std::uint32_t byteCount(std::int64_t size) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(size, 0, std::numeric_limits<std::uint32_t>::max()));
}

// A local static is built on first use, so the log can be set or read without depending on the
// order in which files' globals are built.
ZPAttachmentTileEventLog& eventLog() {
    static ZPAttachmentTileEventLog log;
    return log;
}

void logTap() {
    if (const auto& log = eventLog()) {
        log(kZPAttachmentTappedEvent, app::kZPSpaceIDMessageView);
        return;
    }
    app::ZPTracker::sharedInstance().logEvent(kZPAttachmentTappedEvent, app::kZPSpaceIDMessageView);
}

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setBackgroundColor(ui::Color::clear());
    return label;
}

}  // namespace

void setAttachmentTileEventLog(ZPAttachmentTileEventLog log) {
    PELLAM_UI_CHECK_MAIN("the attachment tiles' event log");
    eventLog() = std::move(log);
}

// ---- the tap rule ---------------------------------------------------------------------------

std::size_t ZPAttachmentTileTouches::downOn(const ui::View& tile, const ui::Event& event) {
    // Null touches and touches without a view are skipped.
    return static_cast<std::size_t>(
        std::count_if(event.allTouches.begin(), event.allTouches.end(),
                      [&](const auto& t) { return t && t->view() && t->view()->isDescendantOfView(&tile); }));
}

void ZPAttachmentTileTouches::began(const ui::View& tile, const ui::Event& event) {
    // The peak never drops when a finger lifts: after a second finger joins it stays 2, so the
    // last lift of a pinch is not taken for a tap.
    mostAtOnce_ = std::max(mostAtOnce_, downOn(tile, event));
}

bool ZPAttachmentTileTouches::ended(const ui::View& tile, const ui::TouchSet& touches, const ui::Event& event,
                                    bool onTileItself) {
    logTap();
    // The ending touches are still among the event's: the sequence is over
    // once they are all that is left on the tile.
    const std::size_t left = downOn(tile, event);
    // With two fingers down and one lifting, 2 is more than 1, so the peak is kept for the later
    // lift. That one finds 1 left against 1 ending and goes on, but the peak of 2 rules out
    // opening.
    if (left > touches.size()) return false;
    // Worked out before the reset, which must happen on either outcome so that the next sequence
    // counts from zero. The size test also ensures that front() below has an element.
    const bool single = mostAtOnce_ == 1 && touches.size() == 1;
    mostAtOnce_ = 0;
    if (!single) return false;
    return !onTileItself || touches.front()->view() == &tile;
}

void openTappedAttachment(const std::shared_ptr<ZPAttachment>& attachment,
                          mailprocessing::ZPAttachmentStore& store,
                          const ZPFileExtensionMimeTypeMap& mimeTypes) {
    // A tile filled by name and size alone has no attachment, so its tap is logged but ends here.
    if (!attachment) return;
    const std::string mimeType =
        mimeTypes.mimeTypeFromFilename(attachment->name().value_or(""), attachment->mimeType());
    ZPAttachmentOpener::openAttachment(attachment, mimeType, store.urlOfAttachment(attachment));
}

void ZPAttachmentTileTouches::cancelled(const ui::View& tile, const ui::Event& event) {
    if (downOn(tile, event) <= 1) mostAtOnce_ = 0;
}

// ---- the file tile --------------------------------------------------------------------------

const std::map<std::string, std::string>& ZPAttachmentView::pathExtensionToIconTypeMap() {
    // Each value is used twice, in the image name and as the key of the text colour, so a new icon
    // type needs both an image and a colour.
    static const std::map<std::string, std::string> map{
        {"doc", "doc"}, {"docx", "doc"}, {"xls", "xls"}, {"xlsx", "xls"},
        {"ppt", "ppt"}, {"pptx", "ppt"}, {"pdf", "pdf"},
    };
    return map;
}

const std::map<std::string, ui::Color>& ZPAttachmentView::defaultFileTypeTextColorMap() {
    static const std::map<std::string, ui::Color> map{
        {"doc", ui::Color::rgba8(20, 118, 208)},
        {"xls", ui::Color::rgba8(31, 131, 13)},
        {"ppt", ui::Color::rgba8(229, 112, 23)},
        {"pdf", ui::Color::rgba8(193, 60, 19)},
        {kGenericIconType, ui::Color::rgba8(111, 111, 111)},
    };
    return map;
}

ZPAttachmentView::ZPAttachmentView(const ui::Rect& frame)
    : ui::View(frame),
      fileTypeTextColorMap_(defaultFileTypeTextColorMap()),
      attachmentStore_(&mailprocessing::ZPAttachmentFilesystemCache::sharedInstance()) {
    PELLAM_UI_CHECK_MAIN("a file tile");
    const double width = frame.size.width;
    backgroundImageView_ = std::make_shared<ui::ImageView>(ui::Rect{{0, 0}, frame.size});
    backgroundImageView_->setContentMode(ui::ContentMode::ScaleToFill);
    backgroundImageView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // Added before the labels, so that they draw over the icon.
    addSubview(backgroundImageView_);

    // The type and the size share the icon's band; the name fills the rest.
    fileTypeLabel_ = makeLabel({kPhoneInset, kPhoneLabelTop, width / 2 - kPhoneInset, 12});
    fileTypeLabel_->setTextColor(ui::Color::white());
    addSubview(fileTypeLabel_);

    // On an 80-point tile the type label spans 5 to 40 and this one 40 to 75, leaving the same
    // inset at both edges.
    fileSizeLabel_ = makeLabel({width / 2, kPhoneLabelTop, width / 2 - kPhoneInset, 12});
    fileSizeLabel_->setTextColor(ui::Color::white());
    fileSizeLabel_->setTextAlignment(ui::TextAlignment::Right);
    fileSizeLabel_->setAutoresizingMask(ui::FlexibleLeftMargin);
    addSubview(fileSizeLabel_);

    filenameLabel_ = makeLabel({kPhoneInset, kPhoneNameTop, width - 2 * kPhoneInset, 0});
    // Zero means no limit on lines, so the name wraps; the tail is cut when the height runs out.
    filenameLabel_->setNumberOfLines(0);
    filenameLabel_->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    filenameLabel_->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(filenameLabel_);
}

void ZPAttachmentView::setAttachment(const std::shared_ptr<ZPAttachment>& attachment) {
    attachment_ = attachment;
    // Null stops taps from opening anything but leaves the tile's picture and texts as they were.
    if (!attachment_) return;
    setupAttachmentViewWithFilename(attachment_->name().value_or(""), attachment_->size().value_or(0));
}

void ZPAttachmentView::setupAttachmentViewWithFilename(const std::string& filename, std::int64_t fileSize) {
    PELLAM_UI_CHECK_MAIN("a file tile");
    const bool pad = isPad();
    const ui::Font smallBold{"HelveticaNeue-Bold", pad ? 14.0 : 10.0};
    const std::uint32_t bytes = byteCount(fileSize);
    fileSizeLabel_->setText(bytes != 0 ? app::zorvel_stringWithFileSizeRoundedToOneDecimalPlace(bytes) : "");
    fileSizeLabel_->setFont(smallBold);

    // Lower-cased because the icon map's keys are: "Plan.DOCX" gives "docx", icon type "doc" and
    // the label "DOCX". A name without an extension gets an empty label and the generic icon.
    const std::string extension = filename.empty()
                                      ? Bundle::main().localizedString(kDefaultFilePathExtensionKey)
                                      : lowercased(pathExtension(filename));
    fileTypeLabel_->setText(uppercasedText(extension));
    fileTypeLabel_->setFont(smallBold);

    const auto& icons = pathExtensionToIconTypeMap();
    const auto icon = icons.find(extension);
    const std::string iconType = icon != icons.end() ? icon->second : kGenericIconType;
    backgroundImageView_->setImage(ui::Image::imageNamed(
        replacingPlaceholder(pad ? kIconImageFormatPad : kIconImageFormatPhone, iconType)));

    filenameLabel_->setText(filename.empty() ? Bundle::main().localizedString(kDefaultFilenameKey)
                                             : filename);
    filenameLabel_->setFont(ui::Font{"Helvetica Neue", pad ? 16.0 : 12.0});
    const auto colour = fileTypeTextColorMap_.find(iconType);
    // A map set by the caller may lack this type; the label then keeps its present colour.
    if (colour != fileTypeTextColorMap_.end()) filenameLabel_->setTextColor(colour->second);

    const double width = bounds().size.width;
    if (pad) {
        // Fitted before the frames are read, as the size label's left edge depends on its width:
        // 40 points wide on a 144-point tile, it starts at 144 - 10 - 40 = 94.
        fileSizeLabel_->sizeToFit();
        fileTypeLabel_->sizeToFit();
        ui::Rect type = fileTypeLabel_->frame();
        fileTypeLabel_->setFrame({kPadInset, kPadLabelTop, type.size.width, type.size.height});
        const ui::Rect size = fileSizeLabel_->frame();
        fileSizeLabel_->setFrame(
            {width - kPadInset - size.size.width, kPadLabelTop, size.size.width, size.size.height});
        // The full width is set again before fitting, since an earlier, shorter name may have left
        // the label narrower and the new one would wrap too soon.
        filenameLabel_->setFrame({kPadInset, kPadNameTop, width - 2 * kPadInset, 0});
        filenameLabel_->sizeToFit();
        const ui::Rect name = filenameLabel_->frame();
        filenameLabel_->setFrame({kPadInset, kPadNameTop, name.size.width, name.size.height});
    } else {
        // Sized to fit within the width the layout gives it.
        filenameLabel_->setFrame({kPhoneInset, kPhoneNameTop, width - 2 * kPhoneInset, 0});
        filenameLabel_->sizeToFit();
    }

    // A long name stops at the tile's bottom.
    ui::Rect name = filenameLabel_->frame();
    const double height = bounds().size.height;
    if (name.maxY() > height) {
        // On an 80-point phone tile a name 70 high from 22 would reach 92, so it is cut to 58. The
        // lower bound keeps the height from going negative on a tile shorter than the name's top.
        name.size.height = std::max(0.0, height - name.origin.y);
        filenameLabel_->setFrame(name);
    }
}

// The tile takes the whole touch sequence: nothing above it hears of a tap.
void ZPAttachmentView::touchesBegan(const ui::TouchSet&, const ui::Event& event) {
    touches_.began(*this, event);
}

void ZPAttachmentView::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
    // ended() runs for every lift, as it also logs and updates the count; true limits opening to a
    // finger that came down on the tile itself.
    if (touches_.ended(*this, touches, event, true))
        openTappedAttachment(attachment_, *attachmentStore_, fileExtensionMimeTypeMap_);
}

// A cancelled touch is not logged and opens nothing.
void ZPAttachmentView::touchesCancelled(const ui::TouchSet&, const ui::Event& event) {
    touches_.cancelled(*this, event);
}

}  // namespace pellam::messageview
