#include "MessageView/ZPMessageHeaderView.h"

#include "MessageView/MessageViewLabels.h"

#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/MainThread.h"

namespace pellam::messageview {

namespace {

// One arrangement per idiom, as built: the screen then gives the header its
// width (the labels stretch, the buttons keep to the right edge) and, for a
// subject that wraps, its height (the time stamp keeps to the bottom).
struct Arrangement {
    ui::Rect frame;
    ui::Rect subject;
    double subjectFontSize;
    ui::Rect timeStamp;
    double timeStampFontSize;
    ui::Rect unreadButton;
    ui::Rect starButton;
};

// A phone: the subject's one line is 22 points, room for a 17-point bold
// line; the buttons sit 6 points from each other and from the edge.
constexpr Arrangement kPhone{
    {0, 0, 320, 58}, {10, 8, 228, 22}, 17, {10, 32, 228, 18}, 13, {244, 10, 30, 30}, {280, 10, 30, 30},
};

// A tablet: everything 22 points in from either side, as the hairlines
// below it are, and the gap to the first hairline is the header's own.
constexpr Arrangement kPad{
    {0, 0, 768, 84}, {22, 14, 632, 28}, 22, {22, 46, 632, 20}, 15, {664, 14, 36, 36}, {710, 14, 36, 36},
};

// Quieter than the subject, and still 4.5:1 on the white header.
ui::Color timeStampColor() {
    return ui::Color::rgba8(95, 95, 104);
}

ui::Color subjectColor() {
    return ui::Color::rgba8(33, 33, 38);
}

std::shared_ptr<ui::Button> makeButton(const ui::Rect& frame, const char* image) {
    auto button = std::make_shared<ui::Button>(frame);
    button->setBackgroundImage(ui::Image::imageNamed(image), ui::ControlStateNormal);
    button->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleBottomMargin);
    return button;
}

}  // namespace

std::shared_ptr<ZPMessageHeaderView> ZPMessageHeaderView::make() {
    struct Made : ZPMessageHeaderView {
        explicit Made(bool pad) : ZPMessageHeaderView(pad) {}
    };
    return std::make_shared<Made>(ui::Device::currentDevice().idiom() == ui::UserInterfaceIdiom::Pad);
}

ZPMessageHeaderView::ZPMessageHeaderView(bool pad) : ui::View((pad ? kPad : kPhone).frame) {
    PELLAM_UI_CHECK_MAIN("the message header");
    const Arrangement& a = pad ? kPad : kPhone;
    setBackgroundColor(ui::Color::white());
    setAutoresizingMask(ui::FlexibleWidth);
    setAutoresizesSubviews(true);

    // Any number of lines, but only as many as the height the screen gives
    // it: one until the screen lets a long subject wrap.
    subjectLabel_ = makeLabel(a.subject, ui::Font{"HelveticaNeue-Bold", a.subjectFontSize}, subjectColor());
    subjectLabel_->setNumberOfLines(0);
    subjectLabel_->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(subjectLabel_);

    // Under the subject whatever its lines: it keeps to the bottom.
    timeStampLabel_ =
        makeLabel(a.timeStamp, ui::Font{"HelveticaNeue", a.timeStampFontSize}, timeStampColor());
    timeStampLabel_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    addSubview(timeStampLabel_);

    // The screen draws each from the message; these are what a message
    // that is read and not starred shows.
    unreadButton_ = makeButton(a.unreadButton, "messageview-icn-read");
    addSubview(unreadButton_);
    starButton_ = makeButton(a.starButton, "messageview-icn-star");
    addSubview(starButton_);
}

}  // namespace pellam::messageview
