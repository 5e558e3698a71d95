// A button of the custom type: per-state image, background image, title,
// title colour and title shadow colour; content, title and image edge
// insets; content alignment; an attached value for the code that made it.
// A state without its own value shows the selected state's (when selected)
// or else the normal state's.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace pellam::ui {

enum class ButtonType { Custom };

class Button : public Control {
  public:
    // How strongly the images of a disabled button show when it has none
    // for that state.
    static constexpr double kDisabledImageAlpha = 0.35;

    explicit Button(const Rect& frame = {});
    static std::shared_ptr<Button> buttonWithType(ButtonType type);

    std::string className() const override { return "Button"; }
    ButtonType buttonType() const { return ButtonType::Custom; }

    void setTitle(std::optional<std::string> title, unsigned state);
    void setTitleColor(std::optional<Color> color, unsigned state);
    void setTitleShadowColor(std::optional<Color> color, unsigned state);
    void setImage(ImagePtr image, unsigned state);
    void setBackgroundImage(ImagePtr image, unsigned state);

    // What the given state shows (with the fallbacks above).
    std::optional<std::string> titleForState(unsigned state) const;
    std::optional<Color> titleColorForState(unsigned state) const;
    std::optional<Color> titleShadowColorForState(unsigned state) const;
    ImagePtr imageForState(unsigned state) const;
    ImagePtr backgroundImageForState(unsigned state) const;

    // What the current state shows.
    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    ImagePtr currentImage() const { return imageForState(state()); }
    ImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const EdgeInsets& insets);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const EdgeInsets& insets);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const EdgeInsets& insets);

    // The views the button shows its state in; set the title's font, line
    // break and layer shadow here.
    Label& titleLabel() const { return *titleLabel_; }
    ImageView& imageView() const { return *imageView_; }
    ImageView& backgroundView() const { return *backgroundView_; }

    // A value the code that made the button attaches (an index path, say).
    const std::any& userData() const { return userData_; }
    void setUserData(std::any value) { userData_ = std::move(value); }

    // Where the parts go in the given bounds with the current state.
    Rect contentRectForBounds(const Rect& bounds) const;
    Rect titleRectForContentRect(const Rect& contentRect) const;
    Rect imageRectForContentRect(const Rect& contentRect) const;

    void layoutSubviews() override;
    // The image and title side by side plus the content insets; the
    // background image's size is the least.
    Size sizeThatFits(Size size) const override;

    void dumpProperties(nlohmann::json& entry) const override;

  protected:
    void stateDidChange() override;

  private:
    template <typename T>
    static std::optional<T> lookUp(const std::map<unsigned, T>& values, unsigned state);
    Size titleSize() const;
    void showState();

    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Color> titleShadowColors_;
    std::map<unsigned, ImagePtr> images_;
    std::map<unsigned, ImagePtr> backgroundImages_;
    EdgeInsets contentInsets_;
    EdgeInsets titleInsets_;
    EdgeInsets imageInsets_;
    std::shared_ptr<ImageView> backgroundView_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<Label> titleLabel_;
    std::any userData_;
};

}  // namespace pellam::ui
