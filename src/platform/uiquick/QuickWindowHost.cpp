#include "platform/uiquick/QuickWindowHost.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTransform>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGTexture>
#include <QScreen>
#include <QTouchEvent>
#include <QWheelEvent>

#include "platform/foundation/Log.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/FramePass.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/InterfaceRotation.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TouchInput.h"
#include "platform/uigfx/Fonts.h"
#include "platform/uigfx/ImageOps.h"
#include "platform/uigfx/QtImage.h"
#include "platform/uigfx/ViewRenderer.h"
#include "platform/uiquick/DebugRotation.h"
#include "platform/uiquick/KeyInput.h"

namespace pellam::uiquick {

using ui::View;

namespace {

// Set once at start, on the main thread, before any window is shown.
QuickWindowHost::HostedItemProvider& hostedItemProvider() {
    static QuickWindowHost::HostedItemProvider provider;
    return provider;
}

bool showsShadow(const ui::LayerValues& shown) {
    return shown.shadowOpacity > 0 && shown.shadowColor.alpha > 0;
}

// What the layer draws itself, which its shadow takes its shape from when
// it has no shadow path: the rounded background, the border, the contents.
int ownParts(const View& view, const ui::LayerValues& shown) {
    const ui::Layer& layer = view.layer();
    return (shown.backgroundColor && shown.backgroundColor->alpha > 0) + (shown.borderWidth > 0) +
           (layer.contents() && layer.contents()->bitmap);
}

bool hasVisibleSubview(const View& view) {
    for (const ui::ViewPtr& sub : view.subviews())
        if (!sub->isHidden() && sub->alpha() >= 0.01) return true;
    return false;
}

bool hasText(const View& view) {
    const auto* label = dynamic_cast<const ui::Label*>(&view);
    return label && !label->text().empty();
}

// The Text item has no shadow of the label's kind; the painter draws it.
bool hasTextShadow(const View& view) {
    const auto* label = dynamic_cast<const ui::Label*>(&view);
    return hasText(view) && label->shadowColor() && label->shadowColor()->alpha > 0;
}

bool animatesInside(const View& view) {
    for (const ui::ViewPtr& sub : view.subviews())
        if (sub->layer().hasAnimations() || animatesInside(*sub)) return true;
    return false;
}

// A picture shows the model's values; on top of it the item can only show
// the view's own position, transform and opacity mid-animation.
bool pictureKeepsUp(const View& view) {
    const ui::Layer& layer = view.layer();
    for (const std::string& key : layer.animationKeys()) {
        const ui::LayerAnimation* animation = layer.animationForKey(key);
        const std::string property = animation->keyPath.substr(0, animation->keyPath.find('.'));
        if (property != "position" && property != "transform" && property != "opacity") return false;
    }
    return !animatesInside(view);
}

// Switches, page controls and spinners have no subviews to show their
// state; the painter draws them.
bool isDrawnControl(const View& view) {
    return dynamic_cast<const ui::Switch*>(&view) || dynamic_cast<const ui::PageControl*>(&view) ||
           dynamic_cast<const ui::ActivityIndicatorView*>(&view);
}

bool needsPicture(const View& view, const ui::LayerValues& shown) {
    const ui::Layer& layer = view.layer();
    if (layer.mask() || (view.clipsToBounds() && shown.cornerRadius > 0) || isDrawnControl(view) ||
        hasTextShadow(view))
        return true;
    for (const ui::LayerPtr& sublayer : layer.sublayers())
        if (!sublayer->owningView()) return true;
    const int parts = ownParts(view, shown);
    // A shadow in the shape of what the subviews or the text draw needs
    // them in one picture.
    if (showsShadow(shown) && !layer.shadowPath() && parts == 0 && (hasVisibleSubview(view) || hasText(view)))
        return true;
    // Qt Quick fades each node by itself; the platform fades a view with
    // what is in it as one picture. That differs only where a translucent
    // view's parts overlap, so only then is it drawn as one picture (once,
    // however its alpha then moves): never for an opaque view. While
    // something inside it animates, the items show that instead, each
    // faded by itself.
    return shown.opacity < 1 && shown.opacity >= 0.01 &&
           (hasVisibleSubview(view) || parts + showsShadow(shown) + hasText(view) > 1) &&
           pictureKeepsUp(view);
}

// The rectangle grown outwards to whole pixels of the item's own grid.
ui::Rect pixelAligned(const ui::Rect& r, ui::Point origin, double scale) {
    const double left = std::floor((r.minX() - origin.x) * scale) / scale + origin.x;
    const double top = std::floor((r.minY() - origin.y) * scale) / scale + origin.y;
    const double right = std::ceil((r.maxX() - origin.x) * scale) / scale + origin.x;
    const double bottom = std::ceil((r.maxY() - origin.y) * scale) / scale + origin.y;
    return {left, top, right - left, bottom - top};
}

// A rounded rectangle's fill, or the border along its inside, at `scale`.
QImage roundedRectImage(QSizeF size, double cornerRadius, const QBrush& fill, double borderWidth,
                        const QColor& border, double scale) {
    QImage image(QSize(static_cast<int>(std::ceil(size.width() * scale)),
                       static_cast<int>(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    const QRectF rect({0, 0}, size);
    const double radius = std::min({cornerRadius, size.width() / 2, size.height() / 2});
    QPainterPath outline;
    outline.addRoundedRect(rect, radius, radius);
    painter.fillPath(outline, fill);
    if (borderWidth > 0) {
        // The border lies inside the bounds, following the corner.
        const double w = borderWidth;
        QPainterPath inner;
        const double innerRadius = std::max(0.0, radius - w);
        inner.addRoundedRect(rect.adjusted(w, w, -w, -w), innerRadius, innerRadius);
        painter.fillPath(outline.subtracted(inner), border);
    }
    return image;
}

// The part of the texture a slice of a stretchable image reads. A GPU's
// linear filtering reads half a texel past the edges of what it is given,
// so a stretched slice (a one-texel middle most often) would take in the
// colours of the caps beside it: it reads from half a texel inside instead.
// Never quite nothing, which would read the whole texture.
QRectF insideStretchedSlice(const ui::ImageSlice& slice, double pixelsPerPoint) {
    QRectF source = slice.source;
    auto inset = [](double length) { return std::clamp((length - 0.02) / 2, 0.0, 0.5); };
    if (std::abs(slice.target.width() * pixelsPerPoint - source.width()) > 0.01) {
        const double d = inset(source.width());
        source.adjust(d, 0, -d, 0);
    }
    if (std::abs(slice.target.height() * pixelsPerPoint - source.height()) > 0.01) {
        const double d = inset(source.height());
        source.adjust(0, d, 0, -d);
    }
    return source;
}

// Whether a view draws anything itself: a drawRect that never asks for
// the painter draws nothing.
bool drawsItself(View& view) {
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&probe);
    ui::PainterDrawContext context(painter);
    view.drawRect(context, view.bounds());
    return context.used();
}

// What a view draws itself, at `scale`, over its bounds.
QImage drawnContent(View& view, const ui::Rect& bounds, double scale) {
    const QSize pixels(static_cast<int>(std::ceil(bounds.size.width * scale)),
                       static_cast<int>(std::ceil(bounds.size.height * scale)));
    if (pixels.isEmpty()) return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.translate(-bounds.origin.x, -bounds.origin.y);
    ui::PainterDrawContext context(painter);
    view.drawRect(context, bounds);
    return image;
}

void clearDirtyFlags(View& view) {
    view.clearDirtyFlags();
    for (const ui::ViewPtr& sub : view.subviews()) clearDirtyFlags(*sub);
}

// A finger that stays this near where it went down makes a tap, as for
// the model's tap recognizers.
bool stillATap(ui::Point start, ui::Point now) {
    return std::hypot(now.x - start.x, now.y - start.y) <= ui::TapGestureRecognizer::kAllowableMovement;
}

// Mouse events carry no touch id; this one cannot clash with Qt's touch ids,
// which start at 0.
constexpr int kMouseTouchId = -1;

QColor qColor(const ui::Color& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

// An affine transform of the model as an item transform (Qt's item
// transforms are about the item's origin; the matrix carries the centre).
class AffineItemTransform : public QQuickTransform {
  public:
    using QQuickTransform::QQuickTransform;
    void setMatrix(const QTransform& matrix) {
        if (matrix == matrix_) return;
        matrix_ = matrix;
        update();
    }
    void applyTo(QMatrix4x4* matrix) const override { *matrix *= QMatrix4x4(matrix_); }

  private:
    QTransform matrix_;
};

// What an item draws, copied from the model at sync so that drawing does not
// read the model.
struct Look {
    ui::LayerValues values;
    ui::ImagePtr contents;
    ui::Rect contentsFrame;  // in the bounds' coordinates
    std::optional<ui::Path> shadowPath;
    bool masksToBounds = false;
    // The view and everything in it drawn as one picture, for the views the
    // scene graph cannot show (set only for those), over `pictureArea` of
    // the bounds' coordinates.
    QImage flattened;
    ui::Rect pictureArea;
    double pictureScale = 1;  // its pixels per point
    // What the view's drawRect drew over its bounds; null when it draws
    // nothing of its own.
    QImage drawn;
};

// A shadow's texture, shared by every item whose shadow looks the same;
// it keeps the bitmap its shape came from, so that no other bitmap can take
// its address while the entry lives.
struct ShadowTexture {
    std::unique_ptr<QSGTexture> texture;
    std::shared_ptr<const ui::ImageBitmap> shapeBitmap;
    ui::Rect rect;  // where it goes, in the item's coordinates before the offset
};

// An image's texture, shared by every item that shows the image; it keeps
// the image's pixels, so that no other bitmap can take their address (the
// cache's key) while it lives.
struct CachedTexture {
    std::shared_ptr<const ui::ImageBitmap> bitmap;
    std::unique_ptr<QSGTexture> texture;
};

// The scene an item draws: its nodes, and every texture they show. Textures
// belong to the node, never to the item. On Qt's threaded render loop the
// render thread may still be drawing the last frame while the GUI thread
// deletes an item (a row replaced, a subview removed); the scene graph keeps
// the item's nodes until its next synchronisation and frees them there, on
// the render thread, once no frame reads them. Textures held here go with
// them, at that safe point; held by the item, they would be freed under a
// frame still drawing with them. Shared textures (images, shadows) are freed
// with the last node that shows them, so on the render thread too.
class SceneNode : public QSGNode {
  public:
    // A new node for the item's next drawing, with the textures of the last
    // one, which it replaces: the nodes are made afresh (the software
    // renderer takes a changed drawing best as new nodes), the textures
    // that still fit are kept.
    static SceneNode* renewed(QSGNode* old) {
        auto* node = new SceneNode;
        if (auto* last = static_cast<SceneNode*>(old)) {
            node->background = std::move(last->background);
            node->backgroundKey = last->backgroundKey;
            node->backgroundPattern = std::move(last->backgroundPattern);
            node->flat = std::move(last->flat);
            node->flatKey = last->flatKey;
            node->drawn = std::move(last->drawn);
            node->drawnKey = last->drawnKey;
            node->shadow = std::move(last->shadow);
            node->images = std::move(last->images);
            node->border = std::move(last->border);
            delete last;
        }
        return node;
    }

    std::unique_ptr<QSGTexture> background;
    QString backgroundKey;
    // Keeps the pattern's pixels, and so the key's address, while cached.
    std::shared_ptr<const ui::ImageBitmap> backgroundPattern;
    std::unique_ptr<QSGTexture> flat;
    qint64 flatKey = 0;
    std::unique_ptr<QSGTexture> drawn;
    qint64 drawnKey = 0;
    std::shared_ptr<ShadowTexture> shadow;
    std::vector<std::shared_ptr<CachedTexture>> images;
    std::unique_ptr<QSGTexture> border;
};

}  // namespace

class QuickWindowHost::Impl {
  public:
    class ViewItem;
    class HostWindow;

    Impl(QuickWindowHost& host);
    ~Impl();

    void sync();
    void syncView(View& view, ViewItem& item, ui::Point parentOrigin, bool parentMoved, bool all, bool fresh);
    ViewItem* itemFor(const ui::ViewPtr& view, QQuickItem* parent, bool& fresh);
    void destroyItem(ViewItem* item);
    void destroyChildItems(ViewItem& item);
    void syncLabel(const ui::Label& label, ViewItem& item);
    // Both run on the render thread, in an item's updatePaintNode, as do
    // the caches they keep: nothing else reads or changes them.
    std::shared_ptr<CachedTexture> imageTexture(QQuickWindow& window, const ui::ImagePtr& image);
    std::shared_ptr<ShadowTexture> shadowTexture(QQuickWindow& window, const Look& look, QSizeF size);
    void syncBorder(ViewItem& item, const ui::LayerValues& shown);
    // The windows to show, back to front: every visible one the application
    // has (held by a shared pointer, as all the model's windows are).
    std::vector<ui::WindowPtr> visibleWindows() const;
    // Takes away the items of the windows shown last time and not now.
    void forgetWindowsNotIn(const std::vector<ui::WindowPtr>& windows);
    // The windows in which some layer animates now.
    std::set<const View*> animatingWindows() const;
    bool wantsFrame() const;

    void deliverMouse(QMouseEvent& event);
    void deliverTouch(QTouchEvent& event);
    void deliverWheel(QWheelEvent& event);
    void deliverKey(QKeyEvent& event);
    // One finger (or the mouse, as kMouseTouchId) at a point of the Qt window.
    void pointerDown(int id, QPointF at);
    void pointerMoved(int id, QPointF at);
    void pointerUp(int id, QPointF at);
    void pointerCancelled(int id);
    bool isDown(int id) const { return routes_.count(id) || stripTouches_.count(id); }
    ui::TouchInput& inputFor(const ui::WindowPtr& window);
    void dropUnusedInputs();
    // Where keys go: the first responder of the key window while that
    // shows (none: the keys go nowhere, so an alert without a field keeps
    // typing from the screen behind it); with no key window on screen, the
    // frontmost window that has a first responder.
    ui::Window* keyTarget() const;
    // The window whose scroll view a status-bar tap scrolls.
    ui::Window& statusBarTarget() const;
    bool onStatusBar(ui::Point screenPoint) const;
    // A point of the Qt window on the model's screen.
    ui::Point screenPoint(QPointF windowPoint) const;
    // Turns the screen's item and sizes the Qt window for the interface's
    // orientation.
    void turnWith(ui::InterfaceOrientation orientation);
    // Where the Qt window's top left is on the screen.
    ui::Point screenOrigin() const;
    // A rectangle in `view`'s bounds as the text input item sees it: in the
    // Qt window's pixels, turned with the interface.
    QRectF itemRectOf(const ui::View& view, const ui::Rect& rect) const;
    std::size_t visited_ = 0;  // views the last sync looked at
    // Pixels per point of what is drawn into pictures and textures: the
    // host's scale on the window's device pixels.
    double drawScale_ = 1;

    QuickWindowHost& host_;
    std::unique_ptr<HostWindow> window_;
    QQuickItem* screen_ = nullptr;  // scales points to pixels
    TextInputItem* textInput_ = nullptr;
    // The windows the last sync showed, back to front, and their items.
    struct ShownWindow {
        std::weak_ptr<ui::Window> window;
        ViewItem* item;
    };
    std::vector<ShownWindow> shown_;
    ui::Point shownOrigin_;  // the screen origin the last sync placed them at
    // Every view item, by address: the tree also holds items made
    // elsewhere (a web page's), some of whose classes carry no type
    // information, so a dynamic_cast must never be asked of them.
    std::unordered_set<const QQuickItem*> viewItems_;
    ViewItem* viewItemOf(QQuickItem* item) const;
    // Every view item, owned here: Qt's item tree does not own its items.
    std::unordered_map<const View*, std::unique_ptr<ViewItem>> items_;
    QQmlEngine engine_;
    std::unique_ptr<QQmlComponent> textComponent_;
    // Each window's touch input, which keeps its window while it lives: kept
    // while the window shows or a touch it took is still down.
    std::map<const ui::Window*, std::unique_ptr<ui::TouchInput>> inputs_;
    // The window each finger down went to.
    std::map<int, const ui::Window*> routes_;
    // Fingers that went down on the status bar's strip, and whether each is
    // still a tap (has stayed near where it went down).
    struct StripTouch {
        ui::Point start;
        bool tap = true;
    };
    std::map<int, StripTouch> stripTouches_;
    QMetaObject::Connection loopTurn_;
    // Image textures by their pixels, while some node shows them. Not by
    // name: images made from another keep its name (a cropped or rounded
    // picture still says which picture it shows). Render thread only.
    std::map<const ui::ImageBitmap*, std::weak_ptr<CachedTexture>> imageTextures_;
    // Shadows by everything that shapes them, while some node shows them:
    // a still shadow is drawn and blurred once. Render thread only.
    std::map<QString, std::weak_ptr<ShadowTexture>> shadowTextures_;
};

class QuickWindowHost::Impl::ViewItem : public QQuickItem {
  public:
    ViewItem(Impl& impl, const ui::ViewPtr& view) : view_(view), key(view.get()), impl_(impl) {
        setFlag(ItemHasContents, true);
        impl_.viewItems_.insert(this);
    }
    ~ViewItem() override { impl_.viewItems_.erase(this); }

    std::weak_ptr<View> view_;
    const View* key;                  // the view's entry in the map
    bool synced = false;              // a new item takes everything from its view
    std::optional<bool> drawsItself;  // unknown until first asked
    ui::Point boundsOrigin;
    Look look;
    QQuickItem* text = nullptr;  // a label's Text item
    // An item made elsewhere that shows the view's content (a web page);
    // it goes when its maker says, so it is only watched here.
    QPointer<QQuickItem> hosted;
    // A scroll view's subviews sit in this item, which carries the bounds
    // origin: scrolling moves this one item, not every row.
    QQuickItem* content = nullptr;
    QQuickItem& subviewParent() { return content ? *content : *this; }
    AffineItemTransform* affine = nullptr;
    class BorderItem;
    BorderItem* border = nullptr;  // above the subviews, while there is a border

    // What the item draws; the scene graph reads it on its render thread
    // while the GUI thread waits in the synchronisation, and only then.
    void setLook(Look next) {
        look = std::move(next);
        update();
    }
    bool isFlattened() const { return !look.flattened.isNull(); }

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

  private:
    QSGTexture* backgroundTexture(SceneNode& node, const QSizeF& size);

    Impl& impl_;
};

// The platform draws a layer's border above its sublayers: an item of its
// own above the subviews' items.
class QuickWindowHost::Impl::ViewItem::BorderItem : public QQuickItem {
  public:
    BorderItem(ViewItem& owner, double scale) : scale_(scale) {
        setParent(&owner);
        setParentItem(&owner);
        setFlag(ItemHasContents, true);
        // Above every subview's item, whose z counts up from one.
        setZ(std::numeric_limits<int>::max());
    }
    void setBorder(const ui::LayerValues& v) {
        const QString key = QStringLiteral("%1x%2 r%3 b%4 %5")
                                .arg(v.bounds.size.width)
                                .arg(v.bounds.size.height)
                                .arg(v.cornerRadius)
                                .arg(v.borderWidth)
                                .arg(qColor(v.borderColor).rgba());
        setSize({v.bounds.size.width, v.bounds.size.height});
        if (key == key_) return;
        key_ = key;
        values_ = v;
        changed_ = true;
        update();
    }

  protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        // Render thread: the texture belongs to the node, as a view's do.
        auto* node = SceneNode::renewed(old);
        const QSizeF size(values_.bounds.size.width, values_.bounds.size.height);
        if (size.isEmpty()) return node;
        if (changed_ || !node->border) {
            node->border.reset(window()->createTextureFromImage(
                roundedRectImage(size, values_.cornerRadius, Qt::NoBrush, values_.borderWidth,
                                 qColor(values_.borderColor), scale_)));
            changed_ = false;
        }
        QSGImageNode* image = window()->createImageNode();
        image->setFiltering(QSGTexture::Linear);
        image->setTexture(node->border.get());
        image->setRect(QRectF({0, 0}, size));
        node->appendChildNode(image);
        return node;
    }

  private:
    double scale_;
    QString key_;
    ui::LayerValues values_;
    bool changed_ = false;
};

// The window's own event handling only collects raw input for the model:
// the model does hit testing, touch tracking and tap counting itself.
class QuickWindowHost::Impl::HostWindow : public QQuickWindow {
  public:
    explicit HostWindow(Impl& impl) : impl_(impl) {}

  protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
                impl_.deliverMouse(static_cast<QMouseEvent&>(*event));
                return true;
            case QEvent::Wheel:
                impl_.deliverWheel(static_cast<QWheelEvent&>(*event));
                return true;
            case QEvent::MouseButtonDblClick:
                // The second press of a double click already came as a press;
                // the model counts taps.
                return true;
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TouchCancel:
                impl_.deliverTouch(static_cast<QTouchEvent&>(*event));
                return true;
            case QEvent::KeyPress:
                impl_.deliverKey(static_cast<QKeyEvent&>(*event));
                return true;
            case QEvent::KeyRelease:
                // Responders hear presses only (repeats included).
                return true;
            default:
                return QQuickWindow::event(event);
        }
    }

