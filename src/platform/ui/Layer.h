// The layer behind every view, and layers of their own (gradients, masks,
// decorations). A view's geometry, opacity, visibility and background are its
// layer's; the layer adds the corner radius, border, shadow, contents image
// and sublayers. A view's layer lists its subviews' layers among its
// sublayers, so layers and subviews share one stacking order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/Path.h"

namespace pellam::ui {

class View;
class Layer;
using LayerPtr = std::shared_ptr<Layer>;

// Where a contents image goes in the layer's bounds.
enum class ContentsGravity {
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    Resize,
    ResizeAspect,
    ResizeAspectFill,
};

// What a layer shows at one moment: the model values, or the presentation
// values mid-animation.
struct LayerValues {
    Point position;
    Rect bounds;
    AffineTransform transform;
    double opacity = 1;
    std::optional<Color> backgroundColor;
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color shadowColor = Color::black();
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    double shadowOpacity = 0;

    // Where the layer's bounds land in its superlayer, transformed about the
    // centre.
    Rect frame() const;
};

class Layer : public std::enable_shared_from_this<Layer> {
  public:
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // The view this layer backs, or null for a layer of its own.
    View* owningView() const { return owner_; }
    Layer* superlayer() const { return superlayer_; }
    const std::vector<LayerPtr>& sublayers() const { return sublayers_; }
    virtual std::string className() const { return "Layer"; }

    // ---- geometry: for a view's layer these are the view's --------------
    Point position() const { return model_.position; }
    void setPosition(Point p);
    Rect bounds() const { return model_.bounds; }
    void setBounds(const Rect& r);
    Rect frame() const { return model_.frame(); }
    void setFrame(const Rect& r);
    const AffineTransform& transform() const { return model_.transform; }
    void setTransform(const AffineTransform& t);

    // ---- appearance ---------------------------------------------------
    double opacity() const { return model_.opacity; }
    void setOpacity(double opacity);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    std::optional<Color> backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(std::optional<Color> color);
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double radius);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    double borderWidth() const { return model_.borderWidth; }
    void setBorderWidth(double width);
    Color borderColor() const { return model_.borderColor; }
    void setBorderColor(Color color);
    Color shadowColor() const { return model_.shadowColor; }
    void setShadowColor(Color color);
    Size shadowOffset() const { return model_.shadowOffset; }
    void setShadowOffset(Size offset);
    double shadowRadius() const { return model_.shadowRadius; }
    void setShadowRadius(double radius);
    double shadowOpacity() const { return model_.shadowOpacity; }
    void setShadowOpacity(double opacity);
    const std::optional<Path>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<Path> path);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool rasterize);

    // ---- contents -------------------------------------------------------
    const ImagePtr& contents() const { return contents_; }
    void setContents(ImagePtr image);
    ContentsGravity contentsGravity() const { return gravity_; }
    void setContentsGravity(ContentsGravity gravity);
    // Where the contents image is drawn in the bounds under the gravity; the
    // contents may reach outside the bounds (aspect fill, or an image larger
    // than a centred layer). Null without contents.
    Rect contentsFrame() const;

    // ---- sublayers --------------------------------------------------------
    void addSublayer(const LayerPtr& layer);
    // Indexes count every sublayer, subviews' layers included; past the end
    // appends.
    void insertSublayerAtIndex(const LayerPtr& layer, std::size_t index);
    void insertSublayerAbove(const LayerPtr& layer, const Layer* sibling);
    void insertSublayerBelow(const LayerPtr& layer, const Layer* sibling);
    void removeFromSuperlayer();
    // The mask's opaque parts are where this layer shows; its frame is in
    // this layer's coordinates. It belongs to no superlayer.
    const LayerPtr& mask() const { return mask_; }
    void setMask(LayerPtr mask);

    // ---- animations -------------------------------------------------------
    // Starts a copy of `animation` under `key` (its key path when empty). An
    // animation already under the key is replaced and reports finished NO.
    void addAnimation(LayerAnimation animation, const std::string& key = {});
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !animations_.empty(); }
    const LayerAnimation* animationForKey(const std::string& key) const;
    bool hasInteractionBlockingAnimation() const;

    const LayerValues& modelValues() const { return model_; }
    // What is on screen at the dispatch clock's now.
    LayerValues presentation() const;
    // The value a key path shows now (model value when nothing animates it).
    AnimValue presentationValueForKeyPath(const std::string& keyPath) const;
    AnimValue modelValueForKeyPath(const std::string& keyPath) const;

    // ---- for the animator and the view -----------------------------------
    struct DueStop {
        dispatch::TimePoint endTime;
        std::uint64_t sequence;
        std::function<void(bool)> didStop;
    };
    // Ends the animations whose time is over at `now`: those removed on
    // completion go, the others stay on their end value; each is reported
    // once, through `due`.
    void collectDueStops(dispatch::TimePoint now, std::vector<DueStop>& due);
    // The earliest end of an animation not reported yet.
    std::optional<dispatch::TimePoint> nextAnimationEnd() const;

  protected:
    // Marks the owning view of this layer (or of the nearest superlayer with
    // one) for the renderer.
    void changed(unsigned dirtyFlags);

  private:
    friend class View;

    // Sets a model value; an implicit animation follows for a layer of its
    // own unless the transaction disables actions.
    void setAnimatable(const char* key, AnimValue value);
    void store(const std::string& key, const AnimValue& value);
    void insertAt(const LayerPtr& layer, std::size_t index);
    // Above or below `sibling`; at the end when it is not a sublayer.
    void insertRelative(const LayerPtr& layer, const Layer* sibling, bool above);
    void detachAnimations();

    struct Running {
        std::string key;
        LayerAnimation animation;
        std::uint64_t sequence = 0;
        bool reported = false;
    };

    View* owner_ = nullptr;
    Layer* superlayer_ = nullptr;
    std::vector<LayerPtr> sublayers_;
    LayerPtr mask_;
    LayerValues model_;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    bool opaque_ = false;
    bool shouldRasterize_ = false;
    std::optional<Path> shadowPath_;
    ImagePtr contents_;
    ContentsGravity gravity_ = ContentsGravity::Resize;
    std::vector<Running> animations_;
};

// A layer filled with a gradient along the line from startPoint to endPoint,
// both in unit coordinates of the bounds ((0,0) top left, (1,1) bottom right).
class GradientLayer : public Layer {
  public:
    std::string className() const override { return "GradientLayer"; }

    const std::vector<Color>& colors() const { return colors_; }
    void setColors(std::vector<Color> colors);
    // Stops from 0 to 1, one per colour; empty spreads the colours evenly.
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> locations);
    Point startPoint() const { return start_; }
    void setStartPoint(Point p);
    Point endPoint() const { return end_; }
    void setEndPoint(Point p);

    // The colour at a point given in unit coordinates: what the renderer
    // fills with, and what tests read.
    Color colorAtUnitPoint(Point p) const;

  private:
    std::vector<Color> colors_;
    std::vector<double> locations_;
    Point start_{0.5, 0};
    Point end_{0.5, 1};
};

}  // namespace pellam::ui
