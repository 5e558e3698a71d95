#include "ZorvelSidebar/ZorvelSidebarCell.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarLocalization.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::sidebar {

namespace {

// Where the layout resource puts the views the base cell owns in its
// 320 x 44 pt row: the action button's container over the arrow's place, and
// the badge (with the count label and image the tables may use) in the
// middle of the row's height.
constexpr ui::Rect kRightAccessoryFrame{234, 4, 36, 36};
constexpr ui::Rect kBadgeFrame{0, 12, 20, 20};

ZorvelSidebarLocalization* pillLocalization = nullptr;

bool showsAccessory(ZorvelSidebarCellAccessoryType type) {
    return type >= ZorvelSidebarCellAccessorySubNavigate && type <= ZorvelSidebarCellAccessoryFree;
}

}  // namespace

std::optional<std::string> ZSSelectedRowSkinName(int rowSelectedEffect) {
    switch (rowSelectedEffect) {
        case 0:
            return kSidebarRowSelectedKey;
        case 1:
            return kSidebarRowHighlightedKey;
        case 2:
            return kSidebarRowSelectedHighlightedKey;
        default:
            return std::nullopt;
    }
}

void ZSSetPillLocalization(ZorvelSidebarLocalization* localization) {
    PELLAM_UI_CHECK_MAIN("the pill words' texts");
    pillLocalization = localization;
}

