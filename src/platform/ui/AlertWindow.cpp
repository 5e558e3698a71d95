#include "platform/ui/AlertWindow.h"

#include <utility>

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/InterfaceRotation.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

// Takes every touch that reaches it and reports the taps that end on it.
class Backdrop : public View {
  public:
    using View::View;
    std::string className() const override { return "AlertBackdrop"; }
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet& touches, const Event&) override {
        // Touches on what the backdrop holds come up the responder chain to
        // it too: only its own count as beside the box.
        if (!tapped || touches.empty() || touches.front()->view() != this) return;
        const Point p = touches.front()->locationInView(this);
        if (pointInside(p, nullptr)) tapped();
    }
    // A turn lays the backdrop out after the screens under it, so views
    // that moved with the turn are in their new places by then. Only a
    // change of size is reported: other layouts leave everything where it is.
    void layoutSubviews() override {
        View::layoutSubviews();
        const Size size = bounds().size;
        if (size == laidOutSize_) return;
        const bool first = laidOutSize_.width == 0 && laidOutSize_.height == 0;
        laidOutSize_ = size;
        if (!first && turned) turned();
    }
    std::function<void()> tapped;
    std::function<void()> turned;

  private:
    Size laidOutSize_{};
};

// A button row that greys while pressed.
class AlertButton : public Button {
  public:
    std::string className() const override { return "AlertButton"; }
    void setHighlighted(bool highlighted) override {
        Button::setHighlighted(highlighted);
        setBackgroundColor(highlighted ? std::optional<Color>(Color::gray(0.85, 1)) : std::nullopt);
    }
};

}  // namespace

AlertWindow::AlertWindow(bool dims) : Window(Screen::mainScreen().bounds()) {
    setWindowLevel(kWindowLevelAlert);
    backdrop_ = std::make_shared<Backdrop>();
    addSubview(backdrop_);
    InterfaceRotation::applyInterfaceGeometry(*backdrop_, *this);
    dimming_ = std::make_shared<View>(backdrop_->bounds());
    dimming_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    dimming_->setUserInteractionEnabled(false);
    dimming_->setBackgroundColor(dims ? alertlook::dimming() : Color::clear());
    backdrop_->addSubview(dimming_);
    // A turn of the controllers on screen turns the backdrop with them; one
    // of the status bar alone (no controller in charge) is followed here.
    InterfaceRotation::followInterface(backdrop_);
    orientationToken_ = NotificationCenter::defaultCenter().addObserver(
        kApplicationDidChangeStatusBarOrientationNotification, nullptr, [this](const Notification&) {
            InterfaceRotation::applyInterfaceGeometry(*backdrop_, *this);
            if (resized_) resized_();
        });
}

AlertWindow::~AlertWindow() {
    NotificationCenter::defaultCenter().removeObserver(orientationToken_);
}

void AlertWindow::setBackdropTapped(std::function<void()> tapped) {
    static_cast<Backdrop&>(*backdrop_).tapped = std::move(tapped);
}

void AlertWindow::setBackdropTurned(std::function<void()> turned) {
    static_cast<Backdrop&>(*backdrop_).turned = std::move(turned);
}

void AlertWindow::open() {
    PELLAM_UI_CHECK_MAIN("an alert window");
    if (Window* key = Application::sharedApplication().keyWindow(); key && key != this)
        previousKey_ = key->weak_from_this();
    setFrame(Screen::mainScreen().bounds());
    InterfaceRotation::applyInterfaceGeometry(*backdrop_, *this);
    makeKeyAndVisible();
}

void AlertWindow::close() {
    PELLAM_UI_CHECK_MAIN("an alert window");
    setHidden(true);
    if (!isKeyWindow()) return;
    // Back to the window that had the key, or, when that one has gone or
    // hides (a sheet under an alert dismissed first), to the frontmost
    // window on screen.
    if (const auto previous = previousKey_.lock(); previous && !previous->isHidden()) {
        static_cast<Window&>(*previous).makeKeyWindow();
        return;
    }
    const auto windows = Application::sharedApplication().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (*it != this && !(*it)->isHidden()) {
            (*it)->makeKeyWindow();
            return;
        }
    }
}

namespace alertlook {

// The buttons' titles read at 4.5:1 on the alert's pale grey.
Color tint() {
    return Color::rgba8(0, 96, 200);
}
Color destructive() {
    return Color::rgba8(215, 0, 21);
}
Color hairline() {
    return Color::gray(0, 0.2);
}
Color panel() {
    return Color::gray(0.97, 1);
}
Color dimming() {
    return Color::gray(0, 0.4);
}

std::shared_ptr<Button> makeButton(const std::string& title, bool bold, bool destructive) {
    auto button = std::make_shared<AlertButton>();
    button->setTitle(title, ControlStateNormal);
    button->setTitleColor(destructive ? alertlook::destructive() : tint(), ControlStateNormal);
    button->titleLabel().setFont(bold ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
    button->titleLabel().setTextAlignment(TextAlignment::Center);
    button->setContentEdgeInsets({0, 8, 0, 8});
    return button;
}

std::shared_ptr<View> makeHairline() {
    auto line = std::make_shared<View>();
    line->setBackgroundColor(hairline());
    line->setUserInteractionEnabled(false);
    return line;
}

std::shared_ptr<Label> makeLabel(const Font& font, Color color) {
    auto label = std::make_shared<Label>();
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    return label;
}

double heightOfLabel(const Label& label, double width) {
    if (label.text().empty()) return 0;
    return label.sizeThatFits({width, 0}).height;
}

}  // namespace alertlook

}  // namespace pellam::ui