  private:
    Impl& impl_;
};

QuickWindowHost::Impl::Impl(QuickWindowHost& host)
    : host_(host), window_(std::make_unique<HostWindow>(*this)) {
    textComponent_ = std::make_unique<QQmlComponent>(&engine_);
    // Qt Quick offers its Text item to C++ only through QML.
    textComponent_->setData("import QtQuick\nText { textFormat: Text.PlainText }", QUrl());
    // Without the QML modules installed labels stay empty; the rest draws.
    if (textComponent_->isError())
        LOG_ERROR("Qt Quick's Text item is missing: {}", textComponent_->errorString().toStdString());
    screen_ = new QQuickItem(window_->contentItem());
    TextInputItem::Target typing;
    typing.deliver = [this](const ui::KeyPress& press) {
        ui::Window* target = keyTarget();
        return target && target->deliverKey(press);
    };
    typing.responder = [this]() -> ui::View* {
        ui::Window* target = keyTarget();
        return target ? target->firstResponder() : nullptr;
    };
    typing.mark = [](ui::View& responder, const std::string& preedit) {
        if (auto* field = dynamic_cast<ui::TextField*>(&responder)) {
            field->setMarkedText(preedit);
            return true;
        }
        if (auto* view = dynamic_cast<ui::TextView*>(&responder)) {
            view->setMarkedText(preedit);
            return true;
        }
        return false;
    };
    typing.caret = [this](ui::View& responder) -> std::optional<std::pair<QRectF, QRectF>> {
        std::pair<ui::Rect, ui::Rect> ends;
        if (auto* field = dynamic_cast<ui::TextField*>(&responder)) {
            ends = {field->caretRect(), field->selectionAnchorRect()};
        } else if (auto* view = dynamic_cast<ui::TextView*>(&responder)) {
            ends = {view->caretRect(), view->selectionAnchorRect()};
        } else {
            return std::nullopt;
        }
        return std::pair{itemRectOf(responder, ends.first), itemRectOf(responder, ends.second)};
    };
    textInput_ = new TextInputItem(window_->contentItem(), std::move(typing));
    screen_->setTransformOrigin(QQuickItem::TopLeft);
    screen_->setScale(host.scale_);

    // Frames only while the model has work for one: checked once at the end
    // of every loop turn, and again after every frame.
    loopTurn_ = QObject::connect(QAbstractEventDispatcher::instance(),
                                 &QAbstractEventDispatcher::aboutToBlock, window_.get(), [this] {
                                     if (window_->isVisible() && wantsFrame()) window_->update();
                                 });
    QObject::connect(window_.get(), &QQuickWindow::afterAnimating, window_.get(), [this] {
        ui::runFramePass();
        sync();
        if (ui::needsFrame()) window_->update();
    });
}

QuickWindowHost::Impl::~Impl() {
    QObject::disconnect(loopTurn_);
    // Touches still down are cancelled while the views they went to live.
    inputs_.clear();
    // Items go first: their nodes, and the textures those hold, go with the
    // window's scene graph on its render thread. The window goes before the
    // engine that made its Text items.
    items_.clear();
    window_.reset();
}

QuickWindowHost::Impl::ViewItem* QuickWindowHost::Impl::itemFor(const ui::ViewPtr& view, QQuickItem* parent,
                                                                bool& fresh) {
    auto found = items_.find(view.get());
    // An entry whose view has gone belongs to a view that lived at the same
    // address before.
    if (found != items_.end() && found->second->view_.lock() == view) {
        fresh = false;
        return found->second.get();
    }
    if (found != items_.end()) destroyItem(found->second.get());
    auto owned = std::make_unique<ViewItem>(*this, view);
    ViewItem* item = owned.get();
    item->setParentItem(parent);
    if (dynamic_cast<const ui::Label*>(view.get()) && textComponent_->isReady()) {
        QObject* made = textComponent_->beginCreate(engine_.rootContext());
        item->text = qobject_cast<QQuickItem*>(made);
        item->text->setParent(item);
        // A label draws nothing outside its bounds. The clip sits on an item
        // of its own: on the software backend a clipped Text item draws
        // nothing at all.
        auto* textClip = new QQuickItem(item);
        textClip->setClip(true);
        item->text->setParentItem(textClip);
        textComponent_->completeCreate();
    }
    if (dynamic_cast<const ui::ScrollView*>(view.get())) item->content = new QQuickItem(item);
    if (hostedItemProvider()) {
        item->hosted = hostedItemProvider()(*view);
        if (item->hosted) item->hosted->setParentItem(item);
    }
    items_[view.get()] = std::move(owned);
    fresh = true;
    return item;
}

QuickWindowHost::Impl::ViewItem* QuickWindowHost::Impl::viewItemOf(QQuickItem* item) const {
    return viewItems_.count(item) ? static_cast<ViewItem*>(item) : nullptr;
}

void QuickWindowHost::Impl::destroyItem(ViewItem* item) {
    // Items own their children only as a scene, not as objects: every view
    // item inside goes with it, and the map forgets each. Subviews' items
    // sit only in their superview's subview parent; what else an item holds
    // (its text, a hosted page) is not looked into.
    std::vector<const View*> doomed;
    std::vector<ViewItem*> pending{item};
    while (!pending.empty()) {
        ViewItem* next = pending.back();
        pending.pop_back();
        doomed.push_back(next->key);
        for (QQuickItem* child : next->subviewParent().childItems())
            if (ViewItem* viewItem = viewItemOf(child)) pending.push_back(viewItem);
    }
    for (const View* key : doomed) items_.erase(key);
}

void QuickWindowHost::Impl::destroyChildItems(ViewItem& item) {
    for (QQuickItem* child : item.subviewParent().childItems())
        if (ViewItem* viewItem = viewItemOf(child)) destroyItem(viewItem);
}

std::vector<ui::WindowPtr> QuickWindowHost::Impl::visibleWindows() const {
    std::vector<ui::WindowPtr> out;
    for (ui::Window* window : ui::Application::sharedApplication().windows()) {
        if (window->isHidden()) continue;
        if (auto shared = std::static_pointer_cast<ui::Window>(window->weak_from_this().lock()))
            out.push_back(std::move(shared));
    }
    return out;
}

void QuickWindowHost::Impl::forgetWindowsNotIn(const std::vector<ui::WindowPtr>& windows) {
    // Before any item is made for this frame's windows: a new window may
    // live at the address of one that has gone, and the map knows items by
    // address.
    for (const ShownWindow& shown : shown_) {
        const ui::WindowPtr window = shown.window.lock();
        if (!window || std::find(windows.begin(), windows.end(), window) == windows.end())
            destroyItem(shown.item);
    }
    shown_.clear();
}

std::set<const View*> QuickWindowHost::Impl::animatingWindows() const {
    std::set<const View*> roots;
    for (const ui::Layer* layer : ui::Animator::shared().animatingLayers()) {
        // A layer of its own animates in the view whose layer holds it.
        while (layer && !layer->owningView()) layer = layer->superlayer();
        if (!layer) continue;
        const View* view = layer->owningView();
        while (view->superview()) view = view->superview();
        roots.insert(view);
    }
    return roots;
}

bool QuickWindowHost::Impl::wantsFrame() const {
    if (ui::needsFrame()) return true;
    const std::vector<ui::WindowPtr> windows = visibleWindows();
    if (windows.size() != shown_.size()) return true;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (windows[i] != shown_[i].window.lock() || windows[i]->dirtyFlags() != 0) return true;
    }
    return false;
}