std::string ZSPillWord(const std::string& key) {
    const std::string word =
        pillLocalization ? pillLocalization->localizedStringForKey(key) : ZSLocalizedString(key);
    // Full case mapping, independent of the user's locale, as the platform
    // upper-cases: "ß" becomes "SS", so the upper-cased word is what counts.
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    text.toUpper(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

ZorvelSidebarCell::ZorvelSidebarCell(std::optional<std::string> reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    // The rows draw their own backgrounds and selection through skins.
    setBackgroundColor(ui::Color::clear());
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);

    accessoryImage_ = std::make_shared<ZSImageSkin>();
    accessoryImage_->setFrame(kArrowFrame);
    rightAccessoryView_ = std::make_shared<ui::View>(kRightAccessoryFrame);
    rightAccessoryView_->setBackgroundColor(ui::Color::clear());
    badgeCount_ = std::make_shared<ui::Label>(kBadgeFrame);
    badgeCount_->setHidden(true);
    badgeImage_ = std::make_shared<ui::ImageView>(kBadgeFrame);
    badgeImage_->setHidden(true);
    badgeView_ = std::make_shared<ZSBadgeView>(kBadgeFrame);
    for (const ui::ViewPtr& view :
         {ui::ViewPtr(badgeImage_), ui::ViewPtr(badgeCount_), ui::ViewPtr(badgeView_),
          ui::ViewPtr(accessoryImage_), rightAccessoryView_}) {
        contentView().addSubview(view);
    }

    // Made here so that every accessor always has its view; they join the
    // row at load time.
    shadowImage_ = std::make_shared<ZSImageSkin>();
    accessoryViewInfo_ = std::make_shared<ui::Label>();
    actionButton_ = std::make_shared<ZSButtonSkin>(ui::Rect{0, 0, kActionButtonSide, kActionButtonSide});
}

ZorvelSidebarCell::~ZorvelSidebarCell() = default;

std::shared_ptr<ZorvelSidebarCell> ZorvelSidebarCell::loadFromLayoutResource() {
    auto cell = std::make_shared<ZorvelSidebarCell>();
    cell->awakeFromNib();
    return cell;
}

void ZorvelSidebarCell::awakeFromNib() {
    // The views below are made once per cell; a second call would stack a
    // second shadow and connect the button twice.
    if (awoken_) return;
    awoken_ = true;

    const ui::Rect b = bounds();
    shadowImage_->setSkinName(kSidebarRowDropShadowKey);
    shadowImage_->setFrame({0, b.size.height - 1, 320, 1});
    addSubview(shadowImage_);

    accessoryViewInfo_->setFont(ui::Font{"Helvetica", kPillFontSize});
    accessoryViewInfo_->setBackgroundColor(ui::Color::clear());
    addSubview(accessoryViewInfo_);
    accessoryViewInfo_->setHidden(true);

    actionButton_->setSkinNameForState(kSidebarRowActionButtonKey, ui::ControlStateNormal);
    actionButton_->setSkinNameForState(kSidebarRowActionButtonHighlightedKey, ui::ControlStateHighlighted);
    rightAccessoryView_->addSubview(actionButton_);
    const ui::Rect container = rightAccessoryView_->bounds();
    actionButton_->setCenter({container.size.width / 2, container.size.height / 2});
    // The one connection this button ever gets: what a tap acts on is read
    // from the cell when it comes, not captured here.
    std::weak_ptr<ui::View> weak = weak_from_this();
    actionButton_->addTarget(this, "accessoryButtonTapped", ui::ControlEventTouchUpInside,
                             [weak](ui::Control&) {
                                 if (auto self = weak.lock())
                                     static_cast<ZorvelSidebarCell&>(*self).actionButtonTapped();
                             });

    setSidebarCellAccessoryType(ZorvelSidebarCellAccessoryNone);
}

void ZorvelSidebarCell::actionButtonTapped() {
    // A copy: the handler may replace itself while it runs.
    if (ActionHandler handler = actionHandler_) handler(*this);
}

void ZorvelSidebarCell::prepareForReuse() {
    ui::TableViewCell::prepareForReuse();
    rowKey_.reset();
}

void ZorvelSidebarCell::setSidebarCellAccessoryType(ZorvelSidebarCellAccessoryType type) {
    sidebarCellAccessoryType_ = type;
    // An unknown kind shows nothing: left visible, the accessory image would
    // still hold the arrow or pill of the row this cell showed before.
    accessoryImage_->setHidden(!showsAccessory(type));
    rightAccessoryView_->setHidden(type != ZorvelSidebarCellAccessoryActionButton);
    accessoryViewInfo_->setHidden(true);

    switch (type) {
        case ZorvelSidebarCellAccessorySubNavigate:
            accessoryImage_->setSkinName(kSidebarAccessorySubNavigateKey);
            accessoryImage_->setFrame(kArrowFrame);
            break;
        case ZorvelSidebarCellAccessoryExternal:
            accessoryImage_->setSkinName(kSidebarAccessoryExternalKey);
            accessoryImage_->setFrame(kArrowFrame);
            break;
        case ZorvelSidebarCellAccessoryActionButton:
            accessoryImage_->setImage(nullptr);
            accessoryImage_->setFrame(rightAccessoryView_->frame());
            break;
        case ZorvelSidebarCellAccessoryOpen:
        case ZorvelSidebarCellAccessoryFree: {
            const bool fits =
                ui::utf8::codePointCount(ZSPillWord(kSidebarOpenIndicatorKey)) < kPillMaximumCharacters &&
                ui::utf8::codePointCount(ZSPillWord(kSidebarFreeIndicatorKey)) < kPillMaximumCharacters;
            if (!fits) {
                accessoryImage_->setSkinName(kSidebarAccessoryExternalKey);
                accessoryImage_->setFrame(kArrowFrame);
                sidebarCellAccessoryType_ = ZorvelSidebarCellAccessoryExternal;
            } else if (type == ZorvelSidebarCellAccessoryOpen) {
                setupOpenButton();
            } else {
                setupFreeButton();
            }
            break;
        }
        default:
            break;
    }

    switch (ZorvelSidebar::sharedManager().badgeAlignStyle()) {
        case 0:
            badgeView_->setBadgePadding(kBadgePaddingLeftAligned);
            break;
        case 1:
            badgeView_->setBadgePadding(showsAccessory(sidebarCellAccessoryType_)
                                            ? kBadgePaddingRightWithAccessory
                                            : kBadgePaddingRightNoAccessory);
            break;
        default:
            break;
    }
}

void ZorvelSidebarCell::setupPill(bool open) {
    const std::string freeWord = ZSPillWord(kSidebarFreeIndicatorKey);
    const std::string openWord = ZSPillWord(kSidebarOpenIndicatorKey);
    // Both pills take the width of the wider word, so OPEN and FREE rows line
    // up whichever they show.
    const ui::TextMeasurer& measurer = ui::TextMeasurer::current();
    const ui::Font& font = accessoryViewInfo_->font();
    const double width =
        std::max({kPillMinimumWidth, measurer.sizeOfText(freeWord, font).width + kPillTextMargin,
                  measurer.sizeOfText(openWord, font).width + kPillTextMargin});
    const ui::Rect frame{bounds().size.width - width - kPillRightInset, kPillTop, width, kPillHeight};

    accessoryImage_->setSkinName(open ? kSidebarAccessoryOpenKey : kSidebarAccessoryFreeKey);
    accessoryImage_->setFrame(frame);
    accessoryViewInfo_->setFrame(frame);
    accessoryViewInfo_->setTextAlignment(ui::TextAlignment::Center);
    accessoryViewInfo_->setText(open ? openWord : freeWord);
    accessoryViewInfo_->setTextColor(ui::Color{1.0, 1.0, 1.0, 1.0});
    accessoryViewInfo_->setHidden(false);
}

std::shared_ptr<ZSImageSkin> ZorvelSidebarCell::makeRowSkin() {
    auto skin = std::make_shared<ZSImageSkin>();
    skin->setFrame(kRowFrame);
    skin->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    return skin;
}

std::shared_ptr<ui::Label> ZorvelSidebarCell::makeRowLabel(const ui::Rect& frame) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(ui::Font::boldSystemFontOfSize(14));
    label->setTextColor(ui::Color::white());
    label->setBackgroundColor(ui::Color::clear());
    return label;
}

void ZorvelSidebarCell::insertBehindAccessories(std::initializer_list<ui::ViewPtr> views) {
    std::size_t index = 0;
    for (const ui::ViewPtr& view : views) contentView().insertSubviewAtIndex(view, index++);
}

}  // namespace pellam::sidebar