ui::Point QuickWindowHost::Impl::screenOrigin() const {
    const ui::Window& main = *host_.window_;
    return main.convertPointToScreen(main.bounds().origin);
}

QRectF QuickWindowHost::Impl::itemRectOf(const ui::View& view, const ui::Rect& rect) const {
    const ui::Rect inWindow = view.convertRectToView(rect, nullptr);
    const auto* window = dynamic_cast<const ui::Window*>(view.window());
    const ui::Point origin = screenOrigin();
    const auto onScreen = [&](ui::Point p) {
        const ui::Point s = window ? window->convertPointToScreen(p) : p;
        return QPointF(s.x - origin.x, s.y - origin.y);
    };
    // The screen's item carries the scale and the turn.
    const QRectF onScreenItem =
        QRectF(onScreen(inWindow.origin), onScreen({inWindow.maxX(), inWindow.maxY()})).normalized();
    return screen_->mapRectToItem(textInput_, onScreenItem);
}

void QuickWindowHost::Impl::turnWith(ui::InterfaceOrientation orientation) {
    // The model's windows stay upright on the device while the interface
    // turns inside them; on a desktop the window itself turns, so the
    // screen is drawn turned back by as much, and the interface stands
    // upright in a window of the turned size.
    const ui::Size size = host_.window_->bounds().size;
    const double w = size.width * host_.scale_, h = size.height * host_.scale_;
    QSize pixels(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
    qreal degrees = 0;
    QPointF at;
    switch (orientation) {
        case ui::InterfaceOrientation::Portrait:
            break;
        case ui::InterfaceOrientation::PortraitUpsideDown:
            degrees = 180;
            at = {w, h};
            break;
        case ui::InterfaceOrientation::LandscapeRight:
            degrees = -90;
            at = {0, w};
            pixels.transpose();
            break;
        case ui::InterfaceOrientation::LandscapeLeft:
            degrees = 90;
            at = {h, 0};
            pixels.transpose();
            break;
    }
    screen_->setRotation(degrees);
    screen_->setPosition(at);
    // Some platforms answer every resize, even to the same size, with an
    // expose, and an expose renders a frame that syncs again: resizing each
    // frame would keep the loop busy for ever.
    if (window_->size() != pixels) window_->resize(pixels);
}

void QuickWindowHost::Impl::sync() {
    PELLAM_UI_CHECK_MAIN("the renderer");
    textInput_->refresh();
    turnWith(ui::Application::sharedApplication().statusBarOrientation());
    // Pictures and textures are drawn for the pixels the window really has.
    drawScale_ = host_.scale_ * window_->effectiveDevicePixelRatio();
    const std::vector<ui::WindowPtr> windows = visibleWindows();
    forgetWindowsNotIn(windows);
    // Animations move presentation values without marking views, so every
    // view of a window where something animates is looked at. What a
    // display link moves (a scroll) marks its views like any change.
    const std::set<const View*> animating = animatingWindows();
    const bool layoutPending = ui::View::hasPendingLayout();
    // The windows sit on the screen; the Qt window shows it from the main
    // window's top left, so when that moves, every other window moves in
    // the Qt window.
    const ui::Point origin = screenOrigin();
    const bool originMoved = !(origin == shownOrigin_);
    shownOrigin_ = origin;
    visited_ = 0;
    qreal z = 0;
    for (const ui::WindowPtr& window : windows) {
        bool fresh = false;
        ViewItem* item = itemFor(window, screen_, fresh);
        item->setZ(z++);
        shown_.push_back({window, item});
        const bool all = layoutPending || animating.count(window.get()) != 0;
        const bool moved = originMoved && window != host_.window_;
        // A still window costs nothing.
        if (!fresh && item->synced && !all && !moved && window->dirtyFlags() == 0) continue;
        syncView(*window, *item, origin, moved, all, fresh);
    }
    dropUnusedInputs();
}

void QuickWindowHost::Impl::syncView(View& view, ViewItem& item, ui::Point parentOrigin, bool parentMoved,
                                     bool all, bool fresh) {
    ++visited_;
    const unsigned flags = view.dirtyFlags();
    const ui::LayerValues shown = view.layer().presentation();
    // The software scene graph clips to rectangles only and has no
    // gradients: a view that masks to rounded bounds or through a mask
    // layer, or has layers of its own (gradients, decorations), is drawn
    // whole, with what is inside it, as one picture by the painter that
    // knows all of these.
    const bool flatten = needsPicture(view, shown);
    // Back from a picture, the items inside are made again.
    const bool unflattened = !flatten && item.isFlattened();
    const bool everything = fresh || !item.synced || all || unflattened || view.layer().hasAnimations();
    item.synced = true;
    bool moved = false;

    if (everything || parentMoved || (flags & ui::DirtyGeometry)) {
        const ui::AffineTransform& t = shown.transform;
        // The main window's top left is the Qt window's; every other window
        // is placed by its frame on the screen, like any view in its parent.
        const bool isMain = &view == host_.window_.get();
        if (isMain) {
            item.setPosition({0, 0});
        } else if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1) {
            const ui::Rect frame = shown.frame();
            item.setPosition({frame.origin.x - parentOrigin.x, frame.origin.y - parentOrigin.y});
            if (item.affine) item.affine->setMatrix({});
        } else {
            // Anchored at the centre, as the model's transform is.
            item.setPosition({0, 0});
            if (!item.affine) {
                item.affine = new AffineItemTransform(&item);
                item.affine->appendToItem(&item);
            }
            QTransform matrix;
            matrix.translate(shown.position.x - parentOrigin.x, shown.position.y - parentOrigin.y);
            matrix = QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty) * matrix;
            matrix = QTransform::fromTranslate(-shown.bounds.size.width / 2, -shown.bounds.size.height / 2) *
                     matrix;
            item.affine->setMatrix(matrix);
        }
        item.setSize({shown.bounds.size.width, shown.bounds.size.height});
        if (item.text) {
            item.text->parentItem()->setSize(item.size());
            item.text->setSize(item.size());
        }
        if (item.hosted) item.hosted->setSize(item.size());
        moved = !(item.boundsOrigin == shown.bounds.origin);
        item.boundsOrigin = shown.bounds.origin;
        if (item.content) item.content->setPosition({-shown.bounds.origin.x, -shown.bounds.origin.y});
    }
    // Subviews in a content item are placed in the bounds' own coordinates.
    const ui::Point childOrigin = item.content ? ui::Point{} : shown.bounds.origin;
    const bool childrenMoved = moved && !item.content;
    if (flatten) {
        // The picture is at full opacity: one image fades as one, and the
        // item shows the alpha an animation is at, without drawing again.
        item.setOpacity(shown.opacity);
        item.setVisible(!view.isHidden());
        if (item.text) item.text->setVisible(false);  // the picture has the text
        // The painter draws model values, so only a change in the model
        // needs a new picture.
        if (fresh || flags != 0 || !item.isFlattened()) {
            destroyChildItems(item);
            item.setClip(false);
            syncBorder(item, {});
            Look look;
            look.values = shown;
            // What the view draws outside its bounds is in the picture too.
            look.pictureArea = pixelAligned(ui::drawnExtent(view.layer()), shown.bounds.origin, drawScale_);
            look.flattened = ui::renderViewAreaToQImage(view, drawScale_, look.pictureArea);
            look.pictureScale = drawScale_;
            item.setLook(std::move(look));
        }
        clearDirtyFlags(view);
        return;
    }
    if (everything || (flags & (ui::DirtyAppearance | ui::DirtyContent | ui::DirtyGeometry))) {
        item.setOpacity(shown.opacity);
        item.setVisible(!view.isHidden());
        item.setClip(view.clipsToBounds());
        Look look;
        look.values = shown;
        look.contents = view.layer().contents();
        look.contentsFrame = view.layer().contentsFrame();
        look.shadowPath = view.layer().shadowPath();
        look.masksToBounds = view.layer().masksToBounds();
        // Whether the view draws itself is asked once per item (and again
        // when it asks for display); it draws again only when asked to or
        // when its size changed.
        const bool redraw = fresh || !item.drawsItself || (flags & (ui::DirtyContent | ui::DirtyGeometry));
        if (!item.drawsItself || (flags & ui::DirtyContent)) item.drawsItself = drawsItself(view);
        look.drawn = !*item.drawsItself ? QImage()
                     : redraw           ? drawnContent(view, shown.bounds, drawScale_)
                                        : item.look.drawn;
        item.setLook(std::move(look));
        auto* label = dynamic_cast<const ui::Label*>(&view);
        if (label && item.text) {
            item.text->setVisible(true);
            syncLabel(*label, item);
        }
        syncBorder(item, shown);
    }

    const bool hierarchy = everything || (flags & ui::DirtyHierarchy);
    if (hierarchy) {
        std::vector<ViewItem*> wanted;
        qreal z = 1;  // a label's text sits at 0, under the subviews
        for (const ui::ViewPtr& sub : view.subviews()) {
            bool made = false;
            ViewItem* child = itemFor(sub, &item.subviewParent(), made);
            child->setParentItem(&item.subviewParent());
            child->setZ(z++);
            wanted.push_back(child);
        }
        for (QQuickItem* child : item.subviewParent().childItems()) {
            ViewItem* viewItem = viewItemOf(child);
            if (viewItem && std::find(wanted.begin(), wanted.end(), viewItem) == wanted.end())
                destroyItem(viewItem);
        }
    }
    view.clearDirtyFlags();
    if (!hierarchy && !childrenMoved && !(flags & ui::DirtyDescendant)) return;
    for (const ui::ViewPtr& sub : view.subviews()) {
        bool made = false;
        ViewItem* child = itemFor(sub, &item.subviewParent(), made);
        syncView(*sub, *child, childOrigin, childrenMoved, all, made || fresh);
    }
}

void QuickWindowHost::Impl::syncBorder(ViewItem& item, const ui::LayerValues& shown) {
    // Hidden when the border goes, kept for when it comes back.
    if (shown.borderWidth <= 0) {
        if (item.border) item.border->setVisible(false);
        return;
    }
    if (!item.border) item.border = new ViewItem::BorderItem(item, drawScale_);
    item.border->setVisible(true);
    item.border->setBorder(shown);
}

void QuickWindowHost::Impl::syncLabel(const ui::Label& label, ViewItem& item) {
    QQuickItem& text = *item.text;
    // The font after any shrinking to fit, as the model laid the text out.
    const ui::Font shown = label.displayedFont();
    QFont font = ui::qFontFor(shown);
    // Text items size fonts in points at the screen's logical resolution;
    // a model point is one item unit.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 72;
    font.setPointSizeF(shown.pointSize * 72 / dpi);
    // The model has broken and truncated the lines already, and measured
    // them with the same fonts: the item draws those lines as they are, at
    // the model's line height, and nothing outside the label's bounds.
    std::string lines;
    for (const std::string& line : label.displayedLines()) {
        if (!lines.empty()) lines += '\n';
        lines += line;
    }
    text.setProperty("text", QString::fromStdString(lines));
    text.setProperty("font", font);
    const bool highlighted = label.isHighlighted() && label.highlightedTextColor();
    text.setProperty("color", qColor(highlighted ? *label.highlightedTextColor() : label.textColor()));
    int horizontal = Qt::AlignLeft;
    if (label.textAlignment() == ui::TextAlignment::Center) horizontal = Qt::AlignHCenter;
    if (label.textAlignment() == ui::TextAlignment::Right) horizontal = Qt::AlignRight;
    text.setProperty("horizontalAlignment", horizontal);
    text.setProperty("verticalAlignment", static_cast<int>(Qt::AlignTop));
    text.setProperty("wrapMode", 0 /* NoWrap */);
    text.setProperty("elide", 3 /* ElideNone */);
    text.setProperty("lineHeightMode", 1 /* FixedHeight */);
    text.setProperty("lineHeight", ui::TextMeasurer::current().metrics(shown).lineHeight);
    text.setProperty("topPadding",
                     label.textRectForBounds(label.bounds()).origin.y - label.bounds().origin.y);
    text.parentItem()->setSize(item.size());
    text.setSize(item.size());
    text.setZ(0);
}

std::shared_ptr<CachedTexture> QuickWindowHost::Impl::imageTexture(QQuickWindow& window,
                                                                   const ui::ImagePtr& image) {
    if (auto found = imageTextures_.find(image->bitmap.get()); found != imageTextures_.end())
        if (auto shared = found->second.lock()) return shared;
    const QImage pixels = ui::qImageOf(*image);
    if (pixels.isNull()) return nullptr;
    // Entries whose last node has gone are dropped as new ones come.
    std::erase_if(imageTextures_, [](const auto& entry) { return entry.second.expired(); });
    auto made = std::make_shared<CachedTexture>();
    made->bitmap = image->bitmap;
    made->texture.reset(window.createTextureFromImage(pixels));
    imageTextures_[image->bitmap.get()] = made;
    return made;
}

std::shared_ptr<ShadowTexture> QuickWindowHost::Impl::shadowTexture(QQuickWindow& window, const Look& look,
                                                                    QSizeF size) {
    const ui::LayerValues& v = look.values;
    const double scale = drawScale_;
    // Without a path the shadow has the shape of what the layer draws
    // itself: the rounded background, the border, the contents' alpha.
    const bool fill = v.backgroundColor && v.backgroundColor->alpha > 0;
    const ui::Image* contents = look.contents && look.contents->bitmap ? look.contents.get() : nullptr;
    const QPointF origin(v.bounds.origin.x, v.bounds.origin.y);
    QRectF contentsRect;
    if (contents) {
        const ui::Rect& f = look.contentsFrame;
        contentsRect = QRectF(f.origin.x, f.origin.y, f.size.width, f.size.height).translated(-origin);
    }
    QRectF shape;
    if (look.shadowPath) {
        shape = ui::qPathOf(*look.shadowPath).boundingRect().translated(-origin);
    } else {
        if (fill || v.borderWidth > 0) shape = QRectF({0, 0}, size);
        if (contents) shape |= look.masksToBounds ? contentsRect & QRectF({0, 0}, size) : contentsRect;
    }
    if (shape.isEmpty()) return nullptr;
    // Three standard deviations of the blur, on whole pixels.
    const double margin = std::ceil((1.5 * std::max(0.0, v.shadowRadius) + 1) * scale) / scale;
    const QRectF rect = shape.adjusted(-margin, -margin, margin, margin);
    QString key = QStringLiteral("%1,%2 %3x%4 s%5 c%6 o%7 r%8")
                      .arg(rect.x())
                      .arg(rect.y())
                      .arg(rect.width())
                      .arg(rect.height())
                      .arg(scale)
                      .arg(qColor(v.shadowColor).rgba())
                      .arg(v.shadowOpacity)
                      .arg(v.shadowRadius);
    if (look.shadowPath) {
        const ui::Path& p = *look.shadowPath;
        key += QStringLiteral(" path%1 %2,%3 %4x%5 %6 at%7,%8")
                   .arg(static_cast<int>(p.kind))
                   .arg(p.bounds.origin.x)
                   .arg(p.bounds.origin.y)
                   .arg(p.bounds.size.width)
                   .arg(p.bounds.size.height)
                   .arg(p.cornerRadius)
                   .arg(origin.x())
                   .arg(origin.y());
    } else {
        key += QStringLiteral(" %1x%2 corner%3 fill%4 border%5 masks%6 image%7 at%8,%9")
                   .arg(size.width())
                   .arg(size.height())
                   .arg(v.cornerRadius)
                   .arg(fill)
                   .arg(v.borderWidth)
                   .arg(look.masksToBounds)
                   .arg(reinterpret_cast<quintptr>(contents ? contents->bitmap.get() : nullptr))
                   .arg(contentsRect.x())
                   .arg(contentsRect.y());
        if (contents) {
            const ui::EdgeInsets& c = contents->capInsets;
            key += QStringLiteral(" %1x%2 caps%3,%4,%5,%6")
                       .arg(contentsRect.width())
                       .arg(contentsRect.height())
                       .arg(c.top)
                       .arg(c.left)
                       .arg(c.bottom)
                       .arg(c.right);
        }
    }
    if (auto found = shadowTextures_.find(key); found != shadowTextures_.end())
        if (auto shared = found->second.lock()) return shared;
    std::erase_if(shadowTextures_, [](const auto& entry) { return entry.second.expired(); });

    QImage image(QSize(static_cast<int>(std::lround(rect.width() * scale)),
                       static_cast<int>(std::lround(rect.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(scale, scale);
    painter.translate(-rect.topLeft());
    if (look.shadowPath) {
        painter.translate(-origin);
        painter.fillPath(ui::qPathOf(*look.shadowPath), Qt::black);
    } else {
        const double radius = std::min({v.cornerRadius, size.width() / 2, size.height() / 2});
        QPainterPath outline;
        outline.addRoundedRect(QRectF({0, 0}, size), radius, radius);
        if (fill) painter.fillPath(outline, Qt::black);
        if (v.borderWidth > 0) {
            QPainterPath inner;
            const double w = v.borderWidth;
            const double innerRadius = std::max(0.0, radius - w);
            inner.addRoundedRect(QRectF({0, 0}, size).adjusted(w, w, -w, -w), innerRadius, innerRadius);
            painter.fillPath(outline.subtracted(inner), Qt::black);
        }
        if (contents) {
            painter.save();
            if (look.masksToBounds) painter.setClipPath(outline);
            ui::drawImage(painter, *contents, contentsRect);
            painter.restore();
        }
    }
    painter.resetTransform();
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QColor color = qColor(v.shadowColor);
    color.setAlphaF(color.alphaF() * static_cast<float>(std::clamp(v.shadowOpacity, 0.0, 1.0)));
    painter.fillRect(image.rect(), color);
    painter.end();
    ui::blurImage(image, v.shadowRadius * scale / 2);

    auto made = std::make_shared<ShadowTexture>();
    made->texture.reset(window.createTextureFromImage(image));
    if (contents) made->shapeBitmap = contents->bitmap;
    made->rect = {rect.x(), rect.y(), rect.width(), rect.height()};
    shadowTextures_[key] = made;
    return made;
}

QSGTexture* QuickWindowHost::Impl::ViewItem::backgroundTexture(SceneNode& node, const QSizeF& size) {
    const ui::LayerValues& v = look.values;
    const ui::ImagePtr& pattern = v.backgroundColor->patternImage;
    const QString key = QStringLiteral("%1x%2 r%3 %4 %5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(v.cornerRadius)
                            .arg(qColor(*v.backgroundColor).rgba())
                            .arg(reinterpret_cast<quintptr>(pattern ? pattern->bitmap.get() : nullptr));
    if (node.background && key == node.backgroundKey) return node.background.get();
    QBrush fill = qColor(*v.backgroundColor);
    if (pattern) {
        // The pattern tiles from the view's top left at its own scale.
        const QImage tile = ui::qImageOf(*pattern);
        fill = tile.isNull() ? QBrush(Qt::NoBrush) : QBrush(tile);
        fill.setTransform(QTransform::fromScale(1 / pattern->scale, 1 / pattern->scale));
    }
    node.background.reset(window()->createTextureFromImage(
        roundedRectImage(size, v.cornerRadius, fill, 0, {}, impl_.drawScale_)));
    node.backgroundKey = key;
    node.backgroundPattern = pattern ? pattern->bitmap : nullptr;
    return node.background.get();
}

QSGNode* QuickWindowHost::Impl::ViewItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // Render thread (the GUI thread waits): a few nodes per view, made
    // again only when the view's look changed.
    auto* node = SceneNode::renewed(old);
    if (look.flattened.isNull() || look.flattened.cacheKey() != node->flatKey) node->flat.reset();
    if (look.drawn.isNull() || look.drawn.cacheKey() != node->drawnKey) node->drawn.reset();
    const ui::LayerValues& v = look.values;
    const QRectF rect({0, 0}, size());
    const QPointF origin(v.bounds.origin.x, v.bounds.origin.y);
    auto addImage = [&](QSGTexture* texture, const QRectF& target, const QRectF& source = {}) {
        QSGImageNode* image = window()->createImageNode();
        image->setTexture(texture);
        image->setRect(target);
        if (!source.isNull()) image->setSourceRect(source);
        image->setFiltering(QSGTexture::Linear);
        node->appendChildNode(image);
    };
    if (isFlattened()) {
        node->shadow.reset();
        node->images.clear();
        node->background.reset();
        if (!node->flat) {
            node->flat.reset(window()->createTextureFromImage(look.flattened));
            node->flatKey = look.flattened.cacheKey();
        }
        const ui::Rect& area = look.pictureArea;
        addImage(node->flat.get(), QRectF(QPointF(area.origin.x, area.origin.y) - origin,
                                          QSizeF(look.flattened.size()) / look.pictureScale));
        return node;
    }
    // The shadow goes beneath everything the view draws.
    node->shadow = showsShadow(v) ? impl_.shadowTexture(*window(), look, rect.size()) : nullptr;
    if (node->shadow) {
        const ui::Rect& r = node->shadow->rect;
        addImage(node->shadow->texture.get(),
                 QRectF(r.origin.x + v.shadowOffset.width, r.origin.y + v.shadowOffset.height, r.size.width,
                        r.size.height));
    }
    const bool fill = v.backgroundColor && v.backgroundColor->alpha > 0;
    // Rounded corners and pattern colours need a texture; a plain
    // rectangle does not.
    if (fill && (v.cornerRadius > 0 || v.backgroundColor->patternImage)) {
        if (!rect.isEmpty()) addImage(backgroundTexture(*node, rect.size()), rect);
    } else {
        node->background.reset();
        if (fill) {
            QSGRectangleNode* plain = window()->createRectangleNode();
            plain->setRect(rect);
            plain->setColor(qColor(*v.backgroundColor));
            node->appendChildNode(plain);
        }
    }
    // The textures this drawing shows, taken before the last drawing's are
    // let go, so that a texture both show is not made again.
    std::vector<std::shared_ptr<CachedTexture>> images;
    if (look.contents) {
        if (auto cached = impl_.imageTexture(*window(), look.contents)) {
            QSGTexture* texture = cached->texture.get();
            const ui::Rect& f = look.contentsFrame;
            const QRectF target =
                QRectF(f.origin.x, f.origin.y, f.size.width, f.size.height).translated(-origin);
            // Stretchable images go in slices, the caps at their own size.
            const auto slices = ui::imageSlices(*look.contents, texture->textureSize(), target);
            for (const ui::ImageSlice& slice : slices)
                addImage(texture, slice.target,
                         slices.size() > 1 ? insideStretchedSlice(slice, impl_.drawScale_) : slice.source);
            images.push_back(std::move(cached));
        }
    }
    node->images = std::move(images);
    if (!look.drawn.isNull()) {
        if (!node->drawn) {
            node->drawn.reset(window()->createTextureFromImage(look.drawn));
            node->drawnKey = look.drawn.cacheKey();
        }
        addImage(node->drawn.get(), rect);
    }
    return node;
}

ui::Point QuickWindowHost::Impl::screenPoint(QPointF windowPoint) const {
    // The screen's item carries the scale and the turn.
    const QPointF onScreen = screen_->mapFromScene(windowPoint);
    const ui::Point origin = screenOrigin();
    return {onScreen.x() + origin.x, onScreen.y() + origin.y};
}

bool QuickWindowHost::Impl::onStatusBar(ui::Point screenPoint) const {
    return ui::Application::sharedApplication().statusBarFrame().contains(screenPoint);
}

ui::Window& QuickWindowHost::Impl::statusBarTarget() const {
    ui::Window* key = ui::Application::sharedApplication().keyWindow();
    return key && !key->isHidden() ? *key : *host_.window_;
}

ui::Window* QuickWindowHost::Impl::keyTarget() const {
    ui::Window* window = ui::Application::sharedApplication().keyInputWindow();
    return window && window->firstResponder() ? window : nullptr;
}

void QuickWindowHost::Impl::deliverKey(QKeyEvent& event) {
    PELLAM_UI_CHECK_MAIN("the renderer");
    if (const auto turned = debugRotationFor(event, ui::Device::currentDevice().orientation())) {
        ui::InterfaceRotation::deviceDidRotate(*turned);
        event.accept();
        return;
    }
    ui::Window* target = keyTarget();
    // The window's own keys (Tab between fields, Escape for a cancel
    // button) need no first responder: they go to the key window on screen,
    // or to the main one.
    if (!target) target = &statusBarTarget();
    const bool cut = event.matches(QKeySequence::Cut);
    if (cut || event.matches(QKeySequence::Copy)) {
        ui::View* responder = target ? target->firstResponder() : nullptr;
        const std::optional<std::string> text = responder ? responder->copySelection(cut) : std::nullopt;
        if (text) QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
        event.setAccepted(text.has_value());
        return;
    }
    event.setAccepted(target && target->deliverKey(keyPressFromQt(event)));
}

ui::TouchInput& QuickWindowHost::Impl::inputFor(const ui::WindowPtr& window) {
    std::unique_ptr<ui::TouchInput>& input = inputs_[window.get()];
    if (!input) input = std::make_unique<ui::TouchInput>(window);
    return *input;
}

void QuickWindowHost::Impl::dropUnusedInputs() {
    std::erase_if(inputs_, [this](const auto& entry) {
        const ui::Window* window = entry.first;
        for (const auto& route : routes_)
            if (route.second == window) return false;
        return std::none_of(shown_.begin(), shown_.end(), [window](const ShownWindow& shown) {
            return shown.window.lock().get() == window;
        });
    });
}

void QuickWindowHost::Impl::pointerDown(int id, QPointF at) {
    if (isDown(id)) pointerCancelled(id);  // a lost end: the old touch is over
    const ui::Point point = screenPoint(at);
    const ui::Application::HitResult hit = ui::Application::sharedApplication().hitTest(point);
    // The status bar is the system's, not the app's: a touch on its strip
    // reaches no view, unless a window of the app lies above the status
    // bar's level there.
    if (onStatusBar(point) && !(hit.window && hit.window->windowLevel() > ui::kWindowLevelStatusBar)) {
        stripTouches_[id] = {point};
        return;
    }
    if (!hit.window) return;
    const auto window = std::static_pointer_cast<ui::Window>(hit.window->weak_from_this().lock());
    if (!window) return;
    if (inputFor(window).began(id, window->convertPointFromScreen(point))) routes_[id] = window.get();
}

void QuickWindowHost::Impl::pointerMoved(int id, QPointF at) {
    const ui::Point point = screenPoint(at);
    if (auto strip = stripTouches_.find(id); strip != stripTouches_.end()) {
        strip->second.tap = strip->second.tap && stillATap(strip->second.start, point);
        return;
    }
    const auto route = routes_.find(id);
    if (route == routes_.end()) return;
    inputs_.at(route->second)->moved(id, route->second->convertPointFromScreen(point));
}

void QuickWindowHost::Impl::pointerUp(int id, QPointF at) {
    const ui::Point point = screenPoint(at);
    if (auto strip = stripTouches_.find(id); strip != stripTouches_.end()) {
        const bool tap = strip->second.tap && stillATap(strip->second.start, point) && onStatusBar(point);
        stripTouches_.erase(strip);
        // As a tap there does on the device: the one scroll view that
        // scrolls to the top does.
        if (tap) {
            if (ui::ScrollView* scroll = ui::ScrollView::scrollViewForStatusBarTap(statusBarTarget()))
                scroll->scrollToTop();
        }
        return;
    }
    const auto route = routes_.find(id);
    if (route == routes_.end()) return;
    const ui::Window* window = route->second;
    routes_.erase(route);
    inputs_.at(window)->ended(id, window->convertPointFromScreen(point));
}

void QuickWindowHost::Impl::pointerCancelled(int id) {
    stripTouches_.erase(id);
    const auto route = routes_.find(id);
    if (route == routes_.end()) return;
    const ui::Window* window = route->second;
    routes_.erase(route);
    inputs_.at(window)->cancelled(id);
}

void QuickWindowHost::Impl::deliverMouse(QMouseEvent& event) {
    // Touch screens send mouse events made from their touches as well; the
    // touches themselves already came.
    if (event.pointingDevice() && event.pointingDevice()->type() != QInputDevice::DeviceType::Mouse) return;
    switch (event.type()) {
        case QEvent::MouseButtonPress:
            if (event.button() == Qt::LeftButton && !isDown(kMouseTouchId))
                pointerDown(kMouseTouchId, event.scenePosition());
            break;
        case QEvent::MouseMove:
            pointerMoved(kMouseTouchId, event.scenePosition());
            break;
        case QEvent::MouseButtonRelease:
            if (event.button() == Qt::LeftButton) pointerUp(kMouseTouchId, event.scenePosition());
            break;
        default:
            break;
    }
}

void QuickWindowHost::Impl::deliverWheel(QWheelEvent& event) {
    // A touchpad says how far in pixels; a wheel says how far it turned, in
    // notches of 120 eighths of a degree. Either way the content follows the
    // fingers: turning the wheel away from you shows what is above.
    constexpr double kPointsPerNotch = 40;
    ui::Point delta;
    if (!event.pixelDelta().isNull()) {
        delta = {-event.pixelDelta().x() / host_.scale_, -event.pixelDelta().y() / host_.scale_};
    } else {
        delta = {-event.angleDelta().x() / 120.0 * kPointsPerNotch,
                 -event.angleDelta().y() / 120.0 * kPointsPerNotch};
    }
    // Only the window the pointer is over scrolls: nothing behind an alert.
    const ui::Point point = screenPoint(event.position());
    ui::Window* window = ui::Application::sharedApplication().hitTest(point).window;
    event.setAccepted(window &&
                      ui::ScrollView::scrollWheel(*window, window->convertPointFromScreen(point), delta));
}

void QuickWindowHost::Impl::deliverTouch(QTouchEvent& event) {
    for (const QEventPoint& p : event.points()) {
        const int id = p.id();
        if (event.type() == QEvent::TouchCancel) {
            pointerCancelled(id);
            continue;
        }
        switch (p.state()) {
            case QEventPoint::Pressed:
                if (!isDown(id)) pointerDown(id, p.scenePosition());
                break;
            case QEventPoint::Updated:
                pointerMoved(id, p.scenePosition());
                break;
            case QEventPoint::Released:
                pointerUp(id, p.scenePosition());
                break;
            default:
                break;
        }
    }
}

// ---- the host ---------------------------------------------------------------------

void QuickWindowHost::setHostedItemProvider(HostedItemProvider provider) {
    PELLAM_UI_CHECK_MAIN("the renderer");
    hostedItemProvider() = std::move(provider);
}

QuickWindowHost::QuickWindowHost(ui::WindowPtr window, double scale)
    : window_(std::move(window)), scale_(scale > 0 ? scale : ui::Screen::mainScreen().scale()) {
    PELLAM_UI_CHECK_MAIN("the renderer");
    impl_ = std::make_unique<Impl>(*this);
    impl_->sync();
}

double QuickWindowHost::scaleFittingScreen(double devicePixelRatio, double physicalDotsPerInch,
                                           QSizeF available, ui::Size points) {
    // Room for a title bar and a frame the window manager adds outside the
    // window's own pixels.
    constexpr double kFrameAllowance = 48;
    // A screen counts as dense at twice an ordinary one's 96 dots per inch,
    // rounding: the platform already doubles its pixels, or has not.
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const bool dense = ratio >= 1.5 || physicalDotsPerInch >= 144;
    const double preferred = (dense ? 2.0 : 1.0) / ratio;
    const double longest = std::max(points.width, points.height);
    if (longest <= 0 || available.isEmpty()) return preferred;
    const double fits =
        std::min(available.height() - kFrameAllowance, available.width() - kFrameAllowance) / longest;
    return fits > 0 ? std::min(preferred, fits) : preferred;
}

double QuickWindowHost::scaleFittingPrimaryScreen(ui::Size points) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1;
    return scaleFittingScreen(screen->devicePixelRatio(), screen->physicalDotsPerInch(),
                              screen->availableGeometry().size(), points);
}

QuickWindowHost::~QuickWindowHost() {
    // The callback reaches into this host's window.
    if (showsBadge_) ui::Application::sharedApplication().setBadgeNumberChanged({});
}

QQuickWindow& QuickWindowHost::quickWindow() const {
    return *impl_->window_;
}

void QuickWindowHost::sync() {
    impl_->sync();
}

void QuickWindowHost::showBadgeInTitle(const std::string& applicationName) {
    PELLAM_UI_CHECK_MAIN("the renderer");
    auto retitle = [this, name = QString::fromStdString(applicationName)](int badge) {
        quickWindow().setTitle(badge > 0 ? QStringLiteral("%1 (%2)").arg(name).arg(badge) : name);
    };
    retitle(ui::Application::sharedApplication().applicationIconBadgeNumber());
    ui::Application::sharedApplication().setBadgeNumberChanged(retitle);
    showsBadge_ = true;
}

std::size_t QuickWindowHost::viewsVisitedInLastSync() const {
    return impl_->visited_;
}

bool QuickWindowHost::wantsFrame() const {
    return impl_->wantsFrame();
}

QImage QuickWindowHost::screenshot() {
    impl_->sync();
    QImage image = impl_->window_->grabWindow();
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool QuickWindowHost::writeScreenshot(const std::filesystem::path& png) {
    return screenshot().save(QString::fromStdString(png.string()), "PNG");
}

}  // namespace pellam::uiquick
